/*
 * Ends the running copies of one executable in two stages, gentle then forced. Run hands the path
 * to AskInstancesToQuit, which signals an event and then repeats window passes; PostQuitToWindow
 * reports to it through a WindowSearch made afresh for each pass. Its answer goes unused:
 * TerminateInstances follows in any case and, once the argument count is right, alone decides the
 * exit code. Both stages match a process by its image path, read through a process handle that is
 * closed after use.
 */
#include "norvane_close/close_tool.h"

#include <tlhelp32.h>

#include <cwchar>
#include <string>
#include <vector>

namespace norvane_close {
namespace {

// Signals the named event when it exists; returns whether it did.
bool signal_event(const wchar_t* name) {
    // Opening does not create the event, so this fails when no process has made it.
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (!event) return false;
    SetEvent(event);
    CloseHandle(event);
    return true;
}

bool mutex_exists(const wchar_t* name) {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (!mutex) return false;
    // The handle must not be kept: it would hold the mutex in existence, and later passes would
    // still see a resident instance after its exit.
    CloseHandle(mutex);
    return true;
}

// The full Win32 image path of an open process, or an empty text when it cannot be had.
std::wstring image_path(HANDLE process) {
    std::vector<wchar_t> buffer(IMAGE_PATH_CHARS);
    // Goes in as the buffer's capacity in characters and comes back as the path's length without
    // the terminating null.
    DWORD size = IMAGE_PATH_CHARS;
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return {};
    return std::wstring(buffer.data(), size);
}

bool same_path(const std::wstring& found, const wchar_t* path) {
    return !found.empty() && _wcsicmp(found.c_str(), path) == 0;
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Some Windows calls report failure with null, others such as CreateFileW with
    // INVALID_HANDLE_VALUE; neither may be closed.
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Terminates one still running instance; returns false when it did not end within the waits.
bool end_process(HANDLE process) {
    bool ended = true;
    if (!TerminateProcess(process, 0) &&
        WaitForSingleObject(process, FAILED_TERMINATION_WAIT_MS) != WAIT_OBJECT_0) {
        ended = false;
    }
    // TerminateProcess can return before the process is gone, so the wait on its handle is what
    // confirms the end.
    if (WaitForSingleObject(process, TERMINATED_WAIT_MS) != WAIT_OBJECT_0) ended = false;
    return ended;
}

}  // namespace

UINT FindQuitCommand(HMENU menu) {
    int items = GetMenuItemCount(menu);
    for (int position = 0; position < items; ++position) {
        if (HMENU submenu = GetSubMenu(menu, position)) {
            if (UINT found = FindQuitCommand(submenu)) return found;
            // An item that opens a submenu has no command id, so its own text is not compared.
            continue;
        }
        wchar_t text[TEXT_CHARS] = {};
        if (GetMenuStringW(menu, position, text, TEXT_CHARS, MF_BYPOSITION) <= 0) continue;
        // "&Quit Norvane\tCtrl+Q" reads "Quit Norvane": mnemonics and the shortcut hint go.
        std::wstring cleaned;
        for (const wchar_t* c = text; *c && *c != L'\t'; ++c) {
            if (*c != L'&') cleaned += *c;
        }
        if (_wcsicmp(cleaned.c_str(), QUIT_ITEM) == 0) return GetMenuItemID(menu, position);
    }
    return 0;
}

BOOL CALLBACK PostQuitToWindow(HWND window, LPARAM search_address) {
    auto& search = *reinterpret_cast<WindowSearch*>(search_address);
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    {
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
        if (!process.valid()) return TRUE;
        if (!same_path(image_path(process.get()), search.path)) return TRUE;
    }
    wchar_t title[TEXT_CHARS] = {};
    if (GetWindowTextW(window, title, TEXT_CHARS) <= 0 || !std::wcsstr(title, TITLE_MARKER)) {
        return TRUE;
    }
    // Counted before the menu is searched, so a window without the quit item still keeps
    // AskInstancesToQuit from reporting success.
    ++search.count;
    BOOL posted;
    if (HMENU menu = GetMenu(window)) {
        UINT command = FindQuitCommand(menu);
        if (command == 0) return TRUE;
        // Posting does not wait for the window to respond, so a hung instance cannot block the
        // enumeration.
        posted = PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    } else {
        posted = PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (posted) search.posted = 1;
    return TRUE;
}

bool SameFile(const wchar_t* first, const wchar_t* second) {
    auto open = [](const wchar_t* path) {
        // Attribute access with full sharing is enough to read the file index and lets a running
        // executable be opened.
        return CreateFileW(path, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    };
    Handle a(open(first));
    Handle b(open(second));
    if (!a.valid() || !b.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info_a, info_b;
    if (!GetFileInformationByHandle(a.get(), &info_a) ||
        !GetFileInformationByHandle(b.get(), &info_b)) {
        return false;
    }
    return info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
           info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
           info_a.nFileIndexLow == info_b.nFileIndexLow;
}

int TerminateInstances(const wchar_t* path) {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return EXIT_NO_PROCESS_LIST;
    DWORD own_session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session)) return EXIT_NO_PROCESS_LIST;

    int result = EXIT_ALL_ENDED;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        DWORD session = 0;
        if (_wcsicmp(entry.szExeFile, PROCESS_NAME) != 0 ||
            !ProcessIdToSessionId(entry.th32ProcessID, &session) || session != own_session) {
            continue;
        }
        Handle process(
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                        entry.th32ProcessID));
        if (!process.valid()) continue;
        std::wstring found = image_path(process.get());
        if (found.empty()) continue;
        // A hard link or another spelling of the path still runs the same file.
        if (!same_path(found, path) && !SameFile(found.c_str(), path)) continue;
        // A zero wait times out only while the process still runs; one that has already exited
        // needs no termination. A survivor does not stop the loop, and later successes leave the
        // result at EXIT_SURVIVOR.
        if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT && !end_process(process.get())) {
            result = EXIT_SURVIVOR;
        }
    }
    return result;
}

bool AskInstancesToQuit(const wchar_t* path) {
    if (signal_event(QUIT_EVENT)) Sleep(PAUSE_MS);

    // Fourteen passes with 250 ms after each give the instances about 3.5 seconds; a pass that
    // finds neither window nor mutex ends the wait early.
    for (int pass = 0; pass < PASSES; ++pass) {
        WindowSearch search{path, 0, 0};
        EnumWindows(PostQuitToWindow, reinterpret_cast<LPARAM>(&search));
        bool resident = mutex_exists(RESIDENT_MUTEX);
        if (search.count == 0 && !resident) return true;
        // A resident instance with its window hidden in the tray offers no menu to ask; the
        // open event makes it show the window, which the next passes then find.
        if (pass == OPEN_SIGNAL_PASS && resident && search.posted == 0) signal_event(OPEN_EVENT);
        Sleep(PAUSE_MS);
    }
    return false;
}

int Run(int argc, wchar_t** argv) {
    // argc counts the program name, so exactly one argument, the path, is accepted.
    if (argc != 2) return EXIT_USAGE;
    AskInstancesToQuit(argv[1]);
    return TerminateInstances(argv[1]);
}

}  // namespace norvane_close
