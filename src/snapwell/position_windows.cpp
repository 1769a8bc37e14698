#include <algorithm>
#include <cstdlib>

#include "snapwell/desktop_windows.h"
#include "snapwell/snapwell.h"
#include "tk/tk.h"

namespace snapwell {

namespace {

// The top-level window that Tk wraps around a toplevel, or nothing before Tk made it (a
// toplevel that was never shown has only its inner child window, which is no place to put
// styles on).
HWND wrapper_of(tk::Tk& tk, const std::string& toplevel) {
    const std::string id = tk.call({"wm", "frame", toplevel});
    auto window =
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(id.c_str(), nullptr, 0)));
    if (!window || !IsWindow(window) || (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD))
        return nullptr;
    return window;
}

}  // namespace

void position(tk::Tk& tk, const std::string& toplevel, const PixelBox& box, bool passive) {
    // Tk is told the geometry first: it applies it itself whenever it makes the window's frame
    // again, and its own idea of where the window is stays right.
    tk.geometry(toplevel, std::max(box.width(), 1), std::max(box.height(), 1), box.left, box.top);
    if (!passive) tk.lift(toplevel);
    tk.update_idletasks();
    HWND wrapper = wrapper_of(tk, toplevel);
    if (!wrapper) return;
    // The passive window is made one that the system never activates, not even when it is
    // clicked, before it is moved, and it is moved without activation or restacking.
    if (passive) win32::make_passive(wrapper);
    win32::place(wrapper, box, false);
}

}  // namespace snapwell
