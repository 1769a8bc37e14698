#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/pixel_box.h"

// The Win32 side of the screen geometry module: displays, work areas, screen pixels and
// window placement, in desktop pixels of a per-monitor DPI-aware process. It knows neither Tk
// nor the image library, so it can be tried on plain windows; nothing outside src/snapwell
// includes this.
namespace snapwell::win32 {

using imaging::PixelBox;

// Asks for per-monitor DPI awareness (version 2 where the system has it, else version 1, else
// the system-wide mode of older systems), so that coordinates are device pixels on every
// display. True when one of them was granted or the process already had a mode.
bool make_dpi_aware();

// The displays' boxes in the order the system enumerates them; empty when it reports none.
std::vector<PixelBox> monitor_boxes();

// The work area (the display minus task bars and docked bars) of the display that holds most
// of box, or of the nearest one; nothing when no display is known.
std::optional<PixelBox> monitor_work_area(const PixelBox& box);

// The screen's pixels inside box, as rows of packed RGB bytes. OSError "The screen could not
// be read" when the system does not give them.
std::vector<std::uint8_t> screen_rgb(const PixelBox& box);

// The top-level window in front, or nothing.
std::optional<HWND> front_window();
// Brings a window to the front again; a window that has gone since is ignored.
void bring_to_front(HWND window);

// Keeps a top-level window from ever being activated by clicks or by being shown, and out of
// the task bar and the Alt+Tab list.
void make_passive(HWND window);

// Moves and sizes a top-level window to cover box exactly, without activating it; with raise
// it also goes to the top of its band (topmost windows stay above the rest).
void place(HWND window, const PixelBox& box, bool raise);

}  // namespace snapwell::win32
