// The module loader on Windows: LoadLibraryExW and GetProcAddress.
#include <windows.h>

#include <filesystem>

#include "host/errors.h"
#include "host/module.h"
#include "host/windows_error.h"

namespace host {
namespace {

// The system's text for the last error, without the trailing line break.
std::string last_error_text() {
    const DWORD code = GetLastError();
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length ? std::wstring(message, length) : L"error " + std::to_wstring(code);
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return utf8(text);
}

}  // namespace

std::string module_file_name(const std::string& name) {
    return name + ".dll";
}

Library Library::open(const std::string& name_or_path) {
    const std::wstring name = wide(name_or_path);
    // A library opened by its path finds its own dependencies beside itself first, as the
    // dynamic linker's $ORIGIN does on Linux; a bare name goes through the standard search.
    const DWORD flags =
        std::filesystem::path(name).is_absolute() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    // No "missing DLL" dialog for the user: the failure is reported as an import error.
    DWORD previous_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
    HMODULE handle = LoadLibraryExW(name.c_str(), nullptr, flags);
    const std::string why = handle ? std::string() : last_error_text();
    SetThreadErrorMode(previous_mode, nullptr);
    if (!handle) throw ImportError(name_or_path + ": " + why);
    return Library(reinterpret_cast<void*>(handle), name_or_path);
}

void* Library::symbol(const char* name) const {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (!address) throw ImportError("cannot import name " + std::string(name) + " from " + name_);
    return reinterpret_cast<void*>(address);
}

bool library_loaded(const std::string& file_name) {
    return GetModuleHandleW(wide(file_name).c_str()) != nullptr;
}

}  // namespace host
