// Linux: no window icon file, no platform menu, no Explorer, the X11 shortcut not named
// in the window, and freed memory given back through glibc.
#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "host/errors.h"
#include "norvane_app/app/platform.h"

namespace app {

void set_window_icon(tk::Tk&) {}

void add_platform_menus(tk::Tk&, const std::string&, const std::function<void(bool)>&) {}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool explorer_supported(const host::HostInfo&) {
    return false;
}

void set_explorer_entries(bool, const std::filesystem::path&) {
    throw host::NotImplementedError("Explorer entries exist on Windows only.");
}

}  // namespace app
