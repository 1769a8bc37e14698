/*
 * Builds the per-user configuration path under the home folder, taken from HOME or, when that is
 * unset, from the user database, and throws when neither names one.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "host/errors.h"
#include "trayhold/config_dir.h"

namespace trayhold {

std::filesystem::path config_dir() {
    std::filesystem::path home;
    if (const char* value = std::getenv("HOME"))
        home = value;
    else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    else
        throw host::RuntimeError("Could not determine home directory.");
    return home / "Library" / "Application Support" / "Tessaridge" / "Norvane";
}

}  // namespace trayhold
