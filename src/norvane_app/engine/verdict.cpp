#include <algorithm>

#include "norvane_app/engine/engine.h"

namespace engine {
namespace {
constexpr int SMALLEST_JUDGED_SIDE = 160;
constexpr int SMALLEST_JUDGED_PHOTO = 192;
}  // namespace

Verdict assessment(const Scores& scores, const std::vector<PixelBox>& regions, const Image& image) {
    int votes = 0;
    for (std::size_t i = 0; i < MODEL_COUNT; ++i) votes += scores[i] >= MODEL_SPECS[i].threshold;
    if (votes == 2) return "elevated";
    if (!regions.empty()) return "regional";
    if (votes == 1) return "mixed";
    if (std::min(image.width(), image.height()) < SMALLEST_JUDGED_SIDE) return "limited";
    // A photo inside a screenshot that is too small to judge says nothing either way.
    if (const auto photo = framed_photo_box(image))
        if (std::min(photo->width(), photo->height()) < SMALLEST_JUDGED_PHOTO) return "limited";
    return "low";
}

}  // namespace engine
