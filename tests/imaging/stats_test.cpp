#include <gtest/gtest.h>

#include <cmath>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

using namespace imaging;

namespace {

TEST(BandStats, KnownValuesPerBand) {
    // Band 0: 0, 10, 20, 30. Band 1: 5, 5, 9, 9 (exactly half at or below 5: the median is 9).
    // Band 2: constant 200.
    const std::uint8_t data[] = {0, 5, 200, 10, 5, 200, 20, 9, 200, 30, 9, 200};
    BandStats s = band_stats(Image::from_pixels(data, 2, 2, 3));
    ASSERT_EQ(s.mean.size(), 3u);
    EXPECT_DOUBLE_EQ(s.mean[0], 15.0);
    EXPECT_DOUBLE_EQ(s.mean[1], 7.0);
    EXPECT_NEAR(s.stddev[0], std::sqrt(125.0), 1e-9);  // population form, not n − 1
    EXPECT_NEAR(s.stddev[1], 2.0, 1e-9);
    EXPECT_NEAR(s.stddev[2], 0.0, 1e-9);
    EXPECT_EQ(s.median, (std::vector<int>{20, 9, 200}));
    EXPECT_EQ(s.minimum, (std::vector<int>{0, 5, 200}));
    EXPECT_EQ(s.maximum, (std::vector<int>{30, 9, 200}));
}

TEST(BandStats, MedianOfALargerGrey) {
    // 4096 values: 2048 at 50 and 2048 at 200; more than half are at or below only from 200.
    Image halves =
        imaging_test::generated(64, 64, 1, [](int x, int, int) { return x < 32 ? 50 : 200; });
    EXPECT_EQ(band_stats(halves).median, std::vector<int>{200});
    // One pixel more on the dark side tips it.
    Image tipped = imaging_test::generated(
        64, 64, 1, [](int x, int y, int) { return x < 32 || (x == 32 && y == 0) ? 50 : 200; });
    BandStats s = band_stats(tipped);
    EXPECT_EQ(s.median, std::vector<int>{50});
    EXPECT_EQ(s.minimum, std::vector<int>{50});
    EXPECT_EQ(s.maximum, std::vector<int>{200});
}

}  // namespace
