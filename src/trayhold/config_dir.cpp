#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "host/errors.h"
#include "trayhold/config_dir.h"

namespace trayhold {
namespace {

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME")) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    throw host::RuntimeError("Could not determine home directory.");
}

}  // namespace

std::filesystem::path config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Used as given, even when relative; only unset or empty falls back to ~/.config.
    std::filesystem::path base =
        (xdg && *xdg) ? std::filesystem::path(xdg) : home_folder() / ".config";
    return base / "Tessaridge" / "Norvane";
}

}  // namespace trayhold
