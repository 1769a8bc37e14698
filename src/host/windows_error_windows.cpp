/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into the host's exceptions.
 * The error path builds its message in UTF-16 and passes it through utf8, since the exceptions
 * take narrow text.
 */
#include <windows.h>

#include <cerrno>

#include "host/errors.h"
#include "host/windows_error.h"

namespace host {

std::string utf8(const std::wstring& text) {
    // The conversion call rejects a length of 0, so empty text is answered here.
    if (text.empty()) return {};
    // The first call has no output buffer and only measures; the second fills a string of exactly
    // that size. With an explicit input length no terminating null is counted.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

void throw_windows_error(unsigned long code, const std::string& what_file) {
    wchar_t* message = nullptr;
    // ALLOCATE_BUFFER makes the system store a new buffer's address in message, hence the cast and
    // LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // supplied.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length ? std::wstring(message, length) : L"Unknown error";
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    std::string what = "[WinError " + std::to_string(code) + "] " + utf8(text);
    if (!what_file.empty()) what += ": '" + what_file + "'";
    // The code picks the exception type and a matching errno value; unlisted codes share EINVAL,
    // and the message keeps the Win32 number.
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            throw FileNotFoundError(what, ENOENT);
        case ERROR_ACCESS_DENIED:
            throw PermissionError(what, EACCES);
        default:
            throw OSError(what, EINVAL);
    }
}

}  // namespace host
