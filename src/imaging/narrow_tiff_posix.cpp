// Stripped TIFFs with many samples per pixel on Linux and macOS, read through libtiff.
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/load.h"

namespace imaging::detail {
namespace {

// One open file, read a line at a time, top to bottom, each line once.
struct LineReader {
    TIFF* tiff = nullptr;
    int samples = 0;       // per pixel in the file
    int keep = 0;          // per pixel in the image
    int sample_bytes = 0;  // 1 or 2
    int next_line = 0;
    std::vector<std::uint8_t> line;
    std::mutex lock;

    ~LineReader() {
        if (tiff) TIFFClose(tiff);
    }
};

void close_reader(VipsImage*, LineReader* reader) {
    delete reader;
}

int read_lines(VipsRegion* out, void*, void* data, void*, gboolean*) {
    LineReader& reader = *static_cast<LineReader*>(data);
    const VipsRect& area = out->valid;
    const std::size_t in_pixel = std::size_t(reader.samples) * reader.sample_bytes;
    const std::size_t out_pixel = std::size_t(reader.keep) * reader.sample_bytes;
    std::lock_guard<std::mutex> hold(reader.lock);
    for (int y = area.top; y < area.top + area.height; ++y) {
        // The image is sequential (a sequential cache sits on top), so lines come in order.
        if (y != reader.next_line) {
            vips_error("tiffload", "out of order read at line %d", y);
            return -1;
        }
        if (TIFFReadScanline(reader.tiff, reader.line.data(), std::uint32_t(y), 0) < 0) {
            vips_error("tiffload", "read error at line %d", y);
            return -1;
        }
        ++reader.next_line;
        const std::uint8_t* in = reader.line.data() + std::size_t(area.left) * in_pixel;
        auto* to = reinterpret_cast<std::uint8_t*>(VIPS_REGION_ADDR(out, area.left, y));
        for (int x = 0; x < area.width; ++x, in += in_pixel, to += out_pixel)
            std::memcpy(to, in, out_pixel);
    }
    return 0;
}

template <class T>
bool field(TIFF* tiff, ttag_t tag, T& value) {
    return TIFFGetFieldDefaulted(tiff, tag, &value) == 1;
}

}  // namespace

std::optional<vips::VImage> narrow_tiff(const std::filesystem::path& path,
                                        const vips::VImage& header) {
    auto reader = std::make_unique<LineReader>();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    reader->tiff = TIFFFdOpen(fd, "image", "rm");  // owns fd from here on
    if (!reader->tiff) {
        ::close(fd);
        return std::nullopt;
    }
    TIFF* tiff = reader->tiff;
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 0, bits = 0, format = 0, planar = 0, photometric = 0;
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFIsTiled(tiff) || !field(tiff, TIFFTAG_IMAGEWIDTH, width) ||
        !field(tiff, TIFFTAG_IMAGELENGTH, height) ||
        !field(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) ||
        !field(tiff, TIFFTAG_BITSPERSAMPLE, bits) || !field(tiff, TIFFTAG_SAMPLEFORMAT, format) ||
        !field(tiff, TIFFTAG_PLANARCONFIG, planar) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return std::nullopt;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    for (int i = 0; i < extra_count; ++i)
        if (extra[i] == EXTRASAMPLE_ASSOCALPHA) return std::nullopt;  // libvips unpremultiplies
    // Only the layouts whose samples libvips copies unchanged, so that the first samples of a
    // line are exactly the first bands libvips would give.
    const VipsBandFormat expected = bits == 8 ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT;
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || planar != PLANARCONFIG_CONTIG ||
        (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB) ||
        int(width) != header.width() || int(height) != header.height() ||
        samples != header.bands() || header.format() != expected ||
        header.coding() != VIPS_CODING_NONE ||
        TIFFScanlineSize64(tiff) != tmsize_t(width) * samples * (bits / 8))
        return std::nullopt;

    reader->samples = samples;
    reader->keep = std::min<int>(samples, NARROW_BANDS);
    reader->sample_bytes = bits / 8;
    reader->line.resize(std::size_t(TIFFScanlineSize64(tiff)));
    VipsImage* raw = vips_image_new();
    if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, header.get_image(), nullptr)) {
        g_object_unref(raw);
        throw_vips_error();
    }
    raw->Bands = reader->keep;
    LineReader* owned = reader.release();
    g_signal_connect(raw, "close", G_CALLBACK(close_reader), owned);
    vips::VImage lines(raw);
    if (vips_image_generate(raw, nullptr, read_lines, nullptr, owned, nullptr)) throw_vips_error();
    return lines.sequential();
}

}  // namespace imaging::detail
