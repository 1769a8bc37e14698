// The peak memory of opening and decoding a file, measured in a process of its own (the
// helper reads Linux's /proc).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

using imaging_test::TempDir;

namespace {

struct Peak {
    int width = 0, height = 0;
    long kib = -1;
};

Peak decode_peak(const char* mode, const std::filesystem::path& path) {
    std::string command = std::string(NORVANE_HELPER_DIR) + "/imaging_decode_peak " + mode + " '" +
                          path.string() + "'";
    Peak peak;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return peak;
    if (std::fscanf(out, "%d %d %ld", &peak.width, &peak.height, &peak.kib) != 3) peak.kib = -1;
    ::pclose(out);
    return peak;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool measurable = false;  // the sanitizers' own bookkeeping swamps the figures
#else
constexpr bool measurable = true;
#endif

TEST(UprightRgbMemory, SixteenBitRgbaHoldsLittleMoreThanItsRgbCopy) {
    if (!measurable) GTEST_SKIP() << "peak memory is not meaningful under a sanitizer";
    TempDir dir;
    // Tall, so that the decoder's strips are a small part of the whole; 8 bytes a pixel in
    // the file against 3 in the copy.
    const int width = 1000, height = 12000;
    vips::VImage x = vips::VImage::xyz(width, height)[0], y = vips::VImage::xyz(width, height)[1];
    vips::VImage r = (x * 61).cast(VIPS_FORMAT_USHORT), g = (y * 5).cast(VIPS_FORMAT_USHORT);
    imaging_test::save(r.bandjoin({g, r, g}).copy(vips::VImage::option()->set(
                           "interpretation", VIPS_INTERPRETATION_RGB16)),
                       dir / "rgba16.png", vips::VImage::option()->set("compression", 1));
    const long rgb_kib = long(width) * height * 3 / 1024;
    Peak peak = decode_peak("upright", dir / "rgba16.png");
    ASSERT_EQ(peak.width, width);
    ASSERT_EQ(peak.height, height);
    // The file's own 16-bit RGBA pixels alone would be 2.7 times this.
    EXPECT_LT(peak.kib, rgb_kib * 3 / 2) << "RGB copy " << rgb_kib << " KiB";
}

TEST(UprightRgbMemory, OversizedFileIsMeasuredFromItsHeaderWithoutReadingIt) {
    if (!measurable) GTEST_SKIP() << "peak memory is not meaningful under a sanitizer";
    TempDir dir;
    // 100 megapixels of one colour, compressed to little, followed by 300 MB of trailing
    // data (a hole in the file, so it costs no disc space).
    auto path = dir / "huge.png";
    imaging_test::save(vips::VImage::black(10000, 10000), path);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 300'000'000), 0);
    ::close(fd);
    Peak peak = decode_peak("header", path);
    EXPECT_EQ(peak.width, 10000);
    EXPECT_EQ(peak.height, 10000);
    EXPECT_GE(peak.kib, 0);
    EXPECT_LT(peak.kib, 16 * 1024);
}

}  // namespace
