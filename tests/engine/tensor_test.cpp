/*
 * Checks how an image of any size becomes a 1 × 3 × 384 × 384 float tensor. The geometry tests
 * compare tensor_geometry's scaled size, window and optional source box with worked numbers, at
 * both sides of its limits. The preprocess tests then compare whole tensors with values that
 * normalised and the imaging functions give by a separate route, mostly bit for bit. The tests
 * share no state, and each builds or opens its own images.
 */
#include <gtest/gtest.h>

#include "engine/test_images.h"
#include "host/errors.h"
#include "norvane_app/engine/engine.h"

namespace {

using namespace engine;
using engine_test::Canvas;

// Values in one channel. The tensor is planar: channel 0 complete, then 1, then 2, so channel c
// begins at c * PLANE.
constexpr std::size_t PLANE = 384 * 384;

// The result is compared for exact equality, so the type and the order of steps matter: all in
// float, first scale, then subtract, then divide. Working in double could change the last bit. For
// 255 in channel 0 it is (1 - 0.485) / 0.229, about 2.249.
float normalised(int value, int channel) {
    const float mean[] = {0.485f, 0.456f, 0.406f}, std[] = {0.229f, 0.224f, 0.225f};
    return (static_cast<float>(value) / 255.0f - mean[channel]) / std[channel];
}

// Rows lie one after another within a plane: channel 1, row 0, column 383 is value 147456 + 383 =
// 147839.
float at(const Tensor& t, int channel, int row, int col) {
    return t.values[channel * PLANE + std::size_t(row) * 384 + col];
}

// The failure recorded here is not fatal, so a caller's loop goes on to its other sizes. An
// exception of another type is not caught and fails the test.
void expect_refused(Size size) {
    try {
        tensor_geometry(size);
        ADD_FAILURE() << size.width << " x " << size.height << " accepted";
    } catch (const host::ValueError& error) {
        EXPECT_STREQ(error.what(), "Empty image or above 35 megapixels");
    }
}

// The scale is 440 over the shorter side, and half of what exceeds 384 lies before the window. For
// 1000 × 500 that is 880 × 440, with left (880 - 384) / 2 = 248 and top (440 - 384) / 2 = 28.
TEST(TensorGeometry, ScalesTheShorterSideTo440AndCentresTheWindow) {
    struct Case {
        Size image;
        std::int64_t scaled_width, scaled_height, left, top;
    };
    const Case cases[] = {
        {{440, 440}, 440, 440, 28, 28},
        {{1000, 500}, 880, 440, 248, 28},
        {{3, 2}, 660, 440, 138, 28},
        {{881, 880}, 440, 440, 28, 28},  // 440.5 rounds to even
        {{883, 880}, 442, 440, 29, 28},  // 441.5 rounds to even
        {{880, 883}, 440, 442, 28, 29},
        {{7000, 5000}, 616, 440, 116, 28},
        {{440, 16384}, 440, 16384, 28, 8000},  // exactly at the limit: the ordinary path
        {{16384, 440}, 16384, 440, 8000, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width << " x " << c.image.height);
        const TensorGeometry g = tensor_geometry(c.image);
        EXPECT_EQ(g.scaled_width, c.scaled_width);
        EXPECT_EQ(g.scaled_height, c.scaled_height);
        EXPECT_EQ(g.window_left, c.left);
        EXPECT_EQ(g.window_top, c.top);
        // No source box means that the whole image is scaled and the window cut from it.
        EXPECT_FALSE(g.source_box);
    }
}

// Once a scaled side passes 16384, the window is expressed in source pixels: each edge times
// source over scaled size. For 100 × 4000 the top edge 8608 becomes 8608 × 4000 / 17600, about
// 1956.4.
TEST(TensorGeometry, VeryLongImagesResampleOnlyTheWindowsSourceBox) {
    struct Case {
        Size image;
        // 64 bits are needed: the 35000000 × 1 image scales to a width of 15,400,000,000.
        std::int64_t scaled_width, scaled_height, left, top;
        std::array<double, 4> source_box;
    };
    const Case cases[] = {
        {{100, 4000},
         440,
         17600,
         28,
         8608,
         {28.0 * 100 / 440, 8608.0 * 4000 / 17600, 412.0 * 100 / 440, 8992.0 * 4000 / 17600}},
        {{16385, 440}, 16385, 440, 8000, 28, {8000, 28, 8384, 412}},
        {{35000000, 1},
         15400000000,
         440,
         7699999808,
         28,
         {7699999808.0 / 440, 28.0 / 440, 7700000192.0 / 440, 412.0 / 440}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width << " x " << c.image.height);
        const TensorGeometry g = tensor_geometry(c.image);
        EXPECT_EQ(g.scaled_width, c.scaled_width);
        EXPECT_EQ(g.scaled_height, c.scaled_height);
        EXPECT_EQ(g.window_left, c.left);
        EXPECT_EQ(g.window_top, c.top);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(g.source_box);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ((*g.source_box)[i], c.source_box[i]) << i;
    }
    // A number worked by hand, 2800 / 440, guards against a mistake shared by the table's formulas
    // and the code.
    EXPECT_NEAR((*tensor_geometry({100, 4000}).source_box)[0], 6.36, 0.01);
}

TEST(TensorGeometry, PixelLimit) {
    EXPECT_NO_THROW(tensor_geometry({7000, 5000}));  // exactly 35,000,000
    EXPECT_NO_THROW(tensor_geometry({35000000, 1}));
    // The limit is on the product, whichever side is long: 7001 × 5000 is 35,005,000, and 35000001
    // × 1 is over by a single pixel. One zero side is enough to be refused.
    for (Size refused : {Size{7001, 5000}, Size{5000, 7001}, Size{0, 10}, Size{10, 0}, Size{0, 0},
                         Size{35000001, 1}, Size{70000, 70000}})
        expect_refused(refused);
}

TEST(Preprocess, RefusesEmptyAndTooLargeImagesWithTheOneText) {
    struct Case {
        const char* name;
        imaging::Image image;
    };
    // The large ones are lazy: refused on their size, their pixels are never made.
    const Case cases[] = {
        {"empty", imaging::Image()},
        {"one pixel too wide", imaging::Image::solid(7001, 5000, {1, 2, 3})},
        {"one pixel too tall", imaging::Image::solid(5000, 7001, {1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            preprocess(c.image);
            ADD_FAILURE() << "accepted";
        } catch (const host::ValueError& error) {
            EXPECT_STREQ(error.what(), "Empty image or above 35 megapixels");
        }
    }
}

// The sizes take each route: enlarged, reduced, at the pixel limit, and through a source box.
// Resampling a uniform colour must give that colour back, so exact equality is fair and any
// rounding drift shows.
TEST(Preprocess, UniformColourNormalisedInFloat32Everywhere) {
    for (Size size : {Size{384, 384}, Size{1000, 500}, Size{7000, 5000}, Size{100, 4000}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const Tensor t = preprocess(imaging::Image::solid(size.width, size.height, {48, 112, 152}));
        ASSERT_EQ(t.values.size(), 3 * PLANE);
        const float expected[] = {normalised(48, 0), normalised(112, 1), normalised(152, 2)};
        for (int c = 0; c < 3; ++c)
            for (std::size_t i = 0; i < PLANE; ++i)
                ASSERT_EQ(t.values[c * PLANE + i], expected[c]) << "channel " << c << " at " << i;
    }
    EXPECT_EQ(Tensor::shape, (std::array<std::int64_t, 4>{1, 3, 384, 384}));
}

TEST(Preprocess, ChannelsRowsAndColumnsInTheirPlaces) {
    // 440 × 440 is not rescaled, so the window is exactly pixels 28..411 of each axis.
    Canvas canvas(440, 440, {0, 0, 0});
    // The colours meet at pixel 220, which is window index 192, so the corners read below lie far
    // from any border.
    canvas
        .fill({0, 0, 220, 220}, {255, 0, 0})     // top-left red
        .fill({220, 0, 440, 220}, {0, 255, 0})   // top-right green
        .fill({0, 220, 440, 440}, {0, 0, 255});  // bottom blue
    const Tensor t = preprocess(canvas.image());
    EXPECT_EQ(at(t, 0, 0, 0), normalised(255, 0));
    EXPECT_EQ(at(t, 1, 0, 0), normalised(0, 1));
    // With rows and columns swapped, this would read the blue bottom-left corner and find no
    // green.
    EXPECT_EQ(at(t, 1, 0, 383), normalised(255, 1));
    EXPECT_EQ(at(t, 0, 0, 383), normalised(0, 0));
    EXPECT_EQ(at(t, 2, 383, 0), normalised(255, 2));
    EXPECT_EQ(at(t, 2, 383, 383), normalised(255, 2));
    EXPECT_EQ(at(t, 2, 0, 0), normalised(0, 2));
}

TEST(Preprocess, ScaledWindowAndSourceBoxAreTheOnesResampled) {
    // Gradients along both axes: any other window or box gives other values.
    auto gradient = [](int width, int height) {
        std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Three interleaved bytes per pixel. Red depends on x alone and green on y alone,
                // so a shift along either axis shows in its own channel.
                std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
                p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
                p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
                p[2] = static_cast<std::uint8_t>((x + y) % 256);
            }
        return imaging::Image::from_pixels(rgb.data(), width, height, 3);
    };
    // Moves interleaved byte 3 * i + c to planar place c * PLANE + i. It does no geometry, so the
    // 384 × 384 image passed in must already be the right window.
    auto tensor_of = [](const imaging::Image& window) {
        const std::vector<std::uint8_t> rgb = imaging::pixels(window);
        std::vector<float> values(3 * PLANE);
        for (std::size_t i = 0; i < PLANE; ++i)
            for (int c = 0; c < 3; ++c) values[c * PLANE + i] = normalised(rgb[3 * i + c], c);
        return values;
    };
    // The ordinary route: scale everything, then crop. The crop's far edges are 248 + 384 = 632
    // and 28 + 384 = 412.
    const imaging::Image wide = gradient(1000, 500);
    EXPECT_EQ(preprocess(wide).values,
              tensor_of(imaging::crop(imaging::resize(wide, 880, 440, imaging::Filter::Bilinear),
                                      {248, 28, 632, 412})));
    // The long route: sampled straight from a fractional box, without making the 440 × 17600
    // image.
    const imaging::Image tall = gradient(100, 4000);
    EXPECT_EQ(preprocess(tall).values,
              tensor_of(imaging::resample_box(tall, 28.0 * 100 / 440, 8608.0 * 4000 / 17600,
                                              412.0 * 100 / 440, 8992.0 * 4000 / 17600, 384, 384,
                                              imaging::Filter::Bilinear)));
}

TEST(Preprocess, TurnsByExifOrientationBeforeMeasuring) {
    // Stored 64 × 32, dark left half, with orientation 6: upright it is 32 × 64, dark on top.
    const imaging::Image stored =
        imaging::Image::open(engine_test::test_data() / "dark_left_stored_turned_90.jpg");
    // Opening leaves the pixels as stored; a width of 32 would mean that they had been turned
    // before preprocess saw them.
    ASSERT_EQ(stored.width(), 64);
    const Tensor t = preprocess(stored);
    // JPEG is lossy, so the values are only near. A tolerance of 0.2 is about 11 grey levels: 0.2
    // × 0.229 × 255.
    const float dark = normalised(0, 0), light = normalised(255, 0), tolerance = 0.2f;
    EXPECT_NEAR(at(t, 0, 0, 0), dark, tolerance);
    EXPECT_NEAR(at(t, 0, 0, 383), dark, tolerance);
    EXPECT_NEAR(at(t, 0, 383, 0), light, tolerance);
    EXPECT_NEAR(at(t, 0, 383, 383), light, tolerance);
    // Turning the image beforehand must change nothing, so the orientation is applied once and not
    // twice.
    EXPECT_EQ(t.values, preprocess(imaging::exif_transpose(stored)).values);
}

TEST(Preprocess, AnyModeBecomesRgb) {
    const std::uint8_t grey[] = {48, 48, 48, 48};
    const Tensor from_grey = preprocess(imaging::Image::from_pixels(grey, 2, 2, 1));
    // The front value belongs to channel 0 and the back one to channel 2: the same grey,
    // normalised with different constants.
    EXPECT_EQ(from_grey.values.front(), normalised(48, 0));
    EXPECT_EQ(from_grey.values.back(), normalised(48, 2));
    // Alpha varies while the colour does not, so blending by alpha would move the result away from
    // 152.
    const std::uint8_t rgba[] = {48, 112, 152, 0,   48, 112, 152, 7,
                                 48, 112, 152, 255, 48, 112, 152, 9};
    const Tensor from_rgba = preprocess(imaging::Image::from_pixels(rgba, 2, 2, 4));
    EXPECT_EQ(from_rgba.values.back(), normalised(152, 2));
}

}  // namespace
