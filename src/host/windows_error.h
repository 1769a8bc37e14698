#pragma once

#include <string>

#include "host/export.h"

// Win32 failures in the host's error vocabulary, and the UTF-8/UTF-16 conversions that every
// Win32 call needs (Windows builds only).
namespace host {

// UTF-8 of a UTF-16 text.
NV_EXPORT std::string utf8(const std::wstring& text);

// UTF-16 of a UTF-8 text.
NV_EXPORT std::wstring wide(const std::string& text);

// The OSError of a Win32 error code: "[WinError <code>] <the system's message>", followed by
// ": '<what>'" when `what` (a file name) is given; a FileNotFoundError for a missing file or
// path, a PermissionError for denied access.
[[noreturn]] NV_EXPORT void throw_windows_error(unsigned long code, const std::string& what = {});

}  // namespace host
