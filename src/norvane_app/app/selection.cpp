// Drag-to-select on the preview, and scanning the whole image again.
#include <algorithm>

#include "norvane_app/app/tamsel_app.h"

namespace app {

namespace {
// The canvas tag by which moving and deleting reach the rectangle, so no item id has to be kept.
constexpr const char* SELECTION_TAG = "selected-region";
}

void TamselApp::clear_preview_drag() {
    preview_drag.reset();
    tk->call({preview, "delete", SELECTION_TAG});
}

void TamselApp::preview_down(const tk::Event& event) {
    if (busy || !preview_bounds || !preview_original) return;
    const auto [left, top, w, h] = *preview_bounds;
    // The far edges are excluded: with left 10 and width 100, a press counts from x 10 to 109.
    if (!(left <= event.x && event.x < left + w && top <= event.y && event.y < top + h)) return;
    clear_preview_drag();
    tk->focus(preview);
    preview_drag = std::pair{event.x - left, event.y - top};
    tk->call({preview, "create", "rectangle", event.x, event.y, event.x, event.y, "-outline",
              "#ffbf78", "-width", 3, "-tags", SELECTION_TAG});
}

void TamselApp::preview_move(const tk::Event& event) {
    if (!preview_drag) return;
    const auto [left, top, w, h] = *preview_bounds;
    const auto [dx, dy] = *preview_drag;
    // The pointer may leave the image during a drag, so the moving corner is held to its edges,
    // here with the far ones included.
    tk->call({preview, "coords", SELECTION_TAG, left + dx, top + dy,
              std::min(std::max(event.x, left), left + w),
              std::min(std::max(event.y, top), top + h)});
}

void TamselApp::preview_up(const tk::Event& event) {
    if (!preview_drag) return;
    const auto [left, top, w, h] = *preview_bounds;
    const auto [sx, sy] = *preview_drag;
    // Points relative to the fitted image become a box in the original's pixels; a drag that is
    // too small gives none.
    std::optional<PixelBox> box =
        engine::crop_box({sx, sy}, {event.x - left, event.y - top}, {w, h},
                         {preview_original->width(), preview_original->height()});
    clear_preview_drag();
    if (!box) {
        status_var->set("Drag a region at least 24 × 24 pixels, or choose Scan full image.");
        return;
    }
    // The crop becomes the new preview_original, so a further drag selects within it, while
    // full_frame still holds the whole image.
    begin_scan(imaging::crop(*preview_original, *box), true);
}

void TamselApp::scan_full_frame() {
    if (full_frame && !busy) begin_scan(*full_frame);
}

}  // namespace app
