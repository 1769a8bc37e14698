// libvips-42.dll through the C API and the C++ wrapper compiled by the build.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vips/vips8>

#include "windeps_smoke/smoke.h"

namespace {

class Vips : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(VIPS_INIT("windeps_smoke_test"), 0) << vips_error_buffer();
    }
};

TEST_F(Vips, DecodesAJpegFileAndTurnsItUpright) {
    const std::string path = smoke::data("sample_turned_exif6.jpg").string();
    vips::VImage stored = vips::VImage::new_from_file(path.c_str());
    EXPECT_EQ(stored.width(), 370);  // stored a quarter turn away from upright
    vips::VImage upright = stored.autorot();
    EXPECT_EQ(upright.height(), 370);
    EXPECT_EQ(upright.width(), stored.height());
    EXPECT_EQ(upright.bands(), 1);  // a grey scan
    EXPECT_EQ(upright.format(), VIPS_FORMAT_UCHAR);
    // A printed page: mostly paper.
    EXPECT_GT(upright.avg(), 150.0);
}

TEST_F(Vips, JpegRoundTripKeepsTheImage) {
    // Left half black, right half white, through the encoder and decoder of the DLL.
    vips::VImage left = vips::VImage::black(32, 24);
    vips::VImage right = vips::VImage::black(32, 24) + 255;
    vips::VImage image = left.join(right, VIPS_DIRECTION_HORIZONTAL).cast(VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(".jpg", &buffer, &size);
    std::unique_ptr<void, decltype(&g_free)> owned(buffer, g_free);
    ASSERT_GT(size, 0u);
    vips::VImage decoded = vips::VImage::new_from_buffer(buffer, size, "");
    ASSERT_EQ(decoded.width(), 64);
    ASSERT_EQ(decoded.height(), 24);
    EXPECT_LT(decoded.crop(0, 0, 24, 24).avg(), 10.0);
    EXPECT_GT(decoded.crop(40, 0, 24, 24).avg(), 245.0);
}

TEST_F(Vips, ReportsAnUndecodableBufferAsAnError) {
    const char junk[] = "not an image at all";
    EXPECT_THROW(vips::VImage::new_from_buffer(junk, sizeof junk, ""), vips::VError);
}

}  // namespace
