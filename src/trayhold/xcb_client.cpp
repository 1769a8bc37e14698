/*
 * Resolves libxcb's functions at run time into one table for the whole process and wraps a display
 * connection around it. An XConnection fetches the table before it connects, so a missing library
 * is reported before any display is tried, and its later calls go through that same table.
 */
#include "trayhold/xcb_client.h"

#include <mutex>

#include "host/errors.h"
#include "host/module.h"

namespace trayhold {

const XcbFunctions& xcb_functions() {
    static std::mutex mutex;
    // Never freed: listener threads may still use it while the process exits.
    static const XcbFunctions* loaded = nullptr;
    // Held during the whole load, so two first callers cannot both build a table. A load that
    // throws leaves `loaded` null, and the next call tries again.
    std::lock_guard lock(mutex);
    if (loaded) return *loaded;
    host::Library library = host::Library::open("libxcb.so.1");
    auto* functions = new XcbFunctions{};
// The header's declaration supplies the type and the same token the symbol: NV_XCB(flush,
// xcb_flush) looks up "xcb_flush".
#define NV_XCB(member, name) functions->member = library.function<decltype(::name)>(#name)
    try {
        NV_XCB(connect, xcb_connect);
        NV_XCB(disconnect, xcb_disconnect);
        NV_XCB(connection_has_error, xcb_connection_has_error);
        NV_XCB(get_setup, xcb_get_setup);
        NV_XCB(setup_roots_iterator, xcb_setup_roots_iterator);
        NV_XCB(screen_next, xcb_screen_next);
        NV_XCB(intern_atom, xcb_intern_atom);
        NV_XCB(intern_atom_reply, xcb_intern_atom_reply);
        NV_XCB(get_selection_owner, xcb_get_selection_owner);
        NV_XCB(get_selection_owner_reply, xcb_get_selection_owner_reply);
        NV_XCB(get_keyboard_mapping, xcb_get_keyboard_mapping);
        NV_XCB(get_keyboard_mapping_reply, xcb_get_keyboard_mapping_reply);
        NV_XCB(get_keyboard_mapping_keysyms, xcb_get_keyboard_mapping_keysyms);
        NV_XCB(get_keyboard_mapping_keysyms_length, xcb_get_keyboard_mapping_keysyms_length);
        NV_XCB(grab_key_checked, xcb_grab_key_checked);
        NV_XCB(request_check, xcb_request_check);
        NV_XCB(flush, xcb_flush);
        NV_XCB(poll_for_event, xcb_poll_for_event);
        NV_XCB(get_file_descriptor, xcb_get_file_descriptor);
    } catch (...) {
        delete functions;
        throw;
    }
#undef NV_XCB
    loaded = functions;
    return *loaded;
}

XConnection::XConnection() : xcb_(xcb_functions()) {
    connection_ = xcb_.connect(nullptr, &screen_number_);
    // xcb_connect returns an error object rather than null on failure. It must be disconnected
    // here, because the destructor does not run when a constructor throws.
    if (xcb_.connection_has_error(connection_)) {
        xcb_.disconnect(connection_);
        throw host::RuntimeError("The X display cannot be opened.");
    }
}

XConnection::~XConnection() {
    xcb_.disconnect(connection_);
}

xcb_screen_t* XConnection::screen() const {
    xcb_screen_iterator_t screens = xcb_.setup_roots_iterator(xcb_.get_setup(connection_));
    // Screen 1 takes one step. Too large a number runs `rem` down to 0 and throws below. The
    // result points into the connection's setup data, so it must not outlive the connection.
    for (int i = 0; i < screen_number_ && screens.rem; ++i) xcb_.screen_next(&screens);
    if (!screens.rem) throw host::RuntimeError("The X display has no such screen.");
    return screens.data;
}

}  // namespace trayhold
