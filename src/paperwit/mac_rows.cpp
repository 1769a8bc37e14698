/*
 * Converts the lines of a system recogniser, which is given the image as a PNG, into pixel rows in
 * reading order. A failed request, or a box edge that does not fit an int, throws instead of
 * returning partial rows.
 */
#include "paperwit/mac_rows.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "host/errors.h"

namespace paperwit {
namespace {

// Nearest integer, halves to even (the current rounding mode is the default one).
int round_even(double value) {
    double rounded = std::nearbyint(value);
    // Converting a double outside int's range is undefined, so the check must come before the
    // cast.
    if (!std::isfinite(rounded) || rounded < INT_MIN || rounded > INT_MAX)
        throw host::ValueError("The system text reader gave a box outside the image.");
    return static_cast<int>(rounded);
}

}  // namespace

std::vector<TextRow> mac_rows(const imaging::Image& image, SystemTextRecogniser& recogniser) {
    const double W = image.width(), H = image.height();
    auto observations = recogniser.recognise(imaging::encode_png(image));
    if (!observations) throw host::RuntimeError("The system text reader was unavailable.");
    std::vector<TextRow> rows;
    for (const TextObservation& o : *observations) {
        if (!o.best) continue;
        // The vertical axis is flipped: with H = 100, y = 0.2 and height = 0.1 the box runs from
        // top 70 to bottom 80.
        imaging::PixelBox box{round_even(o.x * W), round_even((1 - o.y - o.height) * H),
                              round_even((o.x + o.width) * W), round_even((1 - o.y) * H)};
        rows.push_back({o.best->text, o.best->confidence * 100, box});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const TextRow& a, const TextRow& b) {
        return a.box.top != b.box.top ? a.box.top < b.box.top : a.box.left < b.box.left;
    });
    return rows;
}

}  // namespace paperwit
