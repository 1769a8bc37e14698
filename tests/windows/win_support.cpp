/*
 * Gives the Windows tests their scratch folders, child processes, named events and polling.
 * TempFolder, Process and NamedEvent each acquire their resource in the constructor, throw
 * std::runtime_error if that fails, and release it in the destructor. The process id and a counter
 * within the process keep folder and event names apart between test programs running side by side.
 * The waits report a time-out as false, so the calling test decides what that means.
 */
#include "win_support.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace wintest {
namespace {

// Wraps the argument in quotes so that spaces do not split it, and escapes inner quotes: say "hi"
// becomes "say \"hi\"".
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

// Empties the folder depth first, because RemoveDirectoryW only removes an empty one. Failures are
// ignored, so whatever cannot be deleted stays behind together with its parent folders.
void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Without this test the recursion would enter the folder itself and its parent.
            if (name == L"." || name == L"..") continue;
            std::wstring full = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(full);
            } else {
                // DeleteFileW refuses read-only files, so the attribute is cleared first.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(search, &found));
        // An open search keeps the folder in use, so it is closed before the removal below.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring program_folder() {
    std::vector<wchar_t> buffer(32768);
    DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), size);
    return path.substr(0, path.find_last_of(L"\\/"));
}

TempFolder::TempFolder(const std::wstring& base) {
    std::wstring parent = base;
    if (parent.empty()) {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        parent = temp;
    }
    if (parent.back() != L'\\') parent += L'\\';
    // Shared by all TempFolder objects: in process 4120 the first folder ends in
    // norvane-test-4120-1, the next in -2.
    static unsigned serial = 0;
    for (;;) {
        path_ = parent + L"norvane-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++serial);
        if (CreateDirectoryW(path_.c_str(), nullptr)) return;
        // A name left over from an earlier process with the same id just moves on to the next
        // number; any other error would repeat forever, so it throws.
        if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no temporary folder");
    }
}

TempFolder::~TempFolder() {
    remove_tree(path_);
}

Process::Process(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring command = quoted(program);
    for (const auto& argument : arguments) command += L" " + quoted(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line, hence the mutable command.data().
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        throw std::runtime_error("cannot start a test process, error " +
                                 std::to_string(GetLastError()));
    }
    // Only the process handle is needed from here on; the object owns it until the destructor.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
}

Process::~Process() {
    if (running()) {
        TerminateProcess(process_, 99);
        // TerminateProcess returns before the process is gone, so this waits up to five seconds
        // for the real end.
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

// Waiting does not use up the signal of an ended process, so wait and running can be called
// repeatedly.
bool Process::wait(DWORD milliseconds) const {
    return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
}

// Meaningful only after the end: while the process runs, Windows reports STILL_ACTIVE (259) here.
DWORD Process::exit_code() const {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

void Process::kill() const {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
}

long run(const std::wstring& program, const std::vector<std::wstring>& arguments,
         DWORD timeout_ms) {
    Process process(program, arguments);
    // Leaving on a time-out also ends the child, through the destructor of process.
    if (!process.wait(timeout_ms)) return -1;
    return static_cast<long>(process.exit_code());
}

std::string read_file(const std::wstring& path) {
    std::string bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

NamedEvent::NamedEvent(const std::wstring& stem) {
    static unsigned serial = 0;
    name_ = L"Local\\NorvaneTest." + stem + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
            std::to_wstring(++serial);
    // Manual reset, initially unset: once set, the event satisfies each wait until reset() is
    // called.
    handle_ = CreateEventW(nullptr, TRUE, FALSE, name_.c_str());
    if (!handle_) throw std::runtime_error("cannot create a test event");
}

NamedEvent::~NamedEvent() {
    CloseHandle(handle_);
}

bool NamedEvent::wait(DWORD milliseconds) const {
    return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
}

bool key_exists(const std::wstring& key) {
    HKEY handle;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::wstring variable(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? value : L"";
}

bool wait_until(const std::function<bool()>& condition, DWORD milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Tested before the deadline, so the condition is asked at least once even with 0
        // milliseconds, and once more after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace wintest
