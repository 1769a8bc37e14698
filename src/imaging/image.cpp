#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

#include "imaging/load.h"

namespace imaging {

namespace detail {

Format sniff(const std::uint8_t* p, std::size_t n) {
    auto starts = [&](std::initializer_list<int> bytes, std::size_t at = 0) {
        if (n < at + bytes.size()) return false;
        std::size_t i = at;
        for (int b : bytes)
            if (p[i++] != b) return false;
        return true;
    };
    if (starts({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a})) return Format::Png;
    if (starts({0xff, 0xd8, 0xff})) return Format::Jpeg;
    if (starts({'G', 'I', 'F', '8'})) return Format::Gif;
    if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return Format::Webp;
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return Format::Tiff;
    if (starts({'B', 'M'}) && n >= 14) return Format::Bmp;
    if (starts({0, 0, 1, 0}) && n >= 6 && (p[4] | p[5]) != 0) return Format::Ico;
    return Format::Unknown;
}

vips::VOption* load_options(Access access) {
    // Random access: the EXIF turn and crops read pixels out of order, so the loader keeps the
    // whole decoded image (in memory, not in a temporary file). Sequential access streams the
    // file through the pipeline a strip at a time, for a reader that takes each row once.
    // Truncated data is an error, not grey rows.
    vips::VOption* options = vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (access == Access::Sequential) return options->set("access", VIPS_ACCESS_SEQUENTIAL);
    return options->set("access", VIPS_ACCESS_RANDOM)->set("memory", true);
}

}  // namespace detail

using detail::BlobRef;
using detail::Format;
using detail::guarded;
using detail::load_bmp_or_ico;
using detail::load_options;
using detail::shown_path;
using detail::sniff;
using vips::VImage;

namespace {

const char* loader_name(Format format) {
    switch (format) {
        case Format::Png:
            return "pngload";
        case Format::Jpeg:
            return "jpegload";
        case Format::Gif:
            return "gifload";
        case Format::Webp:
            return "webpload";
        case Format::Tiff:
            return "tiffload";
        case Format::Bmp:
        case Format::Ico:
        case Format::Unknown:
            break;
    }
    return nullptr;
}

// Loads from a source that the resulting image keeps alive.
VImage load_source(const vips::VSource& source, Format format, Access access,
                   const std::string& what) {
    if (format == Format::Bmp || format == Format::Ico) {
        // The decoder of these reads only whole buffers.
        VipsBlob* whole = vips_source_map_blob(source.get_source());
        if (!whole) detail::throw_vips_error();
        BlobRef ref(whole);
        return load_bmp_or_ico(ref.blob, format);
    }
    const char* name = loader_name(format);
    if (!name) throw ImageError("Not an image of a known format: " + what);
    VImage out;
    VImage::call((std::string(name) + "_source").c_str(),
                 load_options(access)->set("source", source)->set("out", &out));
    return out;
}

// Width and height from a BMP's own header (the core and the later info headers), or nothing
// when it cannot be read; the source is rewound either way.
std::optional<Size> bmp_size(const vips::VSource& source) {
    std::array<std::uint8_t, 26> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        gint64 n = vips_source_read(source.get_source(), head.data() + got, head.size() - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    if (vips_source_rewind(source.get_source())) detail::throw_vips_error();
    if (got < head.size()) return std::nullopt;
    auto u16 = [&](int at) { return std::uint32_t(head[at]) | std::uint32_t(head[at + 1]) << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    if (u32(14) == 12) return Size{int(u16(18)), int(u16(20))};
    if (u32(14) < 40) return std::nullopt;
    const std::int64_t width = std::int32_t(u32(18)), height = std::int32_t(u32(22));
    // A negative height marks rows stored top to bottom.
    if (width <= 0 || height == 0 || height < -INT32_MAX) return std::nullopt;
    return Size{int(width), int(height < 0 ? -height : height)};
}

VImage load_file(const std::filesystem::path& path, Access access) {
    detail::ensure_vips();
    detail::ImageFile file = detail::open_image_file(path);
    return guarded([&] {
        VImage image = load_source(file.source, file.format, access, shown_path(path));
        if (access == Access::Sequential && file.format == Format::Tiff &&
            image.bands() > detail::NARROW_BANDS)
            if (std::optional<VImage> narrow = detail::narrow_tiff(path, image)) return *narrow;
        return image;
    });
}

}  // namespace

Image::Image() = default;

Image::Image(VImage image) : image_(std::make_shared<const VImage>(std::move(image))) {}

int Image::width() const {
    return image_ ? image_->width() : 0;
}
int Image::height() const {
    return image_ ? image_->height() : 0;
}
int Image::bands() const {
    return image_ ? image_->bands() : 0;
}

const VImage& Image::vips() const {
    static const VImage none;
    return image_ ? *image_ : none;
}

Image Image::open(const std::filesystem::path& path, Access access) {
    return Image(load_file(path, access));
}

Image Image::decode(const std::vector<std::uint8_t>& bytes) {
    detail::ensure_vips();
    Format format = sniff(bytes.data(), bytes.size());
    BlobRef ref(vips_blob_copy(bytes.data(), bytes.size()));
    return Image(guarded([&] {
        return load_source(vips::VSource::new_from_blob(ref.blob), format, Access::Random,
                           "the data given");
    }));
}

Image Image::from_pixels(const std::uint8_t* data, int width, int height, int bands) {
    if (width <= 0 || height <= 0 || bands < 1 || bands > 4 || !data)
        throw host::ValueError("Pixels need a positive size and 1 to 4 bands.");
    return guarded([&] {
        std::size_t size = std::size_t(width) * std::size_t(height) * std::size_t(bands);
        VipsImage* raw =
            vips_image_new_from_memory_copy(data, size, width, height, bands, VIPS_FORMAT_UCHAR);
        if (!raw) detail::throw_vips_error();
        return Image(detail::as_uchar(VImage(raw)));
    });
}

Image Image::solid(int width, int height, Rgb colour) {
    if (width <= 0 || height <= 0) throw host::ValueError("An image needs a positive size.");
    return guarded([&] {
        VImage base = VImage::black(width, height);
        VImage filled =
            base.new_from_image({double(colour.red), double(colour.green), double(colour.blue)});
        return Image(detail::as_uchar(filled));
    });
}

Size stored_size(const std::filesystem::path& path) {
    detail::ensure_vips();
    detail::ImageFile file = detail::open_image_file(path);
    // ImageMagick reads a whole BMP to tell its size; its own header says it in 26 bytes.
    if (file.format == Format::Bmp)
        if (std::optional<Size> size = bmp_size(file.source)) return *size;
    return guarded([&] {
        // The loaders read only the header here; pixels are decoded on first use.
        VImage header = load_source(file.source, file.format, Access::Sequential, shown_path(path));
        return Size{header.width(), header.height()};
    });
}

Image in_memory(const Image& image) {
    const VImage& in = detail::checked(image);
    return detail::computed([&] {
        // copy_memory hands back the same buffer when the image already is one; that is
        // fine for an immutable image.
        return Image(in.copy_memory());
    });
}

std::vector<std::uint8_t> pixels(const Image& image) {
    const VImage& in = detail::checked(image);
    return detail::computed([&] { return detail::read_pixels(detail::as_uchar(in)); });
}

std::vector<std::uint8_t> encode_png(const Image& image) {
    const VImage& in = detail::checked(image);
    return detail::computed([&] {
        void* buffer = nullptr;
        std::size_t size = 0;
        detail::as_uchar(in).write_to_buffer(".png", &buffer, &size);
        std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buffer),
                                      static_cast<std::uint8_t*>(buffer) + size);
        g_free(buffer);
        return out;
    });
}

void save_png(const Image& image, const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes = encode_png(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) host::throw_os_error(errno ? errno : EIO, path.string());
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) host::throw_os_error(errno ? errno : EIO, path.string());
}

}  // namespace imaging
