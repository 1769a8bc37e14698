/*
 * Turns window operations into Tk commands, mostly by building one argument vector for call, which
 * returns Tk's result as text or throws. Where a script command does not suffice, the code uses
 * Tk's C API: to look up X handles and, in repaint, to filter the event queue while drawing
 * catches up.
 */
#include <cstdlib>

#include "tk/internal.h"

namespace tk {

bool Tk::exists(const std::string& path) {
    return call_bool({"winfo", "exists", path});
}

void Tk::destroy(const std::string& path) {
    if (exists(path)) call({"destroy", path});
}

std::string Tk::winfo(const std::string& what, const std::string& path) {
    return call({"winfo", what, path});
}

int Tk::winfo_int(const std::string& what, const std::string& path) {
    // Only for queries that answer with one integer, such as "width"; to_int throws on other text,
    // such as the answer to "class".
    return to_int(winfo(what, path));
}

std::pair<int, int> Tk::pointer_xy() {
    auto xy = call_list({"winfo", "pointerxy", "."});
    if (xy.size() != 2) throw host::TkError("unexpected pointer position");
    return {to_int(xy[0]), to_int(xy[1])};
}

void Tk::withdraw(const std::string& path) {
    call({"wm", "withdraw", path});
}
void Tk::deiconify(const std::string& path) {
    call({"wm", "deiconify", path});
}
void Tk::lift(const std::string& path) {
    call({"raise", path});
}
std::string Tk::wm_state(const std::string& path) {
    return call({"wm", "state", path});
}
void Tk::wm_title(const std::string& path, const std::string& title) {
    call({"wm", "title", path, title});
}
void Tk::overrideredirect(const std::string& path, bool on) {
    call({"wm", "overrideredirect", path, on});
}
void Tk::topmost(const std::string& path, bool on) {
    call({"wm", "attributes", path, "-topmost", on});
}

// Width 300, height 200, x -5 and y 10 give "300x200+-5+10".
void Tk::geometry(const std::string& path, int width, int height, int x, int y) {
    // "+-5" is Tk's form for a position left of or above the screen's origin.
    std::string spec = std::to_string(width) + "x" + std::to_string(height) + "+" +
                       std::to_string(x) + "+" + std::to_string(y);
    call({"wm", "geometry", path, spec});
}

std::string Tk::geometry(const std::string& path) {
    return call({"wm", "geometry", path});
}

void Tk::update_idletasks() {
    call({"update", "idletasks"});
}
void Tk::update() {
    // Callbacks run inside this call, so a caller must expect widgets and state to have changed
    // when it returns.
    call({"update"});
}
namespace {
// Lets through the events that only make Tk draw; the others stay queued, in order.
Tk_RestrictAction drawing_only(ClientData, XEvent* event) {
    switch (event->type) {
        case Expose:
        case GraphicsExpose:
        case NoExpose:
        // Size and mapping changes count as drawing too: Tk learns a window's new size from
        // ConfigureNotify, and a redraw without it would use the old one.
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
        case VisibilityNotify:
            return TK_PROCESS_EVENT;
        default:
            return TK_DEFER_EVENT;
    }
}
}  // namespace

void Tk::repaint() {
    // A round trip first: the server's expose events for what a closed window uncovered are
    // then in the queue.
    XSync(static_cast<Display*>(x_display()), False);
    ClientData previous_data = nullptr;
    // The filter is global to Tk's event handling, so the earlier one and its data are kept and
    // put back below; left installed, it would hold back keys and clicks for good.
    Tk_RestrictProc* previous = Tk_RestrictEvents(drawing_only, nullptr, &previous_data);
    while (Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_DONT_WAIT)) {
    }
    // The last argument only receives the data of the filter being removed, which is not needed
    // again.
    Tk_RestrictEvents(previous, previous_data, &previous_data);
    // Comes second because handling an expose event usually just schedules the redraw as idle
    // work; this loop carries it out.
    while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
    }
}

void Tk::focus(const std::string& path) {
    call({"focus", path});
}
void Tk::focus_force(const std::string& path) {
    call({"focus", "-force", path});
}
std::string Tk::focus_current() {
    return call({"focus"});
}
void Tk::grab_set(const std::string& path) {
    call({"grab", "set", path});
}
void Tk::grab_set_global(const std::string& path) {
    // Fails with TkError when another application already holds the grab.
    call({"grab", "set", "-global", path});
}
void Tk::grab_release(const std::string& path) {
    call({"grab", "release", path});
}

namespace {
Tk_Window window_of(Tk& tk, const std::string& path) {
    Tk_Window main = Tk_MainWindow(tk.interp());
    // Both lookups leave their error text in the interpreter, and fail turns it into the
    // exception.
    if (!main) TkAccess::fail(tk);
    Tk_Window window = Tk_NameToWindow(tk.interp(), path.c_str(), main);
    if (!window) TkAccess::fail(tk);
    return window;
}
}  // namespace

void* Tk::x_display() {
    Tk_Window main = Tk_MainWindow(interp_);
    if (!main) fail();
    return Tk_Display(main);
}

unsigned long Tk::x_window_id(const std::string& path) {
    Tk_Window window = window_of(*this, path);
    // Tk creates X windows lazily; without this a widget not yet mapped could still have the id 0.
    Tk_MakeWindowExist(window);
    return Tk_WindowId(window);
}

unsigned long Tk::x_frame_id(const std::string& path) {
    std::string id = call({"wm", "frame", path});
    // Base 0 lets the "0x" prefix choose hexadecimal: "0x1a" becomes 26.
    return std::strtoul(id.c_str(), nullptr, 0);
}

std::string Tk::get_open_file(const Argv& options) {
    // The options follow the command name word by word, so {"-parent", "."} makes a three-word
    // command.
    Argv argv{"tk_getOpenFile"};
    argv.insert(argv.end(), options.begin(), options.end());
    return call(argv);
}

std::string Tk::message_box(const Argv& options) {
    Argv argv{"tk_messageBox"};
    argv.insert(argv.end(), options.begin(), options.end());
    return call(argv);
}

}  // namespace tk
