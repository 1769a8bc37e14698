#pragma once

#include <xcb/xcb.h>

#include <string>

// The X11 client library (XCB), opened on first use so that the module loads without it.
// XCB rather than Xlib: its errors come back per request, where Xlib's error handler is
// process-wide (Tk installs its own) and its default handler ends the process.
namespace trayhold {

struct XcbFunctions {
    decltype(&::xcb_connect) connect;
    decltype(&::xcb_disconnect) disconnect;
    decltype(&::xcb_connection_has_error) connection_has_error;
    decltype(&::xcb_get_setup) get_setup;
    decltype(&::xcb_setup_roots_iterator) setup_roots_iterator;
    decltype(&::xcb_screen_next) screen_next;
    decltype(&::xcb_intern_atom) intern_atom;
    decltype(&::xcb_intern_atom_reply) intern_atom_reply;
    decltype(&::xcb_get_selection_owner) get_selection_owner;
    decltype(&::xcb_get_selection_owner_reply) get_selection_owner_reply;
    decltype(&::xcb_get_keyboard_mapping) get_keyboard_mapping;
    decltype(&::xcb_get_keyboard_mapping_reply) get_keyboard_mapping_reply;
    decltype(&::xcb_get_keyboard_mapping_keysyms) get_keyboard_mapping_keysyms;
    decltype(&::xcb_get_keyboard_mapping_keysyms_length) get_keyboard_mapping_keysyms_length;
    decltype(&::xcb_grab_key_checked) grab_key_checked;
    decltype(&::xcb_request_check) request_check;
    decltype(&::xcb_flush) flush;
    decltype(&::xcb_poll_for_event) poll_for_event;
    decltype(&::xcb_get_file_descriptor) get_file_descriptor;
};

// The library's functions, loaded once for the life of the process; ImportError when the
// library or one of its functions is missing.
const XcbFunctions& xcb_functions();

// One connection to the X server named by $DISPLAY, closed (with every grab it holds) by the
// destructor. RuntimeError when the display cannot be opened.
class XConnection {
  public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    const XcbFunctions& xcb() const { return xcb_; }
    // The default screen's number and root window.
    int screen_number() const { return screen_number_; }
    xcb_screen_t* screen() const;
    bool failed() const { return xcb_.connection_has_error(connection_) != 0; }

  private:
    const XcbFunctions& xcb_;
    xcb_connection_t* connection_ = nullptr;
    int screen_number_ = 0;
};

}  // namespace trayhold
