/*
 * Answers from the environment and one X11 query. A Wayland session or an unset DISPLAY returns
 * false before libxcb is opened; otherwise a short-lived XConnection interns the selection's name
 * and asks for its owner, and errors of the host's kind become false.
 */
#include <cstdlib>
#include <memory>

#include "trayhold/internal.h"
#include "trayhold/xcb_client.h"

namespace trayhold {
namespace {

bool set_and_not_empty(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

bool x11_has_tray() {
    if (set_and_not_empty("WAYLAND_DISPLAY") || !set_and_not_empty("DISPLAY")) return false;
    try {
        XConnection connection;
        const XcbFunctions& xcb = connection.xcb();
        // A running tray manager owns the selection _NET_SYSTEM_TRAY_S<screen>.
        std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(connection.screen_number());
        // The 0 creates a missing atom, so an absent manager shows as an ownerless selection.
        // Screen 0 gives a 19-byte name.
        xcb_intern_atom_cookie_t atom_cookie =
            xcb.intern_atom(connection.get(), 0, static_cast<uint16_t>(name.size()), name.c_str());
        // XCB hands over replies allocated with malloc, hence free.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb.intern_atom_reply(connection.get(), atom_cookie, nullptr), &std::free);
        if (!atom) return false;
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb.get_selection_owner_reply(
                connection.get(), xcb.get_selection_owner(connection.get(), atom->atom), nullptr),
            &std::free);
        return owner && owner->owner != XCB_NONE;
    } catch (const host::Error&) {
        // No client library, no display, a failed request: no tray.
        return false;
    }
}

}  // namespace trayhold
