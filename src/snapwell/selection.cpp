/*
 * Cuts the rectangle between two desktop points out of the displays' screenshots and joins the
 * pieces into one RGB image. A first pass clips the rectangle to each display and grows a bounding
 * box around the parts; a second fetches each part at desktop scale and copies it row by row to
 * its place in that box. The size check lies between the two, so a selection that is too small
 * returns before any shot is looked at.
 */
#include <algorithm>
#include <cstring>

#include "snapwell/snapwell.h"

namespace snapwell {

namespace {

// Boxes that do not overlap give a zero or negative width or height, so a new result has to pass
// empty() before it is used.
PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

bool empty(const PixelBox& b) {
    return b.width() <= 0 || b.height() <= 0;
}

// The part of a frame's shot that shows `part` (a box inside the frame's bounds), at one shot
// pixel per desktop pixel.
imaging::Image piece_of(const DisplayFrame& frame, const PixelBox& part) {
    const PixelBox& bounds = frame.bounds;
    PixelBox local{part.left - bounds.left, part.top - bounds.top, part.right - bounds.left,
                   part.bottom - bounds.top};
    imaging::Image piece;
    if (frame.shot.width() == bounds.width() && frame.shot.height() == bounds.height()) {
        piece = imaging::crop(frame.shot, local);
    } else {
        // A shot taken at another scale than the desktop's pixels (a scaled display).
        double sx = double(frame.shot.width()) / bounds.width();
        double sy = double(frame.shot.height()) / bounds.height();
        // With a shot 3840 wide for a display 1920 wide, sx is 2: local columns 100 to 200 are
        // read from shot columns 200 to 400 and come out 100 pixels wide.
        piece = imaging::resample_box(frame.shot, local.left * sx, local.top * sy, local.right * sx,
                                      local.bottom * sy, part.width(), part.height(),
                                      imaging::Filter::Bilinear);
    }
    // The row copying in selected_pixels counts on three bytes per pixel.
    return piece.bands() == 3 ? piece : imaging::to_rgb(piece);
}

}  // namespace

std::optional<imaging::Image> selected_pixels(const std::vector<DisplayFrame>& frames,
                                              std::pair<int, int> start, std::pair<int, int> end) {
    const PixelBox wanted{std::min(start.first, end.first), std::min(start.second, end.second),
                          std::max(start.first, end.first), std::max(start.second, end.second)};
    if (empty(wanted)) return std::nullopt;

    // Only what lies on displays is usable: clip to the displays the rectangle touches.
    std::vector<const DisplayFrame*> touched;
    PixelBox cut{};
    for (const DisplayFrame& frame : frames) {
        PixelBox part = intersect(wanted, frame.bounds);
        if (empty(part)) continue;
        // The first part replaces the zero box; a union with that box would stretch the cut to the
        // desktop origin.
        cut = touched.empty()
                  ? part
                  : PixelBox{std::min(cut.left, part.left), std::min(cut.top, part.top),
                             std::max(cut.right, part.right), std::max(cut.bottom, part.bottom)};
        touched.push_back(&frame);
    }
    if (touched.empty() || cut.width() < MIN_SELECTION || cut.height() < MIN_SELECTION)
        return std::nullopt;

    const std::size_t row_bytes = static_cast<std::size_t>(cut.width()) * 3;
    // The vector starts zeroed, which is what leaves the gaps between displays black.
    std::vector<std::uint8_t> out(row_bytes * cut.height());
    for (const DisplayFrame* frame : touched) {
        if (frame->shot.empty() || frame->bounds.width() <= 0 || frame->bounds.height() <= 0)
            throw host::ValueError(
                "A display in the selection has no screenshot. Start a new crop.");
        PixelBox part = intersect(wanted, frame->bounds);
        std::vector<std::uint8_t> pixels = imaging::pixels(piece_of(*frame, part));
        const std::size_t part_row = static_cast<std::size_t>(part.width()) * 3;
        // With cut.left 1900 and part.left 1920, each row lands 20 pixels, or 60 bytes, into its
        // output row.
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(&out[(static_cast<std::size_t>(part.top - cut.top + y)) * row_bytes +
                             static_cast<std::size_t>(part.left - cut.left) * 3],
                        &pixels[static_cast<std::size_t>(y) * part_row], part_row);
    }
    return imaging::Image::from_pixels(out.data(), cut.width(), cut.height(), 3);
}

}  // namespace snapwell
