/*
 * Finds the file behind a code address or the running process. Both public functions come down to
 * a module handle, null meaning the executable, and module_file turns it into a path, with links
 * resolved where that succeeds.
 */
#include <windows.h>

#include "host/errors.h"
#include "host/paths.h"
#include "host/windows_error.h"

namespace host {
namespace {

std::filesystem::path module_file(HMODULE module) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throw_windows_error(GetLastError());
        // A truncated name returns the full buffer size, so only a smaller length proves it
        // complete; 260 characters grow to 520, then 1040.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);  // the name was cut short
    }
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(buffer, error);
    return error ? std::filesystem::path(buffer) : real;
}

}  // namespace

std::filesystem::path library_directory(const void* address) {
    HMODULE module = nullptr;
    // With UNCHANGED_REFCOUNT the handle is borrowed: there is nothing to release.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        throw RuntimeError("cannot tell which library holds this code");
    return module_file(module).parent_path();
}

std::filesystem::path executable_path() {
    return module_file(nullptr);
}

}  // namespace host
