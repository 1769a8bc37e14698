/*
 * Looks for a photo set inside a larger picture, such as one shown in a screenshot, by searching a
 * small thumbnail for a busy rectangle with flat margins. Rows are tested first across the full
 * width; columns are then tested only within the row band found, so the second step depends on the
 * first. The longest band in each direction gives the rectangle, which must pass size limits and
 * have flat strips on two opposite sides. The result is scaled back to the pixels of the full
 * image, and a failed test yields no box.
 */
#include <algorithm>
#include <array>
#include <cstdlib>

#include "norvane_app/engine/engine.h"

namespace engine {
namespace {

constexpr int THUMBNAIL_SIDE = 360;
constexpr int SMALLEST_SIDE = 144;
constexpr int EDGE_DIFFERENCE = 6;  // a neighbour differs when some channel moves by more
// Share of neighbour pairs that must differ for a row or column to count as active.
constexpr double ACTIVE_SHARE = 0.15;
// Fraction of the thumbnail's rows or columns that a band must span.
constexpr double SHORTEST_BAND = 0.2;
constexpr double SMALLEST_AREA = 0.12, LARGEST_AREA = 0.88;

RgbBlock thumbnail_of(const Image& image) {
    const Image small = imaging::thumbnail(imaging::to_rgb(image), THUMBNAIL_SIDE, THUMBNAIL_SIDE,
                                           imaging::Filter::Bilinear);
    const std::vector<std::uint8_t> bytes = imaging::pixels(small);
    RgbBlock rgb;
    rgb.rows = small.height();
    rgb.cols = small.width();
    rgb.values.assign(bytes.begin(), bytes.end());
    return rgb;
}

// Whether pixels a and b differ by more than the edge threshold on some channel, in 16-bit
// arithmetic so that negative differences stay negative.
bool differs(const std::int16_t* a, const std::int16_t* b) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > EDGE_DIFFERENCE) return true;
    return false;
}

}  // namespace

// Ranges are half-open, and a reversed or empty range gives an empty block. Nothing is checked
// against the source's own size, so callers must clamp the range first.
RgbBlock RgbBlock::block(int row_begin, int row_end, int col_begin, int col_end) const {
    RgbBlock out;
    out.rows = std::max(0, row_end - row_begin);
    out.cols = std::max(0, col_end - col_begin);
    out.values.reserve(std::size_t(out.rows) * out.cols * 3);
    for (int r = row_begin; r < row_end; ++r) {
        const std::int16_t* from = pixel(r, col_begin);
        out.values.insert(out.values.end(), from, from + std::size_t(out.cols) * 3);
    }
    return out;
}

std::optional<Band> longest_band(const std::vector<bool>& mask) {
    // Short quiet stretches inside a photo do not split it. A mask of 360 entries gives a gap of
    // 8, so up to 7 inactive entries in a row are bridged; the minimum of 3 bridges 2.
    const int gap = std::max<int>(3, static_cast<int>(mask.size() / 45));
    std::optional<Band> best;
    int run_first = -1, previous = -1;
    auto close_run = [&] {
        if (run_first < 0) return;
        // Strictly longer spans win, so among equal spans the earliest stays.
        if (!best || previous - run_first > best->end - 1 - best->start)
            best = Band{run_first, previous + 1};
    };
    for (int i = 0; i < static_cast<int>(mask.size()); ++i) {
        if (!mask[i]) continue;
        if (run_first < 0 || i - previous > gap) {
            close_run();
            run_first = i;
        }
        previous = i;
    }
    // The last run has no later entry to close it. With no active entry at all, this does nothing
    // and the result stays empty.
    close_run();
    return best;
}

bool flat_border(const RgbBlock& strip) {
    // A photo touching the thumbnail's edge leaves an empty strip here, so a missing margin counts
    // as not flat.
    if (strip.rows < 3 || strip.cols < 3) return false;
    const std::size_t count = std::size_t(strip.rows) * strip.cols;
    std::array<double, 3> centre{};
    for (int c = 0; c < 3; ++c) {
        std::array<std::size_t, 256> histogram{};
        for (std::size_t i = 0; i < count; ++i)
            ++histogram[std::clamp<int>(strip.values[3 * i + c], 0, 255)];
        // The median: the middle value, or the mean of the two middle values of an even count.
        auto nth = [&](std::size_t k) {
            std::size_t seen = 0;
            for (int v = 0; v < 256; ++v) {
                seen += histogram[v];
                if (seen > k) return v;
            }
            return 255;
        };
        // For 5 pixels both calls take index 2; for 4 they take indices 1 and 2, and the halves
        // survive because the division is in double.
        centre[c] = (nth((count - 1) / 2) + nth(count / 2)) / 2.0;
    }
    std::size_t close = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bool near = true;
        for (int c = 0; c < 3 && near; ++c)
            near = std::abs(strip.values[3 * i + c] - centre[c]) < 10.0;
        close += near;
    }
    return static_cast<double>(close) / static_cast<double>(count) >= 0.86;
}

// Starts round down and ends round up, so the box covers every image pixel the band touches. With
// a thumbnail 360 wide and an image 1000 wide, the band 100 to 200 becomes 277 to 556, and an end
// of 360 becomes exactly 1000, never beyond the image.
PixelBox thumbnail_box_in_image(Band xs, Band ys, Size thumbnail, Size image) {
    auto down = [](std::int64_t at, std::int64_t side, std::int64_t parts) {
        return static_cast<int>(at * side / parts);
    };
    auto up = [](std::int64_t at, std::int64_t side, std::int64_t parts) {
        return static_cast<int>((at * side + parts - 1) / parts);
    };
    return {down(xs.start, image.width, thumbnail.width),
            down(ys.start, image.height, thumbnail.height),
            up(xs.end, image.width, thumbnail.width), up(ys.end, image.height, thumbnail.height)};
}

std::optional<PixelBox> framed_photo_box(const Image& image) {
    const int width = image.width(), height = image.height();
    if (std::min(width, height) < SMALLEST_SIDE) return std::nullopt;
    const RgbBlock rgb = thumbnail_of(image);
    const int rows = rgb.rows, cols = rgb.cols;
    if (rows < 1 || cols < 1) return std::nullopt;

    // Rows in which enough neighbours across the row differ: the photo's rows.
    std::vector<bool> active_rows(rows, false);
    // A single column has no neighbours and would make the divisor below zero.
    if (cols > 1) {
        for (int r = 0; r < rows; ++r) {
            int edges = 0;
            for (int c = 0; c + 1 < cols; ++c)
                edges += differs(rgb.pixel(r, c + 1), rgb.pixel(r, c));
            active_rows[r] = static_cast<double>(edges) / (cols - 1) > ACTIVE_SHARE;
        }
    }
    const std::optional<Band> ys = longest_band(active_rows);
    if (!ys || ys->end - ys->start < rows * SHORTEST_BAND) return std::nullopt;

    // Columns in which enough neighbours down the column differ, within the row band.
    const int first_row = ys->start, last_row = std::min(rows - 1, ys->end);
    std::vector<bool> active_cols(cols, false);
    // The comparison reads row r + 1, hence the cap at rows - 1 above. A band of one row at the
    // very bottom leaves nothing to compare, and no column becomes active.
    if (last_row > first_row) {
        std::vector<int> edges(cols, 0);
        for (int r = first_row; r < last_row; ++r)
            for (int c = 0; c < cols; ++c)
                edges[c] += differs(rgb.pixel(r + 1, c), rgb.pixel(r, c));
        for (int c = 0; c < cols; ++c)
            active_cols[c] = static_cast<double>(edges[c]) / (last_row - first_row) > ACTIVE_SHARE;
    }
    const std::optional<Band> xs = longest_band(active_cols);
    if (!xs || xs->end - xs->start < cols * SHORTEST_BAND) return std::nullopt;

    const int x0 = xs->start, x1 = xs->end, y0 = ys->start, y1 = ys->end;
    const double area =
        static_cast<double>(x1 - x0) * (y1 - y0) / (static_cast<double>(rows) * cols);
    // Two bands can each be long enough and still enclose too little: a fifth of each side is only
    // 0.04 of the area.
    if (area < SMALLEST_AREA || area > LARGEST_AREA) return std::nullopt;

    // A fifth of the band is left out at each end, so the strips look at the margin beside the
    // photo's middle rather than at whatever sits at its corners.
    const int mid_top = y0 + (y1 - y0) / 5, mid_bottom = y1 - (y1 - y0) / 5;
    const int mid_left = x0 + (x1 - x0) / 5, mid_right = x1 - (x1 - x0) / 5;
    // At least 4 deep, which leaves room above the 3 pixels that flat_border requires.
    const int depth = std::max(4, std::min(rows, cols) / 24);
    const bool sides = flat_border(rgb.block(mid_top, mid_bottom, std::max(0, x0 - depth), x0)) &&
                       flat_border(rgb.block(mid_top, mid_bottom, x1, std::min(cols, x1 + depth)));
    const bool ends = flat_border(rgb.block(std::max(0, y0 - depth), y0, mid_left, mid_right)) &&
                      flat_border(rgb.block(y1, std::min(rows, y1 + depth), mid_left, mid_right));
    // One opposite pair is enough, so a photo spanning the full width can still qualify by its top
    // and bottom margins.
    if (!sides && !ends) return std::nullopt;
    return thumbnail_box_in_image(*xs, *ys, {cols, rows}, {width, height});
}

}  // namespace engine
