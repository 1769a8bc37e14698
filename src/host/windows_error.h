#pragma once

#include <string>

// Win32 failures in the host's error vocabulary (Windows builds only).
namespace host {

// UTF-8 of a UTF-16 text.
std::string utf8(const std::wstring& text);

// The OSError of a Win32 error code: "[WinError <code>] <the system's message>", a
// FileNotFoundError for a missing file or path, a PermissionError for denied access.
[[noreturn]] void throw_windows_error(unsigned long code);

}  // namespace host
