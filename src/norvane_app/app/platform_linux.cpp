// Linux: no window icon file, no platform menu, no Explorer, and the X11 shortcut is not named
// in the window.
#include "host/errors.h"
#include "norvane_app/app/platform.h"

namespace app {

void set_window_icon(tk::Tk&) {}

void add_platform_menus(tk::Tk&, const std::string&, const std::function<void(bool)>&) {}

bool explorer_supported(const host::HostInfo&) {
    return false;
}

void set_explorer_entries(bool, const std::filesystem::path&) {
    throw host::NotImplementedError("Explorer entries exist on Windows only.");
}

}  // namespace app
