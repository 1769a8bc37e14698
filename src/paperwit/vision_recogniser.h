#pragma once

#include "paperwit/mac_rows.h"

// The bridge to the Vision framework (macOS only): one VNRecognizeTextRequest per call, inside
// an autorelease pool that is drained on every way out. ImportError when the framework cannot
// be loaded.
namespace paperwit {

class VisionRecogniser final : public SystemTextRecogniser {
  public:
    std::optional<std::vector<TextObservation>> recognise(
        const std::vector<std::uint8_t>& png) override;
};

}  // namespace paperwit
