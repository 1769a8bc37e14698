/*
 * Checks how images are turned upright, converted between colour modes, inverted and held in
 * memory. Most inputs are computed from a formula over x, y and band, so the expected pixel values
 * can be worked out by hand; some go through a file first, to cover what the decoder delivers.
 * Files live in a temporary directory owned by each test. Exact values are compared where the path
 * is lossless, and limits with a margin where a JPEG is compared with its ideal colours.
 */
#include <gtest/gtest.h>

#include <functional>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

using namespace imaging;
using imaging_test::TempDir;
using vips::VImage;

namespace {

// A 40 × 20 JPEG, white with a black block in its top-left corner, stored with the given
// EXIF orientation.
std::filesystem::path oriented_jpeg(const TempDir& dir, int orientation) {
    Image base = imaging_test::generated(
        40, 20, 3, [](int x, int y, int) { return x < 10 && y < 8 ? 0 : 255; });
    // The tag is set on a copy, which has metadata of its own, so the image held by base stays
    // untagged.
    VImage tagged = base.vips().copy();
    tagged.set(VIPS_META_ORIENTATION, orientation);
    auto path = dir / ("orientation" + std::to_string(orientation) + ".jpg");
    imaging_test::save(tagged, path, VImage::option()->set("Q", 95));
    return path;
}

// Mean of band 0 over a quarter of the image: 0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right.
double quarter_mean(const Image& image, int quarter) {
    std::vector<std::uint8_t> px = pixels(image);
    int w = image.width() / 2, h = image.height() / 2;
    int x0 = quarter % 2 * w, y0 = quarter / 2 * h;
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) sum += imaging_test::at(px, image, x, y);
    return sum / (w * h);
}

TEST(ExifTranspose, QuarterTurnSwapsTheSizeButNotTheStoredOne) {
    TempDir dir;
    auto path = oriented_jpeg(dir, 6);  // shown turned 90° clockwise
    EXPECT_EQ(stored_size(path), (Size{40, 20}));
    Image opened = Image::open(path);
    // Opening does not apply the orientation: the width is still the stored 40, and the turn is
    // left to exif_transpose.
    EXPECT_EQ(opened.width(), 40);
    Image upright = exif_transpose(opened);
    EXPECT_EQ(upright.width(), 20);
    EXPECT_EQ(upright.height(), 40);
    // The block that was top-left is top-right after a clockwise turn.
    EXPECT_LT(quarter_mean(upright, 1), 200);
    // The 10 × 8 block now stands 8 wide and 10 high. It fills 80 of the 200 pixels of the
    // top-right quarter, whose mean is therefore near 153, while the top-left one stays near 255.
    // The limits 200 and 240 leave room for JPEG loss.
    EXPECT_GT(quarter_mean(upright, 0), 240);
    // The turn is done once: the result carries no orientation to apply again.
    EXPECT_EQ(exif_transpose(upright).width(), 20);
}

TEST(ExifTranspose, EveryOrientationComesOutUpright) {
    const int w = 4, h = 3;
    // With x below 10, 10 * y + x is different for each pixel, so a value tells where it was
    // stored. The unequal sides make a missing swap of width and height show.
    Image stored = imaging_test::generated(w, h, 1, [](int x, int y, int) { return 10 * y + x; });
    std::vector<std::uint8_t> src = pixels(stored);
    auto value = [&](int x, int y) { return int(src[y * w + x]); };
    struct Case {
        int orientation;
        bool swapped;
        std::function<int(int, int)> upright;  // the stored pixel shown at (x, y)
    };
    // Each function maps a shown position back to the stored one. With orientation 6 the result is
    // 3 × 4: (0, 0) shows stored (0, 2), value 20, and (2, 0) shows stored (0, 0), value 0, so the
    // stored top-left corner ends at the top right. Where the sides are swapped, x runs up to h
    // and y up to w.
    const Case cases[] = {
        {1, false, [&](int x, int y) { return value(x, y); }},
        {2, false, [&](int x, int y) { return value(w - 1 - x, y); }},
        {3, false, [&](int x, int y) { return value(w - 1 - x, h - 1 - y); }},
        {4, false, [&](int x, int y) { return value(x, h - 1 - y); }},
        {5, true, [&](int x, int y) { return value(y, x); }},
        {6, true, [&](int x, int y) { return value(y, h - 1 - x); }},
        {7, true, [&](int x, int y) { return value(w - 1 - y, h - 1 - x); }},
        {8, true, [&](int x, int y) { return value(w - 1 - y, x); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        VImage tagged = stored.vips().copy();
        tagged.set(VIPS_META_ORIENTATION, c.orientation);
        Image upright = exif_transpose(Image(tagged));
        ASSERT_EQ(upright.width(), c.swapped ? h : w);
        ASSERT_EQ(upright.height(), c.swapped ? w : h);
        std::vector<std::uint8_t> px = pixels(upright);
        for (int y = 0; y < upright.height(); ++y)
            for (int x = 0; x < upright.width(); ++x)
                EXPECT_EQ(imaging_test::at(px, upright, x, y), c.upright(x, y)) << x << "," << y;
    }
}

TEST(ExifTranspose, ImagesWithoutATurnAreUnchanged) {
    TempDir dir;
    // 1 stands for a file tagged as already upright; 0 is no tag value here but selects a
    // generated image that never had a tag.
    for (int orientation : {1, 0}) {
        Image image = orientation
                          ? Image::open(oriented_jpeg(dir, 1))
                          : imaging_test::generated(7, 3, 3, [](int x, int, int) { return x; });
        Image same = exif_transpose(image);
        EXPECT_EQ(same.width(), image.width());
        EXPECT_EQ(same.height(), image.height());
        EXPECT_EQ(pixels(same), pixels(image));
    }
}

TEST(ModeConversion, StoredModesBecomeEightBitRgb) {
    TempDir dir;
    Image rgb = imaging_test::generated(4, 4, 3, [](int x, int y, int b) {
        static const int colours[3][3] = {{200, 30, 30}, {20, 180, 40}, {250, 250, 250}};
        return colours[(x + y) % 3][b];
    });
    // Palette PNG.
    imaging_test::write_file(dir / "palette.png",
                             imaging_test::palette_png_file(pixels(rgb), 4, 4));
    // Grey PNG, 8- and 16-bit.
    Image grey = imaging_test::generated(4, 4, 1, [](int x, int, int) { return x * 80; });
    imaging_test::save(grey.vips(), dir / "grey.png");
    // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 80 becomes 20560, or
    // 0x5050, and 255 would become 65535. Scaling back to eight bits thus gives the original grey
    // exactly. The product is not in 16-bit format by itself, hence the second cast.
    VImage grey16 = (grey.vips().cast(VIPS_FORMAT_USHORT) * 257)
                        .cast(VIPS_FORMAT_USHORT)
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    imaging_test::save(grey16, dir / "grey16.png");
    // RGBA PNG whose transparent pixels still hold colour: dropping alpha must not composite.
    Image rgba = imaging_test::generated(
        4, 4, 4, [](int x, int, int b) { return b == 3 ? x * 60 : (b == 0 ? 200 : 10); });
    imaging_test::save(rgba.vips(), dir / "rgba.png");

    std::vector<std::uint8_t> rgb_px = pixels(rgb);
    struct Case {
        const char* file;
        int x, red, green, blue;
    };
    // Each case reads pixel (x, 0). The rgba.png rows take alpha 0 and alpha 180 and expect the
    // same colour from both.
    const Case cases[] = {
        {"palette.png", 1, 20, 180, 40},  {"grey.png", 2, 160, 160, 160},
        {"grey16.png", 3, 240, 240, 240}, {"rgba.png", 0, 200, 10, 10},
        {"rgba.png", 3, 200, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Image converted = to_rgb(Image::open(dir / c.file));
        ASSERT_EQ(converted.bands(), 3);
        std::vector<std::uint8_t> px = pixels(converted);
        ASSERT_EQ(px.size(), 4u * 4u * 3u);
        EXPECT_EQ(imaging_test::at(px, converted, c.x, 0, 0), c.red);
        EXPECT_EQ(imaging_test::at(px, converted, c.x, 0, 1), c.green);
        EXPECT_EQ(imaging_test::at(px, converted, c.x, 0, 2), c.blue);
    }
    EXPECT_EQ(pixels(to_rgb(Image::open(dir / "palette.png"))), rgb_px);
    // Unconverted 16-bit pixels read out, or resized, keep their brightness too.
    Image raw16 = Image::open(dir / "grey16.png");
    EXPECT_EQ(pixels(raw16), pixels(grey));
    // Index 7 is the last pixel of the first row of the 8 × 8 result, taken from stored column 3,
    // where the grey is 3 * 80 = 240.
    EXPECT_EQ(pixels(resize(raw16, 8, 8, Filter::Nearest))[7], 240);
}

TEST(ModeConversion, CmykJpegBecomesRgb) {
    TempDir dir;
    // Four bands of 0 ink: paper white.
    VImage cmyk = VImage::black(8, 8, VImage::option()->set("bands", 4))
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
    imaging_test::save(cmyk, dir / "cmyk.jpg");
    Image rgb = to_rgb(Image::open(dir / "cmyk.jpg"));
    ASSERT_EQ(rgb.bands(), 3);
    // The limit lies below 255 because neither the JPEG nor the conversion from ink to RGB has to
    // give exact white.
    for (std::uint8_t v : pixels(rgb)) EXPECT_GT(v, 230);
}

TEST(ModeConversion, RgbaAndGreyTargets) {
    Image rgb = Image::solid(2, 1, {255, 0, 0});
    Image rgba = to_rgba(rgb);
    EXPECT_EQ(pixels(rgba), (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
    Image translucent =
        imaging_test::generated(1, 1, 4, [](int, int, int b) { return b == 3 ? 7 : 100; });
    EXPECT_EQ(pixels(to_rgba(translucent)), (std::vector<std::uint8_t>{100, 100, 100, 7}));
    // Luma with the usual weights, rounded: red 76, green 150, blue 29.
    Image primaries =
        imaging_test::generated(3, 1, 3, [](int x, int, int b) { return x == b ? 255 : 0; });
    // Pixel x is full in band x alone, so each result is one weight times 255: 76.245, 149.685 and
    // 29.07. Green shows the rounding, as truncation would give 149.
    EXPECT_EQ(pixels(to_grey(primaries)), (std::vector<std::uint8_t>{76, 150, 29}));
    // Alpha 0 with grey 90 shows that alpha is dropped, not multiplied in: either target keeps 90.
    Image grey_alpha = imaging_test::generated(1, 1, 2, [](int, int, int b) { return b ? 0 : 90; });
    EXPECT_EQ(pixels(to_grey(grey_alpha)), (std::vector<std::uint8_t>{90}));
    EXPECT_EQ(pixels(to_rgb(grey_alpha)), (std::vector<std::uint8_t>{90, 90, 90}));
    EXPECT_EQ(pixels(to_grey(to_rgba(rgb))), (std::vector<std::uint8_t>{76, 76}));
}

// The grey levels are made in integers, a region at a time; every one of the 2^24 colours must
// come out at the level of the float luma, rounded, whether the colour image is in memory or
// itself computed on demand, and in any part of the image that is read.
TEST(ModeConversion, GreyLevelsMatchTheRoundedFloatLumaOnEveryColour) {
    // The 4096 × 4096 positions number exactly 2^24, and band b takes byte b of the position's
    // index, so each colour occurs once. Pixel (0, 1) has index 4096, which gives the colour (0,
    // 16, 0).
    Image every_colour = imaging_test::generated(4096, 4096, 3, [](int x, int y, int b) {
        const int index = y * 4096 + x;
        return (index >> (8 * b)) & 255;
    });
    const VImage weights = VImage::new_matrixv(3, 1, 0.299, 0.587, 0.114);
    // Rounding comes before the cast because the cast alone would cut off the fraction.
    const Image reference(every_colour.vips()
                              .recomb(weights)
                              .round(VIPS_OPERATION_ROUND_RINT)
                              .cast(VIPS_FORMAT_UCHAR));
    const Image lazy(every_colour.vips().copy());
    // Counts unequal bytes, so a failure tells how many levels are off. The loop stops at the
    // shorter vector, which keeps a size mismatch a reported failure and not a read past the end.
    auto differing = [](const Image& a, const Image& b) {
        const std::vector<std::uint8_t> pa = pixels(a), pb = pixels(b);
        EXPECT_EQ(pa.size(), pb.size());
        std::size_t count = 0;
        for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) count += pa[i] != pb[i];
        return count;
    };
    for (const Image& colour : {in_memory(every_colour), lazy}) {
        const Image grey = to_grey(colour);
        EXPECT_EQ(grey.bands(), 1);
        EXPECT_EQ(differing(grey, reference), 0u);
        // A part away from the left and top edges is read from the same part of the colour.
        const PixelBox box{1001, 37, 3333, 2900};
        EXPECT_EQ(differing(crop(grey, box), crop(reference, box)), 0u);
    }
}

TEST(ModeConversion, InvertKeepsAlpha) {
    Image rgba =
        imaging_test::generated(1, 1, 4, [](int, int, int b) { return b == 3 ? 128 : b * 100; });
    // The colour bands 0, 100 and 200 become 255 minus themselves, while 128 in the fourth band
    // passes through. The single band of the grey image below is treated as colour.
    EXPECT_EQ(pixels(invert(rgba)), (std::vector<std::uint8_t>{255, 155, 55, 128}));
    Image grey = imaging_test::generated(3, 1, 1, [](int x, int, int) { return x * 100; });
    EXPECT_EQ(pixels(invert(grey)), (std::vector<std::uint8_t>{255, 155, 55}));
    EXPECT_EQ(invert(grey).bands(), 1);
}

TEST(InMemory, KeepsPixelsAfterTheFileIsGone) {
    TempDir dir;
    Image image = imaging_test::generated(6, 6, 3, [](int x, int y, int) { return x * 30 + y; });
    save_png(image, dir / "gone.png");
    // libvips may put off decoding until pixels are asked for, so in_memory has to finish reading
    // before the file is removed. PNG is lossless, which allows the exact comparison.
    Image copy = in_memory(to_rgb(Image::open(dir / "gone.png")));
    std::filesystem::remove(dir / "gone.png");
    EXPECT_EQ(pixels(copy), pixels(image));
}

}  // namespace
