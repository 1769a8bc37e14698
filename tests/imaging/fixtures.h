#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <vips/vips8>

#include "imaging/imaging.h"

// Small images made in the test itself, and a temporary folder removed afterwards.
namespace imaging_test {

class TempDir {
  public:
    TempDir() {
        std::random_device random;
        do {
            path_ = std::filesystem::temp_directory_path() /
                    ("imaging-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An image whose pixel (x, y) has every band equal to f(x, y).
template <class F>
imaging::Image generated(int width, int height, int bands, F f) {
    std::vector<std::uint8_t> data(std::size_t(width) * height * bands);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                data[(std::size_t(y) * width + x) * bands + b] = std::uint8_t(f(x, y, b));
    return imaging::Image::from_pixels(data.data(), width, height, bands);
}

// Band b of pixel (x, y) from an interleaved buffer.
inline int at(const std::vector<std::uint8_t>& px, const imaging::Image& image, int x, int y,
              int b = 0) {
    return px[(std::size_t(y) * image.width() + x) * image.bands() + b];
}

// Saves a libvips image with the given saver options, for fixtures libvips must write
// (libvips takes file names in UTF-8 on every system).
inline void save(const vips::VImage& image, const std::filesystem::path& path,
                 vips::VOption* options = nullptr) {
    const std::u8string name = path.u8string();
    image.write_to_file(std::string(name.begin(), name.end()).c_str(), options);
}

// A BMP file of 8-bit RGB pixels (interleaved, top row first), written here because not every
// libvips can save BMP: 24 bits per pixel, rows padded to four bytes, stored bottom row first,
// or top row first when top_down (a negative height).
inline std::string bmp_file(const std::vector<std::uint8_t>& rgb, int width, int height,
                            bool top_down = false) {
    const std::size_t row = (std::size_t(width) * 3 + 3) / 4 * 4;
    std::string out;
    auto u16 = [&](unsigned v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    out += "BM";
    u32(unsigned(54 + row * height)), u32(0), u32(54);
    u32(40), u32(unsigned(width)), u32(top_down ? unsigned(-height) : unsigned(height));
    u16(1), u16(24), u32(0), u32(unsigned(row * height)), u32(2835), u32(2835), u32(0), u32(0);
    for (int r = 0; r < height; ++r) {
        const int y = top_down ? r : height - 1 - r;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            out += char(p[2]), out += char(p[1]), out += char(p[0]);
        }
        out.append(row - std::size_t(width) * 3, '\0');
    }
    return out;
}

// The colours of 8-bit RGB pixels as a palette (in order of first appearance, at most 256)
// and each pixel's index into it.
struct Indexed {
    std::vector<std::uint8_t> palette;  // RGB triples
    std::vector<std::uint8_t> indices;
};
inline Indexed indexed(const std::vector<std::uint8_t>& rgb) {
    Indexed out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        std::size_t k = 0;
        while (k < out.palette.size() && !std::equal(&rgb[i], &rgb[i] + 3, &out.palette[k])) k += 3;
        if (k == out.palette.size()) out.palette.insert(out.palette.end(), &rgb[i], &rgb[i] + 3);
        out.indices.push_back(std::uint8_t(k / 3));
    }
    return out;
}

// A palette PNG of 8-bit RGB pixels (at most 256 colours), written here because a libvips
// without a quantiser writes RGB when asked for a palette: its zlib stream is stored, not
// compressed.
inline std::string palette_png_file(const std::vector<std::uint8_t>& rgb, int width, int height) {
    const Indexed image = indexed(rgb);
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        raw.append(image.indices.begin() + std::ptrdiff_t(y) * width,
                   image.indices.begin() + std::ptrdiff_t(y + 1) * width);
    }
    auto be32 = [](std::string& to, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) to += char((v >> shift) & 0xff);
    };
    std::string out = "\x89PNG\r\n\x1a\n";
    auto chunk = [&](const char* type, const std::string& data) {
        be32(out, std::uint32_t(data.size()));
        const std::string body = type + data;
        std::uint32_t crc = 0xffffffffu;
        for (unsigned char c : body) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        out += body;
        be32(out, crc ^ 0xffffffffu);
    };
    std::string header;
    be32(header, std::uint32_t(width)), be32(header, std::uint32_t(height));
    header += std::string("\x08\x03\x00\x00\x00", 5);  // 8-bit indices, no interlace
    chunk("IHDR", header);
    chunk("PLTE", std::string(image.palette.begin(), image.palette.end()));
    // One stored deflate block (the fixtures are small) and the Adler-32 of the data.
    std::string zlib("\x78\x01\x01", 3);
    const std::uint16_t n = std::uint16_t(raw.size());
    zlib += char(n & 0xff), zlib += char(n >> 8), zlib += char(~n & 0xff),
        zlib += char((~n >> 8) & 0xff);
    zlib += raw;
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    be32(zlib, b << 16 | a);
    chunk("IDAT", zlib);
    chunk("IEND", "");
    return out;
}

// A GIF of 8-bit RGB pixels (at most 256 colours), written here because not every libvips can
// save GIF. Its LZW stream holds only literal codes, with a clear code often enough that the
// codes stay 9 bits wide.
inline std::string gif_file(const std::vector<std::uint8_t>& rgb, int width, int height) {
    Indexed image = indexed(rgb);
    image.palette.resize(256 * 3);
    std::string out = "GIF89a";
    auto u16 = [&](unsigned v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    u16(unsigned(width)), u16(unsigned(height));
    out += char(0xf7), out += char(0), out += char(0);  // a global table of 256 colours
    out.append(image.palette.begin(), image.palette.end());
    out += char(0x2c);
    u16(0), u16(0), u16(unsigned(width)), u16(unsigned(height));
    out += char(0), out += char(8);  // no local table; 8-bit minimum code size
    std::string codes;
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](unsigned code) {
        bits |= code << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8) codes += char(bits & 0xff);
    };
    const unsigned clear = 256, end = 257;
    for (std::size_t i = 0; i < image.indices.size(); ++i) {
        if (i % 250 == 0) put(clear);
        put(image.indices[i]);
    }
    put(end);
    if (count > 0) codes += char(bits & 0xff);
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
        out += char(n);
        out.append(codes, at, n);
    }
    out += char(0), out += char(0x3b);
    return out;
}

}  // namespace imaging_test
