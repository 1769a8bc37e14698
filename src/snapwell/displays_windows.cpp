/*
 * Implements the display and foreground functions for Windows on top of the win32 helpers, turning
 * their empty answers into usable defaults. desktop_frames photographs the boxes that
 * display_boxes lists, in the same order.
 */
#include <algorithm>

#include "snapwell/desktop_windows.h"
#include "snapwell/snapwell.h"

namespace snapwell {

namespace {

// Boxes that do not overlap give a width or height of zero or less, which the caller must test.
PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

HWND window_of(std::uintptr_t id) {
    return reinterpret_cast<HWND>(id);
}

}  // namespace

void enable_dpi() {
    // Tk's pointer and event coordinates, the displays' boxes and the screenshots must all be
    // device pixels; a process that is not DPI-aware sees scaled ones on a scaled display.
    win32::make_dpi_aware();
}

std::vector<PixelBox> display_boxes() {
    std::vector<PixelBox> boxes = win32::monitor_boxes();
    // Falls back to the primary display's size, so callers always get at least one box.
    if (boxes.empty())
        boxes.push_back({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    return boxes;
}

std::array<int, 4> work_area(const PixelBox& display) {
    std::array<int, 4> whole{display.left, display.top, display.right, display.bottom};
    std::optional<PixelBox> area = win32::monitor_work_area(display);
    if (!area) return whole;
    // The helper answers for the nearest display, which need not be this one; an empty overlap
    // then means the whole display.
    PixelBox usable = intersect(*area, display);
    if (usable.width() <= 0 || usable.height() <= 0) return whole;
    return {usable.left, usable.top, usable.right, usable.bottom};
}

std::optional<WindowHandle> foreground() {
    std::optional<HWND> window = win32::front_window();
    if (!window) return std::nullopt;
    return WindowHandle{reinterpret_cast<std::uintptr_t>(*window)};
}

void restore_foreground(const std::optional<WindowHandle>& window) {
    // An id of zero stands for no window.
    if (!window || !window->id) return;
    win32::bring_to_front(window_of(window->id));
}

std::vector<DisplayFrame> desktop_frames() {
    std::vector<DisplayFrame> frames;
    for (const PixelBox& bounds : display_boxes()) {
        // A failed read throws, which discards the frames already taken.
        std::vector<std::uint8_t> rgb = win32::screen_rgb(bounds);
        frames.push_back(
            {bounds, imaging::Image::from_pixels(rgb.data(), bounds.width(), bounds.height(), 3)});
    }
    return frames;
}

}  // namespace snapwell
