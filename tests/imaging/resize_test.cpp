/*
 * Checks resizing, box resampling, cropping, thumbnails and scaling to fit a box. Sizes are
 * compared with fixed expectations, and pixels with patterns whose result is known in advance,
 * such as ramps, stripes and flat colours, or with a slow reference. The reference is built in
 * three steps: kernel gives a filter's weight at a distance, axis_weights turns that into
 * normalised weights for each output position, and reference_resize applies them across and then
 * down. One test changes the number of workers and sets it to one again, so that later tests do
 * not depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

using namespace imaging;

namespace {

// Nearest takes part in the checks of size, flatness and symmetry, but tests that expect averaging
// leave it out, since it copies single pixels.
const Filter ALL_FILTERS[] = {Filter::Nearest, Filter::Bilinear, Filter::Bicubic, Filter::Lanczos};

// A photo-like pattern, so that resamplers do real work.
Image textured(int width, int height) {
    return imaging_test::generated(width, height, 3, [](int x, int y, int b) {
        // The wrap from 255 to 0 makes hard edges, where bicubic and Lanczos overshoot, and the
        // product term keeps the pattern from being a plain diagonal ramp.
        return (x * 37 + y * 11 + b * 71 + (x * y) % 13) % 256;
    });
}

TEST(Resize, OutputIsExactlyTheRequestedSize) {
    struct Case {
        int w, h, tw, th;
    };
    const Case cases[] = {
        {881, 880, 440, 440},   {883, 880, 442, 440}, {1000, 500, 880, 440}, {3, 2, 660, 440},
        {440, 440, 440, 440},   {1, 1, 7, 3},         {999, 7, 333, 2},      {7, 999, 3, 997},
        {4032, 3024, 587, 440}, {2000, 30, 80, 80},   {30, 2000, 80, 80},    {1001, 1001, 13, 1000},
        {5000, 13, 3, 1},
    };
    for (const Case& c : cases) {
        Image source = textured(c.w, c.h);
        for (Filter f : ALL_FILTERS) {
            SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th
                                              << " filter " << int(f));
            Image out = resize(source, c.tw, c.th, f);
            EXPECT_EQ(out.width(), c.tw);
            EXPECT_EQ(out.height(), c.th);
            EXPECT_EQ(out.bands(), 3);
            // The buffer has to hold all the rows that the size fields promise, so this also makes
            // the pixels be produced.
            EXPECT_EQ(pixels(out).size(), std::size_t(c.tw) * c.th * 3);
        }
    }
}

// The resampling definition, directly and in doubles: output pixel i of an axis is centred
// on source position (i + 0.5) × scale, the kernel is widened by the scale when shrinking,
// and taps beyond the edge are dropped and the rest renormalised.
double kernel(Filter f, double x) {
    x = std::abs(x);
    switch (f) {
        case Filter::Bilinear:
            return x < 1 ? 1 - x : 0;
        case Filter::Bicubic:
            // The two pieces join at 0 for x = 1, and the outer one goes below zero: at x = 1.5 it
            // gives -0.0625. Such negative weights are why results can leave the range 0 to 255.
            return x < 1   ? (1.5 * x - 2.5) * x * x + 1
                   : x < 2 ? ((-0.5 * x + 2.5) * x - 4) * x + 2
                           : 0;
        // Lanczos lands here, and so would Nearest, for which these weights are wrong; the
        // reference must not be called with it.
        default: {
            auto sinc = [](double v) {
                // The quotient would be 0 / 0 at the centre, so its limit of 1 is returned there.
                return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
            };
            return x < 3 ? sinc(x) * sinc(x / 3) : 0;
        }
    }
}

std::vector<std::vector<double>> axis_weights(int in, int out, Filter f) {
    // Shrinking 301 to 37 gives a scale and stretch of about 8.14, so the kernel covers all the
    // source pixels it replaces. Enlarging 50 to 123 gives a scale of about 0.41, but the stretch
    // stays at 1, since a narrower kernel could miss the pixels between which it should
    // interpolate.
    const double scale = double(in) / out, stretch = std::max(scale, 1.0);
    const double support = (f == Filter::Bilinear ? 1 : f == Filter::Bicubic ? 2 : 3) * stretch;
    std::vector<std::vector<double>> all(out, std::vector<double>(in, 0.0));
    for (int i = 0; i < out; ++i) {
        // Source pixel x has its centre at x + 0.5. Enlarging 8 to 16 puts output 1 at 0.75, which
        // is 0.25 from pixel 0 and 0.75 from pixel 1, so bilinear weights them 0.75 and 0.25.
        const double centre = (i + 0.5) * scale;
        double sum = 0;
        for (int x = 0; x < in; ++x)
            if (x + 0.5 > centre - support && x + 0.5 < centre + support)
                sum += all[i][x] = kernel(f, (x + 0.5 - centre) / stretch);
        // At the border some taps are missing. Output 15 of the same enlargement finds only pixel
        // 7, with weight 0.75; dividing by the sum makes that 1, where the border would otherwise
        // come out a quarter darker.
        for (double& w : all[i]) w /= sum;
    }
    return all;
}

std::vector<double> reference_resize(const std::vector<std::uint8_t>& src, int w, int h, int bands,
                                     int tw, int th, Filter f) {
    const auto across = axis_weights(w, tw, f), down = axis_weights(h, th, f);
    // The first pass leaves h rows of the target width, kept as unrounded doubles so that only the
    // final comparison meets rounding.
    std::vector<double> rows(std::size_t(h) * tw * bands, 0.0), out(std::size_t(th) * tw * bands);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < tw; ++i)
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < bands; ++b)
                    rows[(std::size_t(y) * tw + i) * bands + b] +=
                        across[i][x] * src[(std::size_t(y) * w + x) * bands + b];
    // The vertical weights are the same for all columns and bands, so k runs over a whole row of
    // samples without telling them apart.
    for (int j = 0; j < th; ++j)
        for (std::size_t k = 0; k < std::size_t(tw) * bands; ++k) {
            double v = 0;
            for (int y = 0; y < h; ++y) v += down[j][y] * rows[std::size_t(y) * tw * bands + k];
            out[std::size_t(j) * tw * bands + k] = v;
        }
    return out;
}

TEST(Resize, MatchesTheFilterDefinition) {
    // Shrinking by small and large factors, enlarging, one axis kept, every band count, and
    // rows whose length is no multiple of the vector blocks; tall enough to span several strips.
    struct Case {
        int w, h, bands, tw, th;
    };
    const Case cases[] = {
        {301, 203, 3, 37, 23}, {97, 61, 1, 96, 60}, {50, 41, 4, 123, 77},  {129, 90, 2, 129, 45},
        {640, 48, 3, 31, 48},  {17, 300, 3, 5, 71}, {1000, 20, 1, 333, 7}, {7, 5, 3, 19, 40},
    };
    for (const Case& c : cases) {
        Image source = imaging_test::generated(c.w, c.h, c.bands, [](int x, int y, int b) {
            return (x * 37 + y * 11 + b * 71 + (x * y) % 13) % 256;
        });
        const std::vector<std::uint8_t> src = pixels(source);
        for (Filter f : {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos}) {
            SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.bands << " -> "
                                              << c.tw << "x" << c.th << " filter " << int(f));
            const std::vector<double> expected =
                reference_resize(src, c.w, c.h, c.bands, c.tw, c.th, f);
            const std::vector<std::uint8_t> got = pixels(resize(source, c.tw, c.th, f));
            ASSERT_EQ(got.size(), expected.size());
            double worst = 0;
            // Overshoot is clamped here because the bytes under test cannot hold it. Rounding to a
            // byte accounts for 0.5 of the permitted difference, which leaves only 0.01 for
            // inexact arithmetic.
            for (std::size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::abs(got[i] - std::clamp(expected[i], 0.0, 255.0)));
            EXPECT_LT(worst, 0.51);
        }
    }
}

TEST(Resize, WorkersSplitTheWorkWithoutChangingAPixel) {
    // Each worker computes strips of its own from a view of the source of its own; any strip
    // that read another's rows or buffers would differ from the one-worker result.
    Image photo = imaging_test::generated(1201, 907, 3, [](int x, int y, int b) {
        return (x * 37 + y * 11 + b * 71 + (x * y) % 13) % 256;
    });
    Image grey = imaging_test::generated(997, 1003, 1,
                                         [](int x, int y, int) { return (x * x + 3 * y) % 251; });
    // Calling pixels inside the lambda makes the computing happen under the worker count set just
    // before it. The mix covers shrinking, enlarging, a crop of a resized image, a fractional box
    // and a thumbnail.
    auto run = [&] {
        std::vector<std::vector<std::uint8_t>> out;
        out.push_back(pixels(resize(photo, 173, 131, Filter::Bilinear)));
        out.push_back(pixels(resize(grey, 2011, 1999, Filter::Lanczos)));
        out.push_back(pixels(crop(resize(photo, 700, 529, Filter::Bicubic), {100, 40, 484, 424})));
        out.push_back(
            pixels(resample_box(grey, 10.25, 3.5, 900.75, 1001, 384, 384, Filter::Bilinear)));
        out.push_back(pixels(thumbnail(photo, 100, 100)));
        return out;
    };
    set_worker_threads(1);
    const auto alone = run();
    set_worker_threads(4);
    const auto shared = run();
    // The count goes back to one before the comparison, so later tests start from the same setting
    // even if this one reports a difference.
    set_worker_threads(1);
    EXPECT_EQ(shared, alone);
}

TEST(Resize, LargeDownscalesKeepTheSize) {
    // Shrink factors beyond what one kernel pass of libvips accepts.
    Image big = Image::solid(7000, 5000, {48, 112, 152});
    Image out = resize(big, 616, 440, Filter::Bilinear);
    EXPECT_EQ(out.width(), 616);
    EXPECT_EQ(out.height(), 440);
    Image wide =
        imaging_test::generated(40000, 2, 1, [](int x, int, int) { return x % 2 ? 255 : 0; });
    for (Filter f : ALL_FILTERS) {
        Image tiny = resize(wide, 3, 1, f);
        ASSERT_EQ(tiny.width(), 3);
        // Nearest returns one stripe's own value, 0 or 255, so there is no mean to check. The
        // other filters blend thousands of stripes into about 127.5.
        if (f == Filter::Nearest) continue;
        for (std::uint8_t v : pixels(tiny)) EXPECT_NEAR(v, 128, 3);
    }
}

TEST(Resize, UniformStaysExactlyUniform) {
    Image flat = Image::solid(97, 61, {48, 112, 152});
    Image big = in_memory(Image::solid(7000, 5000, {48, 112, 152}));
    // Some targets shrink one axis and enlarge the other: {300, 20} widens 97 and flattens 61, and
    // {48, 183} does the reverse.
    const Size targets[] = {{440, 440}, {13, 7}, {96, 60}, {300, 20}, {1, 1}, {48, 183}, {24, 11}};
    for (Filter f : ALL_FILTERS) {
        // No tolerance is given: the weights of an output pixel must add up to one even after any
        // rounding, or a flat area would drift by a level.
        std::vector<std::uint8_t> px = pixels(resize(big, 616, 440, f));
        for (std::size_t i = 0; i < px.size(); i += 3)
            ASSERT_TRUE(px[i] == 48 && px[i + 1] == 112 && px[i + 2] == 152) << int(f);
        for (Size s : targets) {
            SCOPED_TRACE(::testing::Message()
                         << s.width << "x" << s.height << " filter " << int(f));
            std::vector<std::uint8_t> px = pixels(resize(flat, s.width, s.height, f));
            for (std::size_t i = 0; i < px.size(); i += 3) {
                ASSERT_EQ(px[i], 48);
                ASSERT_EQ(px[i + 1], 112);
                ASSERT_EQ(px[i + 2], 152);
            }
        }
    }
}

TEST(Resize, PixelCentresStayAligned) {
    // Left half black, right half white: after scaling, the edge stays in the middle and the
    // row is symmetric (dark at x matches light at the mirrored x).
    struct Case {
        int w, tw;
    };
    // All widths are even, so the edge falls between two pixels both before and after scaling.
    const Case cases[] = {{100, 50}, {100, 20}, {64, 48}, {10, 40}, {8, 4}, {6, 600}};
    for (const Case& c : cases) {
        Image edge = imaging_test::generated(
            c.w, 3, 1, [&](int x, int, int) { return x < c.w / 2 ? 0 : 255; });
        for (Filter f : ALL_FILTERS) {
            SCOPED_TRACE(::testing::Message() << c.w << " -> " << c.tw << " filter " << int(f));
            Image out = resize(edge, c.tw, 3, f);
            std::vector<std::uint8_t> px = pixels(out);
            for (int x = 0; x < c.tw; ++x) {
                int mirrored = imaging_test::at(px, out, c.tw - 1 - x, 1);
                // A shift of the sampling grid by a fraction of a pixel would brighten or darken
                // both sides alike and move the sum away from 255. The tolerance of 1 covers the
                // rounding of the two values.
                EXPECT_NEAR(imaging_test::at(px, out, x, 1) + mirrored, 255, 1) << "x " << x;
            }
            // Swapping black and white would keep the sums at 255, so the two middle pixels settle
            // which side is dark.
            EXPECT_LT(imaging_test::at(px, out, c.tw / 2 - 1, 1), 128);
            EXPECT_GT(imaging_test::at(px, out, c.tw / 2, 1), 127);
        }
    }
}

TEST(Resize, ShrinkingAveragesInsteadOfSkipping) {
    // One-pixel stripes shrunk four times: an antialiasing filter sees grey, a point
    // sampler would see one colour of the stripes.
    Image stripes =
        imaging_test::generated(400, 40, 1, [](int x, int, int) { return x % 2 ? 255 : 0; });
    for (Filter f : {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos}) {
        Image out = resize(stripes, 100, 10, f);
        std::vector<std::uint8_t> px = pixels(out);
        // Lanczos reaches 3 × 4 = 12 source pixels to each side, which is three output pixels, so
        // results near the ends rest on a cut-off kernel; the two outermost columns on each side
        // are left out.
        for (int x = 2; x < 98; ++x) EXPECT_NEAR(imaging_test::at(px, out, x, 5), 128, 8) << int(f);
    }
}

TEST(Resize, EnlargingInterpolates) {
    // A ramp doubled with the bilinear filter: output i samples (i + 0.5) / 2 − 0.5.
    Image ramp = imaging_test::generated(8, 1, 1, [](int x, int, int) { return x * 20; });
    std::vector<std::uint8_t> px = pixels(resize(ramp, 16, 1, Filter::Bilinear));
    // Output 1 samples position 0.25 and gives 5. For the two ends the formula would give -5 and
    // 145, beyond the ramp, so they are checked separately and must hold the border values 0 and
    // 140.
    for (int i = 1; i < 15; ++i) EXPECT_NEAR(px[i], ((i + 0.5) / 2 - 0.5) * 20, 1) << i;
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[15], 140);
    std::vector<std::uint8_t> nearest = pixels(resize(ramp, 16, 1, Filter::Nearest));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(nearest[i], i / 2 * 20) << i;
    std::vector<std::uint8_t> halved = pixels(resize(ramp, 4, 1, Filter::Nearest));
    // Output i is centred at 2i + 1, exactly between two source pixels, and the right-hand one is
    // expected: output 0 takes pixel 1, which is 20.
    EXPECT_EQ(halved, (std::vector<std::uint8_t>{20, 60, 100, 140}));
}

TEST(ResampleBox, FractionalBoxOfATallImage) {
    // 100 × 4000 scaled by 440 / 100 would be 440 × 17600; only the middle window is wanted.
    Image tall =
        imaging_test::generated(100, 4000, 3, [](int x, int y, int) { return (x + y / 16) % 256; });
    // The window starts at x = 28 and y = 8608 in the enlarged picture; dividing by the scale of
    // 4.4 puts the box's left edge at 6.36 and its top at 1956.36 in the source.
    int nw = 440, nh = 17600, x = (nw - 384) / 2, y = (nh - 384) / 2;
    double l = x * 100.0 / nw, t = y * 4000.0 / nh, r = (x + 384) * 100.0 / nw,
           b = (y + 384) * 4000.0 / nh;
    EXPECT_NEAR(l, 6.36, 0.01);
    Image window = resample_box(tall, l, t, r, b, 384, 384, Filter::Bilinear);
    EXPECT_EQ(window.width(), 384);
    EXPECT_EQ(window.height(), 384);
    // The same window cut from the full resize, which is small enough to build here.
    Image full = resize(tall, nw, nh, Filter::Bilinear);
    std::vector<std::uint8_t> expected = pixels(crop(full, {x, y, x + 384, y + 384}));
    std::vector<std::uint8_t> got = pixels(window);
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, 2);
}

TEST(ResampleBox, FractionalEdgesShiftTheSamples) {
    // Value x at pixel x; pixel x spans [x, x + 1), so position p reads p − 0.5.
    Image ramp = imaging_test::generated(256, 2, 1, [](int x, int, int) { return x; });
    for (Filter f : {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos}) {
        std::vector<std::uint8_t> px = pixels(resample_box(ramp, 10.5, 0, 20.5, 2, 10, 2, f));
        // Output i is centred at 11 + i and so reads 10.5 + i, halfway between two bytes. Either
        // neighbour is acceptable, hence the 0.51.
        for (int i = 0; i < 10; ++i) EXPECT_NEAR(px[i], 10.5 + i, 0.51) << int(f);
        std::vector<std::uint8_t> shrunk = pixels(resample_box(ramp, 64, 0, 192, 2, 32, 2, f));
        // Each output covers four source pixels and is centred at 64 + 4i + 2, which reads half a
        // level less. The first and last are left out because their kernels reach past the box.
        for (int i = 1; i < 31; ++i) EXPECT_NEAR(shrunk[i], 64 + 4 * i + 1.5, 1) << int(f);
    }
}

TEST(ResampleBox, BoxMustLieInsideTheImage) {
    Image image = textured(20, 10);
    EXPECT_EQ(resample_box(image, 0, 0, 20, 10, 5, 5, Filter::Bilinear).width(), 5);
    // In turn: left of the image, past its right edge, no width, reversed, and NaN. NaN compares
    // false with everything, so the box has to be tested by conditions that must hold, not by ones
    // that must not.
    const double boxes[][4] = {
        {-1, 0, 10, 10}, {0, 0, 21, 10}, {5, 5, 5, 8}, {6, 0, 5, 10}, {0, 0, 20, NAN}};
    for (const auto& b : boxes)
        EXPECT_THROW(resample_box(image, b[0], b[1], b[2], b[3], 5, 5, Filter::Bilinear),
                     host::ValueError);
    EXPECT_THROW(resample_box(image, 0, 0, 10, 10, 0, 5, Filter::Bilinear), host::ValueError);
}

TEST(Crop, CutsTheBoxAndRefusesBadOnes) {
    // Each value spells out its own position, row first, so 32 is row 3, column 2. The last pixel
    // of the piece is 64, row 6, column 4: right and bottom lie outside a crop, whereas
    // draw_rectangle counts the same fields of a PixelBox as part of the outline.
    Image image = imaging_test::generated(10, 8, 1, [](int x, int y, int) { return y * 10 + x; });
    Image piece = crop(image, {2, 3, 5, 7});
    EXPECT_EQ(piece.width(), 3);
    EXPECT_EQ(piece.height(), 4);
    std::vector<std::uint8_t> px = pixels(piece);
    EXPECT_EQ(px.front(), 32);
    EXPECT_EQ(px.back(), 64);
    const PixelBox bad[] = {{3, 3, 3, 5},  {4, 2, 2, 5},  {-1, 0, 4, 4},
                            {0, -1, 4, 4}, {5, 5, 11, 8}, {0, 0, 10, 9}};
    for (const PixelBox& b : bad) EXPECT_THROW(crop(image, b), host::ValueError) << b;
    EXPECT_EQ(pixels(crop(image, {0, 0, 10, 8})), pixels(image));
}

TEST(Thumbnail, FitsInsideAndNeverEnlarges) {
    struct Case {
        int w, h, tw, th;
    };
    // The short side comes to exactly 202.5 in both of the first two cases, yet 203 is expected as
    // a height and 202 as a width, so always rounding halves the same way would fail one of them.
    // A height of 1 scaled from 5000 to 360 would come to 0.07 and is held at 1.
    const Case cases[] = {
        {1920, 1080, 360, 203}, {1080, 1920, 202, 360}, {7000, 5000, 360, 257}, {100, 4000, 9, 360},
        {300, 200, 300, 200},   {360, 360, 360, 360},   {144, 1000, 52, 360},   {5000, 1, 360, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        Image out = thumbnail(textured(c.w, c.h), 360, 360);
        EXPECT_EQ(out.width(), c.tw);
        EXPECT_EQ(out.height(), c.th);
    }
    std::vector<std::uint8_t> flat =
        pixels(thumbnail(Image::solid(3000, 2000, {9, 99, 199}), 360, 360));
    for (std::size_t i = 0; i < flat.size(); i += 3) ASSERT_EQ(flat[i + 1], 99);
}

TEST(Thumbnail, LargeShrinksStayCloseToTheExactFilterUpToTheEdges) {
    // Widths and heights that no whole shrink factor divides, on a light ramp: a block cut off
    // by the edge and averaged over the pixels it does not hold would darken the last column
    // or row by many levels.
    const Size sizes[] = {{7001, 5003}, {4033, 3023}, {2000, 150}, {150, 2000}, {1447, 1447}};
    for (Size s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
        Image ramp = imaging_test::generated(s.width, s.height, 3, [&](int x, int y, int b) {
            // Red and green run from 150 to just under 250 and blue stays at 200. Since no value
            // is near zero, pixels wrongly counted as black would pull an average down visibly.
            return 150 + (b == 0 ? 100 * x / s.width : b == 1 ? 100 * y / s.height : 50);
        });
        Image small = thumbnail(ramp, 360, 360);
        const std::vector<std::uint8_t> got = pixels(small);
        // The thumbnail's own size is passed on, so the two results match pixel for pixel however
        // the thumbnail rounded its sides.
        const std::vector<std::uint8_t> exact =
            pixels(resize(ramp, small.width(), small.height(), Filter::Bilinear));
        ASSERT_EQ(got.size(), exact.size());
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - exact[i]));
        EXPECT_LE(worst, 1);
    }
}

TEST(Contain, ScalesUpOrDownToFit) {
    struct Case {
        int w, h, bw, bh, tw, th;
    };
    // The tighter side decides: 1000 × 1000 into 300 × 200 scales by 0.2. Unlike a thumbnail, a
    // small picture grows, 100 × 50 becoming 400 × 200, and a side that would come to 0.5 still
    // gets one pixel.
    const Case cases[] = {
        {100, 50, 400, 400, 400, 200}, {1000, 1000, 300, 200, 200, 200},
        {40, 30, 800, 600, 800, 600},  {3000, 1000, 600, 600, 600, 200},
        {1, 1000, 500, 500, 1, 500},
    };
    for (const Case& c : cases) {
        Image out = contain(textured(c.w, c.h), c.bw, c.bh, Filter::Lanczos);
        EXPECT_EQ(out.width(), c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(out.height(), c.th) << c.w << "x" << c.h;
    }
}

}  // namespace
