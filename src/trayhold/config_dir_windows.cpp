#include <cstdlib>

#include "host/errors.h"
#include "trayhold/config_dir.h"

namespace trayhold {
namespace {

const wchar_t* variable(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value && *value ? value : nullptr;
}

// The user's profile folder, as the system names it to every program.
std::filesystem::path home_folder() {
    if (const wchar_t* profile = variable(L"USERPROFILE")) return profile;
    const wchar_t* drive = variable(L"HOMEDRIVE");
    const wchar_t* path = variable(L"HOMEPATH");
    if (drive && path) return std::filesystem::path(std::wstring(drive) + path);
    throw host::RuntimeError("Could not determine home directory.");
}

}  // namespace

std::filesystem::path config_dir() {
    // Used as given, even when relative; only unset or empty falls back to ~/.config.
    const wchar_t* local = variable(L"LOCALAPPDATA");
    std::filesystem::path base = local ? std::filesystem::path(local) : home_folder() / ".config";
    return base / "Tessaridge" / "Norvane";
}

}  // namespace trayhold
