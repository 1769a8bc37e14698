// The static Tesseract and Leptonica, reading a page that libvips decoded into memory.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <memory>
#include <string>
#include <vips/vips8>

#include "windeps_smoke/smoke.h"

namespace {

TEST(Tesseract, ReadsAPageHandedInMemory) {
    ASSERT_EQ(VIPS_INIT("windeps_smoke_test"), 0);
    const std::string path = smoke::data("sample_turned_exif6.jpg").string();
    // Turned upright first, then reduced to a single grey band, which is the layout SetImage is
    // told to expect below.
    vips::VImage page =
        vips::VImage::new_from_file(path.c_str()).autorot().colourspace(VIPS_INTERPRETATION_B_W);
    size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(page.write_to_memory(&size), g_free);
    // One byte per pixel and no padding between rows; a second band or wider samples would make
    // the buffer larger.
    ASSERT_EQ(size, static_cast<size_t>(page.width()) * page.height());

    tesseract::TessBaseAPI api;
    const std::string models = (smoke::here() / "windeps_data").string();
    ASSERT_EQ(api.Init(models.c_str(), "eng", tesseract::OEM_LSTM_ONLY), 0);
    // One byte per pixel, so the bytes per line equal the width. The buffer in pixels outlives the
    // recognition.
    api.SetImage(static_cast<const unsigned char*>(pixels.get()), page.width(), page.height(), 1,
                 page.width());
    // GetUTF8Text hands over an array made with new[], so the pointer must release it with
    // delete[].
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    ASSERT_TRUE(text);
    const std::string read = text.get();
    for (const char* expected : {"Deductible", "$1,000", "01/01/2028"})
        EXPECT_NE(read.find(expected), std::string::npos) << expected << " not in:\n" << read;
    api.End();
}

TEST(Tesseract, RefusesALanguageWithoutData) {
    tesseract::TessBaseAPI api;
    const std::string models = (smoke::here() / "windeps_data").string();
    // Init reports failure through a nonzero result, not an exception.
    EXPECT_NE(api.Init(models.c_str(), "deu", tesseract::OEM_LSTM_ONLY), 0);
}

}  // namespace
