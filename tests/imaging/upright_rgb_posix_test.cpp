// What needs Linux: TIFFs written with libtiff, and the peak memory of opening and decoding a
// file, measured in a process of its own (the helper reads /proc).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// A deflate TIFF of samples 8-bit samples per pixel: a few hundred kilobytes on disc, and
// width × height × samples bytes when decoded.
void write_many_sample_tiff(const std::filesystem::path& path, int width, int height, int samples) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint16_t> extra(std::size_t(samples) - 1, EXTRASAMPLE_UNSPECIFIED);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, samples - 1, extra.data());
    std::vector<std::uint8_t> line(std::size_t(width) * samples);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s)
                line[std::size_t(x) * samples + s] = std::uint8_t(x + y + s);
        ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), std::uint32_t(y), 0), 1);
    }
    TIFFClose(tiff);
}

TEST(UprightRgbMemory, ManySamplesPerPixelHoldLittleMoreThanTheRgbCopy) {
    if (!measurable) GTEST_SKIP() << "peak memory is not meaningful under a sanitizer";
    TempDir dir;
    // 0.16 megapixels, but 1,000 samples each: 160 MB of pixels, of which the RGB copy keeps
    // 0.5 MB.
    write_many_sample_tiff(dir / "samples.tif", 400, 400, 1000);
    Peak peak = decode_peak("upright", dir / "samples.tif");
    ASSERT_EQ(peak.width, 400);
    ASSERT_EQ(peak.height, 400);
    EXPECT_GE(peak.kib, 0);
    EXPECT_LT(peak.kib, 24 * 1024);
}

TEST(UprightRgb, DamagedManySampleTiffFailsAsAnImageError) {
    TempDir dir;
    const auto path = dir / "damaged.tif";
    write_many_sample_tiff(path, 64, 64, 20);
    {
        // Garbage over the compressed pixels, past the header at the start.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(400);
        file << std::string(600, '\xff');
    }
    imaging::Image opened = imaging::Image::open(path, imaging::Access::Sequential);
    ASSERT_EQ(opened.width(), 64);
    EXPECT_THROW(imaging::upright_rgb(opened), imaging::ImageError);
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

// A BMP's header: the 14-byte file header, then the info header of the given size.
std::string bmp_header(std::uint32_t info_size, std::int32_t width, std::int32_t height) {
    std::string out = "BM";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](unsigned v) { out += char(v & 0xff), out += char(v >> 8); };
    const std::uint32_t row = (std::uint32_t(width) * 3 + 3) / 4 * 4;
    u32(14 + info_size + row * std::uint32_t(height < 0 ? -height : height)), u32(0);
    u32(14 + info_size), u32(info_size);
    if (info_size == 12) {
        u16(unsigned(width)), u16(unsigned(height)), u16(1), u16(24);
        return out;
    }
    u32(std::uint32_t(width)), u32(std::uint32_t(height)), u16(1), u16(24);
    while (out.size() < 14 + info_size) out += '\0';
    return out;
}

TEST(UprightRgbMemory, OversizedBmpIsMeasuredFromItsHeaderWithoutDecodingIt) {
    if (!measurable) GTEST_SKIP() << "peak memory is not meaningful under a sanitizer";
    TempDir dir;
    struct Case {
        const char* name;
        std::uint32_t info_size;
        std::int32_t width, height;
    };
    // 100 megapixels each (300 MB of pixels, a hole in the file), with the info header of
    // Windows 3, the top-down form of it, and the later one of version 5.
    const Case cases[] = {
        {"bottom_up.bmp", 40, 10000, 10000},
        {"top_down.bmp", 40, 10000, -10000},
        {"v5.bmp", 124, 12500, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        const std::string header = bmp_header(c.info_size, c.width, c.height);
        imaging_test::write_file(path, header);
        std::filesystem::resize_file(path, 14 + c.info_size + 30'000'000ull * 10);
        Peak peak = decode_peak("header", path);
        EXPECT_EQ(peak.width, c.width);
        EXPECT_EQ(peak.height, c.height < 0 ? -c.height : c.height);
        EXPECT_GE(peak.kib, 0);
        EXPECT_LT(peak.kib, 16 * 1024);
    }
}

}  // namespace

namespace {

TEST(StoredSize, BmpSizeFromItsHeaderIsTheDecodedSize) {
    TempDir dir;
    for (std::int32_t height : {3, -3}) {
        SCOPED_TRACE(height);
        // 5 × 3 pixels of 24 bits, rows padded to 16 bytes.
        std::string bmp = bmp_header(40, 5, height) + std::string(16 * 3, '\x40');
        const auto path = dir / "small.bmp";
        imaging_test::write_file(path, bmp);
        const imaging::Image opened = imaging::Image::open(path);
        EXPECT_EQ(imaging::stored_size(path), (imaging::Size{5, 3}));
        EXPECT_EQ(opened.width(), 5);
        EXPECT_EQ(opened.height(), 3);
    }
}

}  // namespace
