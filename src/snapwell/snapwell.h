#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/export.h"
#include "imaging/imaging.h"
#include "imaging/pixel_box.h"

namespace tk {
class Tk;
}

// Screen geometry and capture: the displays and their work areas, frozen screenshots, the
// window in front, and exact placement of toplevels. Boxes are desktop pixels, the same pixels
// as Tk's pointer and event root coordinates. GUI thread only.
namespace snapwell {

using imaging::PixelBox;

// One display: its box and its screenshot (whose size may differ from the box's).
struct DisplayFrame {
    PixelBox bounds;
    imaging::Image shot;
};

// An opaque handle of a window that was in front (an X window id, a window handle).
struct WindowHandle {
    std::uintptr_t id = 0;
    bool operator==(const WindowHandle&) const = default;
};

// Makes the process aware of display scaling, per display where the system allows it; once,
// before any window. Nothing to do on X11.
NV_EXPORT void enable_dpi();

// The window in front (the window manager's active window, the system's foreground window),
// or nothing when none is known.
NV_EXPORT std::optional<WindowHandle> foreground();
// Asks the window manager to bring that window to the front again; nothing does nothing, and
// a window that has gone since is ignored.
NV_EXPORT void restore_foreground(const std::optional<WindowHandle>& window);

// The boxes of the displays as they are now, in any order; a single box of the whole screen
// when the system reports no monitors. OSError when the X display cannot be opened.
NV_EXPORT std::vector<PixelBox> display_boxes();

// The box of the display under the mouse pointer, read through Tk.
NV_EXPORT PixelBox pointer_display(tk::Tk& tk);

// The element of boxes whose display holds the point (left and top edges inclusive); for a
// point outside every box, the nearest box. ValueError for an empty list.
NV_EXPORT PixelBox monitor_at(const std::vector<PixelBox>& boxes, std::pair<int, int> point);

// One screenshot per display, taken at the call, in the order display_boxes gives them, one
// shot pixel per desktop pixel. OSError when the X display cannot be opened or the screen
// cannot be read.
NV_EXPORT std::vector<DisplayFrame> desktop_frames();

// Places the toplevel so that it covers box exactly. With passive it is neither raised nor
// activated and never takes the keyboard focus (on Windows its window also becomes one that
// is never activated and stays out of the task bar); otherwise it is raised (still without
// focus).
NV_EXPORT void position(tk::Tk& tk, const std::string& toplevel, const PixelBox& box,
                        bool passive = false);

// The smallest selection, in desktop pixels each way, that counts as usable.
inline constexpr int MIN_SELECTION = 24;

// The rectangle between two desktop points (corners in any order, the end point's row and
// column excluded) cut from the shots, as RGB; parts between displays come out black. Nothing
// when the rectangle, clipped to the displays it touches, is smaller than MIN_SELECTION either
// way. ValueError with the user's text when a display it touches has no usable screenshot.
NV_EXPORT std::optional<imaging::Image> selected_pixels(const std::vector<DisplayFrame>& frames,
                                                        std::pair<int, int> start,
                                                        std::pair<int, int> end);

// The usable area of the display (left, top, right, bottom): its box intersected with the work
// area the window manager publishes (_NET_WORKAREA) or the system gives for that display
// (without task bars); the whole box when none is known or the intersection is empty.
NV_EXPORT std::array<int, 4> work_area(const PixelBox& display);

}  // namespace snapwell
