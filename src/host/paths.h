#pragma once

#include <filesystem>

#include "host/export.h"

namespace host {

// The directory of the shared library (or executable) that holds `address`, absolute and with
// every symbolic link resolved. Pass the address of any function or variable of that library.
NV_EXPORT std::filesystem::path library_directory(const void* address);

// The running executable's file, absolute and without symbolic links.
NV_EXPORT std::filesystem::path executable_path();

}  // namespace host
