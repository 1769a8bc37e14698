/*
 * Checks upright_rgb by comparing its pixels with those of the separate steps exif_transpose,
 * to_rgb and in_memory run one after another. Two tests write generated images to a temporary
 * directory and open each file twice: once with sequential access for upright_rgb, once afresh for
 * the reference chain. They vary the orientation tag, then the bands, sample depth and file
 * format. The others cover an image that is already in memory and a PNG cut off halfway.
 */
#include <gtest/gtest.h>

#include <string>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

using namespace imaging;
using imaging_test::TempDir;

namespace {

// Every pixel different from its neighbours and from its mirror images, so any wrong turn or
// band shows.
Image uneven(int width, int height, int bands) {
    // One step right adds 37 + y and one step down adds 11 + x, so the axes can't be swapped
    // unnoticed: pixel (1, 0) of band 0 is 37, while (0, 1) is 11.
    return imaging_test::generated(width, height, bands, [](int x, int y, int b) {
        return (x * 37 + y * 11 + b * 70 + x * y) % 256;
    });
}

// What a scan got before: the turn, the conversion and the copy one after another.
std::vector<std::uint8_t> turned_converted_copied(const Image& image) {
    return pixels(in_memory(to_rgb(exif_transpose(image))));
}

TEST(UprightRgb, EveryOrientationGivesTheSamePixelsAsTurningThenConverting) {
    TempDir dir;
    // EXIF defines orientations 1 to 8; 0 and 9 test values outside that range. From 5 to 8 the
    // sides swap, so 7 × 4 becomes 4 × 7.
    for (int orientation = 0; orientation <= 9; ++orientation) {
        SCOPED_TRACE(orientation);
        vips::VImage tagged = uneven(7, 4, 3).vips().copy();
        tagged.set(VIPS_META_ORIENTATION, orientation);
        auto path = dir / ("turned" + std::to_string(orientation) + ".tif");
        imaging_test::save(tagged, path);
        // Sequential access lets the pixels be read once, from top to bottom, so the expected
        // values come from opening the file again.
        Image opened = Image::open(path, Access::Sequential);
        Image upright = upright_rgb(opened);
        Image expected = exif_transpose(Image::open(path));
        EXPECT_EQ(upright.width(), expected.width());
        EXPECT_EQ(upright.height(), expected.height());
        EXPECT_EQ(upright.bands(), 3);
        EXPECT_EQ(pixels(upright), turned_converted_copied(Image::open(path)));
        // The turn is done: a later exif_transpose (the document reader's) leaves it alone.
        EXPECT_EQ(pixels(exif_transpose(upright)), pixels(upright));
    }
}

TEST(UprightRgb, EveryModeGivesTheSamePixelsAsConverting) {
    TempDir dir;
    vips::VImage x = vips::VImage::xyz(9, 5)[0], y = vips::VImage::xyz(9, 5)[1];
    // The largest value is 8 × 5000 + 4 × 900 = 43600, which fits 16 bits, so the cast clips
    // nothing.
    vips::VImage wide16 = (x * 5000 + y * 900).cast(VIPS_FORMAT_USHORT);
    struct Case {
        const char* name;
        vips::VImage image;
    };
    const Case cases[] = {
        {"grey.png", uneven(9, 5, 1).vips()},
        {"grey_alpha.png", uneven(9, 5, 2).vips()},
        {"rgba.png", uneven(9, 5, 4).vips()},
        {"rgba16.png",
         wide16.bandjoin({wide16 / 2, wide16 / 3, wide16 / 4})
             .cast(VIPS_FORMAT_USHORT)
             .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))},
        {"grey16.png",
         wide16.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16))},
        {"photo.jpg", uneven(9, 5, 3).vips()},
        {"cmyk.jpg", uneven(9, 5, 4).vips().copy(
                         vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK))},
        {"samples12.tif",
         vips::VImage::bandjoin(std::vector<vips::VImage>(4, uneven(9, 5, 3).vips()))},
        {"samples40_16bit.tif",
         vips::VImage::bandjoin(std::vector<vips::VImage>(40, wide16)).cast(VIPS_FORMAT_USHORT)},
        {"samples9_turned.tif", [&] {
             vips::VImage turned =
                 vips::VImage::bandjoin(std::vector<vips::VImage>(3, uneven(9, 5, 3).vips()))
                     .copy();
             turned.set(VIPS_META_ORIENTATION, 6);
             return turned;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides decode this same file, so what JPEG compression loses does not count as a
        // difference.
        imaging_test::save(c.image, dir / c.name);
        Image upright = upright_rgb(Image::open(dir / c.name, Access::Sequential));
        EXPECT_EQ(upright.bands(), 3);
        EXPECT_EQ(pixels(upright), turned_converted_copied(Image::open(dir / c.name)));
    }
}

TEST(UprightRgb, ImageAlreadyInMemoryKeepsItsOwnTag) {
    vips::VImage tagged = uneven(6, 3, 3).vips().copy_memory();
    tagged.set(VIPS_META_ORIENTATION, 1);
    Image image(tagged);
    Image upright = upright_rgb(image);
    EXPECT_EQ(pixels(upright), pixels(image));
    EXPECT_EQ(image.vips().get_int(VIPS_META_ORIENTATION), 1);
    // A type of 0 means that the field is absent: the result drops the tag while the source keeps
    // it.
    EXPECT_EQ(upright.vips().get_typeof(VIPS_META_ORIENTATION), 0u);
}

TEST(UprightRgb, DamagedFileFailsAsAnImageError) {
    TempDir dir;
    std::vector<std::uint8_t> png = encode_png(uneven(64, 64, 3));
    imaging_test::write_file(dir / "half.png",
                             std::string(png.begin(), png.begin() + png.size() / 2));
    // The header lies in the half that is kept, so opening succeeds and the width is known; the
    // error comes only when the pixels are read.
    Image opened = Image::open(dir / "half.png", Access::Sequential);
    EXPECT_EQ(opened.width(), 64);
    EXPECT_THROW(upright_rgb(opened), ImageError);
}

}  // namespace
