#include <algorithm>

#include "snapwell/snapwell.h"
#include "tk/tk.h"

namespace snapwell {

void position(tk::Tk& tk, const std::string& toplevel, const PixelBox& box, bool passive) {
    // Borderless toplevels are moved by Tk itself, so the geometry is exact; no focus call is
    // ever made here, and the passive form does not even restack the window.
    tk.geometry(toplevel, std::max(box.width(), 1), std::max(box.height(), 1), box.left, box.top);
    if (!passive) tk.lift(toplevel);
    tk.update_idletasks();
}

}  // namespace snapwell
