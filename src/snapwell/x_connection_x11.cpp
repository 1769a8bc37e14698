/*
 * Opens one X connection at first use and reads window properties through it, counting X errors
 * instead of letting them end the process. ErrorTrap swaps in a process-wide handler, which finds
 * its count and the handler to pass on to in file-level variables; long_property makes its request
 * under such a trap.
 */
#include "snapwell/x_connection_x11.h"

#include <X11/Xatom.h>

#include <memory>

#include "host/errors.h"

namespace snapwell::x11 {

namespace {

struct Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

Connection& connection() {
    static Connection c;
    return c;
}

int trapped_errors = 0;
int (*outer_handler)(Display*, XErrorEvent*) = nullptr;

int trap(Display* display, XErrorEvent* event) {
    if (display == connection().display) {
        ++trapped_errors;
        return 0;
    }
    return outer_handler ? outer_handler(display, event) : 0;
}

}  // namespace

Display* display() {
    Connection& c = connection();
    if (!c.display) {
        c.display = XOpenDisplay(nullptr);
        if (!c.display) throw host::OSError("Cannot open the X display");
    }
    return c.display;
}

ErrorTrap::ErrorTrap() {
    // Errors of earlier requests arrive here, under the old handler, before the count is reset.
    XSync(display(), False);
    trapped_errors = 0;
    previous_ = XSetErrorHandler(trap);
    outer_handler = previous_;
}

ErrorTrap::~ErrorTrap() {
    // Errors still on their way must arrive while trap is installed.
    XSync(display(), False);
    XSetErrorHandler(previous_);
    outer_handler = nullptr;
}

bool ErrorTrap::failed() {
    XSync(display(), False);
    return trapped_errors != 0;
}

std::optional<std::vector<unsigned long>> long_property(Window window, const char* name,
                                                        Atom type) {
    Display* d = display();
    // True looks up an existing atom without creating one; a name the server does not know cannot
    // be a property of any window.
    Atom property = XInternAtom(d, name, True);
    if (property == None) return std::nullopt;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap;
    // The length is in 32-bit units, so at most 1024 items come back.
    int status = XGetWindowProperty(d, window, property, 0, 1024, False, type, &actual_type,
                                    &actual_format, &count, &remaining, &data);
    // Frees Xlib's buffer on every return, after the items have been copied.
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (trap.failed() || status != Success || actual_type != type || actual_format != 32)
        return std::nullopt;
    // Xlib hands 32-bit items to clients as longs, whatever the size of long.
    auto* items = reinterpret_cast<unsigned long*>(data);
    return std::vector<unsigned long>(items, items + count);
}

}  // namespace snapwell::x11
