#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/export.h"
#include "imaging/imaging.h"
#include "paperwit/paperwit.h"

// Rows from the operating system's own text recogniser, which already reports whole lines.
namespace paperwit {

struct TextCandidate {
    std::string text;
    double confidence = 0;  // 0 to 1
};

// One recognised line: its best candidate, if the recogniser offers one, and its box as
// fractions of the image with the origin at the bottom-left corner.
struct TextObservation {
    std::optional<TextCandidate> best;
    double x = 0, y = 0, width = 0, height = 0;
};

// A system recogniser: one accurate-level request for US English, without language
// correction, on the CPU where the system offers that setting.
class SystemTextRecogniser {
  public:
    virtual ~SystemTextRecogniser() = default;
    // Performs the request on a PNG image; nothing when performing reports failure.
    virtual std::optional<std::vector<TextObservation>> recognise(
        const std::vector<std::uint8_t>& png) = 0;
};

// The recogniser's lines as rows in pixels of `image` (top-left origin), sorted by top then
// left. RuntimeError "The system text reader was unavailable." when the request fails.
NV_EXPORT std::vector<TextRow> mac_rows(const imaging::Image& image,
                                        SystemTextRecogniser& recogniser);

}  // namespace paperwit
