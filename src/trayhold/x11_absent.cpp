#include "trayhold/internal.h"

// A system without X11 (Windows): no X11 tray to look for and no X11 shortcut to take. The
// review application builds its tray and its shortcut there without asking for either.
namespace trayhold {

bool x11_has_tray() {
    return false;
}

std::unique_ptr<HotkeySource> make_linux_hotkey() {
    throw host::NotImplementedError("The X11 shortcut needs an X11 desktop.");
}

}  // namespace trayhold
