/*
 * Finds the display that holds a desktop point, or else the nearest one, by squared distance to
 * the boxes; the pointer lookup feeds the current displays and Tk's pointer position into that
 * search.
 */
#include <algorithm>
#include <limits>

#include "snapwell/snapwell.h"
#include "tk/tk.h"

namespace snapwell {

namespace {
long long distance_squared(const PixelBox& box, int x, int y) {
    // Right and bottom edges are excluded: for a box from 0 to 1920, x 1919 gives 0 and x 1920
    // gives 1.
    long long dx = x < box.left ? box.left - x : (x >= box.right ? x - (box.right - 1) : 0);
    long long dy = y < box.top ? box.top - y : (y >= box.bottom ? y - (box.bottom - 1) : 0);
    return dx * dx + dy * dy;
}
}  // namespace

PixelBox monitor_at(const std::vector<PixelBox>& boxes, std::pair<int, int> point) {
    if (boxes.empty()) throw host::ValueError("No display is available.");
    const auto [x, y] = point;
    const PixelBox* nearest = &boxes.front();
    long long best = std::numeric_limits<long long>::max();
    for (const PixelBox& box : boxes) {
        long long d = distance_squared(box, x, y);
        if (d == 0) return box;
        // On a tie the earlier box stays.
        if (d < best) {
            best = d;
            nearest = &box;
        }
    }
    return *nearest;
}

PixelBox pointer_display(tk::Tk& tk) {
    return monitor_at(display_boxes(), tk.pointer_xy());
}

}  // namespace snapwell
