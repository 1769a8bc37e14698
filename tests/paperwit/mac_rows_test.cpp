/*
 * Checks how mac_rows turns a system recogniser's observations into text rows, with a scripted
 * recogniser supplying the answer. An observation's box is left, bottom, width and height as
 * fractions of the page; a row's box is left, top, right and bottom in pixels from the upper left
 * corner. The page is blank, so of the image only its size enters the expected numbers.
 */
#include "paperwit/mac_rows.h"

#include <gtest/gtest.h>

#include "host/errors.h"

namespace {

using paperwit::TextObservation;
using paperwit::TextRow;

// Stands in for the system recogniser: answers with fixed observations and keeps the image it
// was given.
class StandIn : public paperwit::SystemTextRecogniser {
  public:
    explicit StandIn(std::optional<std::vector<TextObservation>> answer)
        : answer_(std::move(answer)) {}
    std::optional<std::vector<TextObservation>> recognise(
        const std::vector<std::uint8_t>& png) override {
        received = png;
        return answer_;
    }
    std::vector<std::uint8_t> received;

  private:
    std::optional<std::vector<TextObservation>> answer_;
};

imaging::Image page(int width, int height) {
    return imaging::Image::solid(width, height, {255, 255, 255});
}

// Left is 0.1 × 1000 = 100 and right (0.1 + 0.5) × 1000 = 600. The vertical axis flips: top is (1
// − 0.8 − 0.1) × 500 = 50, bottom (1 − 0.8) × 500 = 100. Confidence 0.5 becomes 50 percent.
TEST(MacRows, ConvertsNormalisedBottomLeftBoxesToPixels) {
    StandIn recogniser({{
        TextObservation{paperwit::TextCandidate{"Policy number", 0.5}, 0.1, 0.8, 0.5, 0.1},
    }});
    auto rows = paperwit::mac_rows(page(1000, 500), recogniser);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (TextRow{"Policy number", 50.0, {100, 50, 600, 100}}));
    // The recogniser reads the image itself, as PNG bytes.
    imaging::Image sent = imaging::Image::decode(recogniser.received);
    EXPECT_EQ(sent.width(), 1000);
    EXPECT_EQ(sent.height(), 500);
}

TEST(MacRows, RoundsHalvesToEvenAndDoesNotClip) {
    // 0.0125 × 200 = 2.5 → 2; 0.0375 × 200 = 7.5 → 8; boxes past the edges stay as reported.
    StandIn recogniser({{
        TextObservation{paperwit::TextCandidate{"a", 1.0}, 0.0125, 0.0, 0.025, 0.5},
        TextObservation{paperwit::TextCandidate{"b", 0.25}, -0.1, 0.9, 1.2, 0.2},
    }});
    auto rows = paperwit::mac_rows(page(200, 100), recogniser);
    ASSERT_EQ(rows.size(), 2u);
    // Sorting puts "b" first: its top is (1 − 0.9 − 0.2) × 100 = −10, against 50 for "a".
    EXPECT_EQ(rows[0], (TextRow{"b", 25.0, {-20, -10, 220, 10}}));
    EXPECT_EQ(rows[1], (TextRow{"a", 100.0, {2, 50, 8, 100}}));
}

TEST(MacRows, SkipsObservationsWithoutCandidateAndSortsByTopThenLeft) {
    StandIn recogniser({{
        TextObservation{paperwit::TextCandidate{"right", 0.9}, 0.6, 0.5, 0.2, 0.1},
        TextObservation{std::nullopt, 0.0, 0.9, 0.5, 0.1},
        TextObservation{paperwit::TextCandidate{"left", 0.9}, 0.1, 0.5, 0.2, 0.1},
    }});
    auto rows = paperwit::mac_rows(page(100, 100), recogniser);
    ASSERT_EQ(rows.size(), 2u);
    // Both boxes have their top at 40, so the left edges, 10 and 60, decide the order.
    EXPECT_EQ(rows[0].text, "left");
    EXPECT_EQ(rows[1].text, "right");

    // An answer without observations is a success with no rows, unlike the nullopt of a failed
    // request.
    StandIn empty(std::optional(std::vector<TextObservation>{}));
    EXPECT_TRUE(paperwit::mac_rows(page(100, 100), empty).empty());
}

TEST(MacRows, AFailedRequestIsAnUnavailableReader) {
    StandIn failing(std::nullopt);
    try {
        paperwit::mac_rows(page(100, 100), failing);
        FAIL() << "no error";
    } catch (const host::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "The system text reader was unavailable.");
    }
}

}  // namespace
