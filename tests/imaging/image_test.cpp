/*
 * Checks how pictures get into and out of memory: opening files, decoding buffers, building from
 * raw pixels and writing PNG. Most tests put a fixture into a temporary folder, open it, and
 * compare its size, bands or exact bytes with what was written. An image can open on the strength
 * of its header alone, so damage further on shows only when pixels are asked for, and the tests
 * for bad content therefore force decoding. The last test runs a chain of operations on several
 * threads and expects the same bytes as one thread gives.
 */
#include <gtest/gtest.h>

#include <thread>

#include "imaging/fixtures.h"
#include "imaging/imaging.h"

using namespace imaging;
using imaging_test::TempDir;

namespace {

TEST(ImageOpen, MissingFileIsFileNotFound) {
    TempDir dir;
    EXPECT_THROW(Image::open(dir / "absent.png"), host::FileNotFoundError);
    EXPECT_THROW(stored_size(dir / "absent.png"), host::FileNotFoundError);
}

TEST(ImageOpen, UnreadableContentIsImageError) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"notes.png", "just some text, not an image\n"},
        {"empty.jpg", ""},
        // Right signature, nothing behind it.
        {"cut.png", std::string("\x89PNG\r\n\x1a\n", 8)},
        // A format libvips could read but no photo tool should open from a double-click.
        {"drawing.png", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"},
    };
    for (const Case& c : cases) {
        imaging_test::write_file(dir / c.name, c.bytes);
        SCOPED_TRACE(c.name);
        try {
            // Opening may already throw, or may succeed on the header alone; in_memory forces the
            // decoding, so bad content has to surface at one of the two stages.
            in_memory(Image::open(dir / c.name));
            // This records a failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const ImageError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
            // Callers that handle OS errors handle this one too.
            EXPECT_NE(dynamic_cast<const host::OSError*>(&e), nullptr);
        }
    }
}

TEST(ImageOpen, FolderIsRefusedWithoutReading) {
    TempDir dir;
    EXPECT_THROW(Image::open(dir.path()), host::OSError);
}

TEST(ImageOpen, TruncatedPixelsFailWhenDecoded) {
    TempDir dir;
    // The pattern varies in both directions and between bands, so the compressed pixel data is
    // long compared with the header and a cut at half the file falls inside it.
    Image image = imaging_test::generated(
        64, 64, 3, [](int x, int y, int b) { return (x * 7 + y * 13 + b * 50) % 256; });
    imaging_test::save(image.vips(), dir / "whole.jpg");
    std::ifstream jpeg_in(dir / "whole.jpg", std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    std::string jpeg((std::istreambuf_iterator<char>(jpeg_in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> png = encode_png(image);
    const std::pair<const char*, std::string> files[] = {
        {"half.png", std::string(png.begin(), png.begin() + png.size() / 2)},
        {"half.jpg", jpeg.substr(0, jpeg.size() / 2)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        imaging_test::write_file(dir / name, bytes);
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        // libvips decodes on several threads; a failure must never get lost between them.
        for (int round = 0; round < 25; ++round) {
            Image opened = Image::open(dir / name);  // the header is intact
            ASSERT_EQ(opened.width(), 64);
            // The error arises in the decoder but has to travel through the two operations stacked
            // on it. The next two lines reach the same failure from a memory buffer, once by
            // copying pixels and once by computing statistics.
            ASSERT_THROW(in_memory(to_rgb(exif_transpose(opened))), ImageError);
            ASSERT_THROW(pixels(Image::decode(data)), ImageError);
            ASSERT_THROW(band_stats(Image::decode(data)), ImageError);
        }
    }
}

TEST(ImageData, PngRoundTripsThroughFileAndMemory) {
    TempDir dir;
    for (int bands : {1, 2, 3, 4}) {
        SCOPED_TRACE(bands);
        // The largest value is 4 × 40 + 2 × 3 + 3 = 169, so nothing wraps in a byte, and
        // neighbouring bands differ by one, so swapped bands would show.
        Image image = imaging_test::generated(
            5, 3, bands, [](int x, int y, int b) { return x * 40 + y * 3 + b; });
        EXPECT_EQ(image.bands(), bands);
        std::vector<std::uint8_t> original = pixels(image);
        ASSERT_EQ(original.size(), 5u * 3u * bands);
        EXPECT_EQ(pixels(Image::decode(encode_png(image))), original);
        save_png(image, dir / "round.png");
        Image back = Image::open(dir / "round.png");
        EXPECT_EQ(back.bands(), bands);
        EXPECT_EQ(pixels(back), original);
        EXPECT_EQ(stored_size(dir / "round.png"), (Size{5, 3}));
    }
}

TEST(ImageData, FromPixelsCopiesTheBuffer) {
    std::vector<std::uint8_t> data(4 * 4 * 3, 10);
    Image image = Image::from_pixels(data.data(), 4, 4, 3);
    // An image that still pointed at the caller's buffer would now read 200 instead of 10.
    std::fill(data.begin(), data.end(), 200);
    EXPECT_EQ(pixels(image), std::vector<std::uint8_t>(4 * 4 * 3, 10));
    EXPECT_THROW(Image::from_pixels(data.data(), 0, 4, 3), host::ValueError);
    EXPECT_THROW(Image::from_pixels(data.data(), 4, 4, 5), host::ValueError);
}

TEST(ImageData, SolidAndEmpty) {
    Image solid = Image::solid(3, 2, {48, 112, 152});
    EXPECT_EQ(solid.bands(), 3);
    std::vector<std::uint8_t> px = pixels(solid);
    ASSERT_EQ(px.size(), 18u);
    for (int i = 0; i < 18; i += 3) {
        EXPECT_EQ(px[i], 48);
        EXPECT_EQ(px[i + 1], 112);
        EXPECT_EQ(px[i + 2], 152);
    }
    // An empty image can still be asked for its width, but anything that needs pixels must throw
    // rather than return an empty result.
    Image none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.width(), 0);
    EXPECT_THROW(pixels(none), host::ValueError);
    EXPECT_THROW(to_rgb(none), host::ValueError);
}

TEST(ImageData, DecodeDoesNotNeedTheCallersBytes) {
    Image image = imaging_test::generated(9, 9, 3, [](int x, int y, int) { return x * 20 + y; });
    std::vector<std::uint8_t> expected = pixels(image);
    Image decoded;
    {
        std::vector<std::uint8_t> png = encode_png(image);
        decoded = Image::decode(png);
        // The buffer is wiped before it is freed at the end of the block. A decoder that still
        // read from it would then fail for certain, instead of passing by luck because the freed
        // memory had not been reused yet.
        std::fill(png.begin(), png.end(), 0);
    }
    EXPECT_EQ(pixels(decoded), expected);
}

TEST(ImageOpen, ReadsTheOrdinaryPhotoFormats) {
    TempDir dir;
    Image image =
        imaging_test::generated(6, 4, 3, [](int x, int, int b) { return b == 0 ? x * 40 : 128; });
    const vips::VImage& v = image.vips();
    imaging_test::write_file(dir / "photo.bmp", imaging_test::bmp_file(pixels(image), 6, 4));
    imaging_test::write_file(dir / "photo.gif", imaging_test::gif_file(pixels(image), 6, 4));
    for (const char* name : {"photo.jpg", "photo.webp", "photo.bmp", "photo.gif", "photo.tif"}) {
        SCOPED_TRACE(name);
        if (std::string(name) != "photo.bmp" && std::string(name) != "photo.gif")
            imaging_test::save(v, dir / name);
        Image opened = Image::open(dir / name);
        EXPECT_EQ(opened.width(), 6);
        EXPECT_EQ(opened.height(), 4);
        // A file may open with another number of bands, depending on its format, so the comparison
        // is made after conversion to RGB.
        EXPECT_EQ(to_rgb(opened).bands(), 3);
        EXPECT_EQ(pixels(to_rgb(opened)).size(), 6u * 4u * 3u);
        if (std::string(name) != "photo.jpg" && std::string(name) != "photo.webp") {
            EXPECT_EQ(pixels(to_rgb(opened)), pixels(image));  // the lossless ones
        }
    }
}

// An icon file with a 16 × 16 red and a 32 × 32 blue picture, each stored as PNG.
std::string two_size_icon() {
    std::vector<std::uint8_t> small = encode_png(Image::solid(16, 16, {255, 0, 0}));
    std::vector<std::uint8_t> large = encode_png(Image::solid(32, 32, {0, 0, 255}));
    std::string out;
    auto u16 = [&](unsigned v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    u16(0), u16(1), u16(2);
    // The directory takes 6 bytes plus 16 for each of two entries, so the small picture starts at
    // 38 and the large one at 38 plus the small one's size. The entries must follow the order in
    // which the pictures are appended below.
    unsigned offset = 6 + 2 * 16;
    for (const auto* png : {&small, &large}) {
        int side = png == &small ? 16 : 32;
        out += char(side), out += char(side), out += char(0), out += char(0);
        u16(1), u16(32), u32(unsigned(png->size())), u32(offset);
        offset += unsigned(png->size());
    }
    out.append(small.begin(), small.end());
    out.append(large.begin(), large.end());
    return out;
}

TEST(ImageOpen, IconGivesItsLargestPicture) {
    TempDir dir;
    imaging_test::write_file(dir / "app.ico", two_size_icon());
    Image icon = to_rgb(Image::open(dir / "app.ico"));
    // The small red picture comes first in the file, so a reader that simply took the first entry
    // would give 16 here and red below.
    EXPECT_EQ(icon.width(), 32);
    EXPECT_EQ(icon.height(), 32);
    std::vector<std::uint8_t> px = pixels(icon);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 255);
}

// An icon file with one 32-bit picture stored the classic way: a bitmap of twice the height
// (colour rows bottom first, with alpha, then the one-bit mask).
std::string dib_icon(const std::vector<std::uint8_t>& rgba, int side) {
    std::string image;
    auto u16 = [&](std::string& out, unsigned v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    auto u32 = [&](std::string& out, unsigned v) {
        u16(out, v & 0xffff);
        u16(out, v >> 16);
    };
    // Mask rows hold one bit per pixel and are padded to 32 bits: a side of 4 gives 35 / 32 × 4 =
    // 4 bytes in whole-number division, and a side of 33 would give 8.
    const unsigned mask_row = (unsigned(side) + 31) / 32 * 4;
    // The height counts the colour rows and the mask rows together, hence twice the side, while
    // the directory entry further down gives the plain side.
    u32(image, 40), u32(image, unsigned(side)), u32(image, unsigned(side) * 2);
    u16(image, 1), u16(image, 32), u32(image, 0), u32(image, 0);
    u32(image, 0), u32(image, 0), u32(image, 0), u32(image, 0);
    for (int y = side - 1; y >= 0; --y)
        for (int x = 0; x < side; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * side + x) * 4];
            image += char(p[2]), image += char(p[1]), image += char(p[0]), image += char(p[3]);
        }
    // The mask marks no pixel as transparent, so transparency comes from the alpha bytes alone.
    image.append(std::size_t(mask_row) * side, '\0');
    std::string out;
    u16(out, 0), u16(out, 1), u16(out, 1);
    out += char(side), out += char(side), out += char(0), out += char(0);
    // For a side of 4 the picture takes 40 + 64 + 16 = 120 bytes: header, colours and mask. It
    // starts at 22, right after the directory.
    u16(out, 1), u16(out, 32), u32(out, unsigned(image.size())), u32(out, 6 + 16);
    return out + image;
}

// BMP and icon pictures decode to exactly their pixels, whichever codec the system uses: the
// row order, the padding of odd widths, the colour order and the alpha of an icon.
TEST(ImageOpen, BitmapsAndIconsGiveTheirExactPixels) {
    TempDir dir;
    // Five pixels take 15 bytes, so each BMP row carries one byte of padding; a reader that missed
    // it would shift the later rows.
    const int w = 5, h = 3;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), {std::uint8_t(40 * x), std::uint8_t(90 * y), 7});
    const int side = 4;
    // Column 0 is fully transparent yet keeps its colour, for example (0, 60, 200, 0) at y = 1.
    // Clearing or premultiplying such pixels on loading would fail the exact comparison.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(60 * x), std::uint8_t(60 * y), 200,
                                     std::uint8_t(x == 0 ? 0 : 255)});
    struct Case {
        const char* name;
        std::string bytes;
        int width, height, bands;
        const std::vector<std::uint8_t>* expected;
    };
    const Case cases[] = {
        {"bottom_up.bmp", imaging_test::bmp_file(rgb, w, h), w, h, 3, &rgb},
        {"top_down.bmp", imaging_test::bmp_file(rgb, w, h, true), w, h, 3, &rgb},
        {"classic.ico", dib_icon(rgba, side), side, side, 4, &rgba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        imaging_test::write_file(dir / c.name, c.bytes);
        Image opened = Image::open(dir / c.name);
        ASSERT_EQ(opened.width(), c.width);
        ASSERT_EQ(opened.height(), c.height);
        ASSERT_EQ(opened.bands(), c.bands);
        EXPECT_EQ(pixels(opened), *c.expected);
    }
}

TEST(ImageOpen, NameWithBracketsIsTakenLiterally) {
    TempDir dir;
    save_png(Image::solid(2, 2, {1, 2, 3}), dir / "shot[1].png");
    save_png(Image::solid(3, 3, {1, 2, 3}), dir / "shot.png");
    // libvips reads a bracketed suffix as loader options. If that happened here, the valid 3 × 3
    // shot.png would open and nothing would be thrown.
    imaging_test::write_file(dir / "shot.png[page=1]", std::string("not an image"));
    EXPECT_EQ(Image::open(dir / "shot[1].png").width(), 2);
    // Not shot.png with an option: the file of that very name, which is no image.
    EXPECT_THROW(Image::open(dir / "shot.png[page=1]"), ImageError);
}

}  // namespace

namespace {

TEST(ImageThreads, OperationsOnSeveralThreadsAgreeWithOneThread) {
    // The scan worker and the GUI thread use the layer at the same time.
    auto work = [](int seed) {
        Image image = imaging_test::generated(
            300, 200, 3, [&](int x, int y, int b) { return (x * seed + y * 3 + b * 17) % 256; });
        Image decoded = Image::decode(encode_png(image));
        Image out = draw_text(resize(decoded, 150, 101, Filter::Lanczos), 3, 3, "Scan",
                              "DejaVu Sans", 14, {255, 0, 0});
        out = draw_rectangle(thumbnail(out, 90, 90), {2, 2, 40, 30}, {0, 255, 0}, 2);
        return pixels(out);
    };
    std::vector<std::vector<std::uint8_t>> alone;
    for (int seed = 1; seed <= 6; ++seed) alone.push_back(work(seed));
    // All six slots exist before the threads start, and each thread writes only its own, so no
    // lock is needed and no growth can move a slot during a write.
    std::vector<std::vector<std::uint8_t>> together(6);
    {
        std::vector<std::thread> threads;
        // The seed is captured by value because the loop changes it while earlier threads may
        // still be running.
        for (int seed = 1; seed <= 6; ++seed)
            threads.emplace_back([&, seed] { together[seed - 1] = work(seed); });
        // Joining comes before the comparison, which may read the slots only once the writers have
        // finished; destroying a thread that was not joined would also end the process.
        for (std::thread& t : threads) t.join();
    }
    EXPECT_EQ(together, alone);
}

}  // namespace
