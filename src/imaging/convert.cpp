#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "imaging/vips_guard.h"

namespace imaging {

using detail::guarded;
using vips::VImage;

namespace {

// An image taken apart into its 8-bit colour bands (1 grey or 3 sRGB) and its alpha, if any.
struct Parts {
    VImage colour;
    std::optional<VImage> alpha;
};

Parts split(VImage in) {
    if (in.coding() != VIPS_CODING_NONE) {
        VipsImage* plain = nullptr;
        if (vips_image_decode(in.get_image(), &plain)) detail::throw_vips_error();
        in = VImage(plain);
    }
    VipsInterpretation kind = in.guess_interpretation();
    int bands = in.bands();
    int colour_bands;
    if (kind == VIPS_INTERPRETATION_CMYK && bands >= 4)
        colour_bands = 4;
    else if (kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16 || bands < 3)
        colour_bands = 1;
    else
        colour_bands = 3;

    Parts parts;
    parts.colour =
        bands == colour_bands ? in : in.extract_band(0, VImage::option()->set("n", colour_bands));
    if (bands > colour_bands) parts.alpha = detail::to_8bit(in.extract_band(colour_bands));

    bool plain = kind == VIPS_INTERPRETATION_sRGB || kind == VIPS_INTERPRETATION_RGB16 ||
                 kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16 ||
                 kind == VIPS_INTERPRETATION_MULTIBAND;
    if (colour_bands == 4 || !plain) {
        // CMYK through libvips's own profile, Lab and the other spaces by their formulas.
        parts.colour = parts.colour.colourspace(VIPS_INTERPRETATION_sRGB);
        if (parts.colour.bands() > 3)
            parts.colour = parts.colour.extract_band(0, VImage::option()->set("n", 3));
    }
    parts.colour = detail::to_8bit(parts.colour);
    return parts;
}

VImage grey_to_rgb(const VImage& grey) {
    return VImage::bandjoin(std::vector<VImage>{grey, grey, grey});
}

VImage rgb_of(const Parts& parts) {
    return parts.colour.bands() == 1 ? grey_to_rgb(parts.colour) : parts.colour;
}

// Where a turn puts the pixels of one stored row: stored pixel (x, y) lands at index
// start(y) + x * step of the upright image, counted in pixels.
struct Turn {
    int orientation;
    int width, height;  // stored
    std::uint8_t* out;

    std::ptrdiff_t upright_width() const { return orientation >= 5 ? height : width; }
    std::ptrdiff_t start(int y) const {
        const std::ptrdiff_t w = width, h = height, uw = upright_width();
        switch (orientation) {
            case 2:
                return y * uw + w - 1;  // mirrored left to right
            case 3:
                return (h - 1 - y) * uw + w - 1;  // half a turn
            case 4:
                return (h - 1 - y) * uw;  // mirrored top to bottom
            case 5:
                return y;  // mirrored along the main diagonal
            case 6:
                return h - 1 - y;  // a quarter turn clockwise
            case 7:
                return (w - 1) * uw + h - 1 - y;  // mirrored along the other diagonal
            default:
                return (w - 1) * uw + y;  // 8: a quarter turn anticlockwise
        }
    }
    std::ptrdiff_t step() const {
        switch (orientation) {
            case 2:
            case 3:
                return -1;
            case 4:
                return 1;
            case 5:
            case 6:
                return upright_width();
            default:
                return -upright_width();
        }
    }
};

// Called by libvips with the stored rows in order, top to bottom, each strip once.
int write_turned(VipsRegion* region, VipsRect* area, void* data) {
    const Turn& turn = *static_cast<const Turn*>(data);
    const std::ptrdiff_t step = 3 * turn.step();
    // Column blocks keep a quarter turn's writes, which run down the upright image, within a
    // few cache lines per upright row.
    constexpr int block = 256;
    for (int x0 = 0; x0 < area->width; x0 += block) {
        const int x1 = std::min(area->width, x0 + block);
        for (int y = area->top; y < area->top + area->height; ++y) {
            const std::uint8_t* in = VIPS_REGION_ADDR(region, area->left + x0, y);
            std::uint8_t* out = turn.out + 3 * (turn.start(y) + x0 * turn.step());
            for (int x = x0; x < x1; ++x, in += 3, out += step) std::memcpy(out, in, 3);
        }
    }
    return 0;
}

VImage turned_copy(const VImage& rgb, int orientation) {
    Turn turn{orientation, rgb.width(), rgb.height(), nullptr};
    const bool across = orientation >= 5;
    VipsImage* raw = vips_image_new_memory();
    vips_image_init_fields(raw, across ? rgb.height() : rgb.width(),
                           across ? rgb.width() : rgb.height(), 3, VIPS_FORMAT_UCHAR,
                           VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB,
                           across ? rgb.yres() : rgb.xres(), across ? rgb.xres() : rgb.yres());
    VImage out(raw);
    if (vips_image_write_prepare(raw)) detail::throw_vips_error();
    turn.out = static_cast<std::uint8_t*>(VIPS_IMAGE_ADDR(raw, 0, 0));
    if (vips_sink_disc(rgb.get_image(), write_turned, &turn)) detail::throw_vips_error();
    return out;
}

}  // namespace

Image upright_rgb(const Image& image) {
    const VImage& in = detail::checked(image);
    return detail::computed([&] {
        const bool tagged = in.get_typeof(VIPS_META_ORIENTATION) != 0;
        const int orientation = tagged ? in.get_int(VIPS_META_ORIENTATION) : 1;
        // Every step up to here is lazy and per pixel: the extra bands and the extra depth are
        // dropped strip by strip as the file is decoded, so none of them is ever held whole.
        VImage rgb = detail::as_uchar(rgb_of(split(in)));
        const VipsImageType kind = rgb.get_image()->dtype;
        const bool decoded = kind == VIPS_IMAGE_SETBUF || kind == VIPS_IMAGE_SETBUF_FOREIGN ||
                             kind == VIPS_IMAGE_MMAPIN || kind == VIPS_IMAGE_MMAPINRW;
        if (!decoded) {
            // A file is decoded by one thread whatever the pool's size, and each further
            // thread holds strips of the file's full width and depth: two threads overlap the
            // decoding with the conversion and the copy, more only add buffers.
            rgb = rgb.copy();
            rgb.set(VIPS_META_CONCURRENCY, 2);
        }
        if (orientation >= 2 && orientation <= 8) return Image(turned_copy(rgb, orientation));
        // Already in memory as RGB: a new header over the same pixels, whose tag can go.
        VImage out = decoded ? rgb.copy() : rgb.copy_memory();
        if (tagged) out.remove(VIPS_META_ORIENTATION);
        return Image(out);
    });
}

Image exif_transpose(const Image& image) {
    const VImage& in = detail::checked(image);
    return guarded([&] {
        if (in.get_typeof(VIPS_META_ORIENTATION) == 0) return image;
        int orientation = in.get_int(VIPS_META_ORIENTATION);
        if (orientation < 2 || orientation > 8) {
            VImage out = in.copy();
            out.remove(VIPS_META_ORIENTATION);
            return Image(out);
        }
        return Image(in.autorot());
    });
}

Image to_rgb(const Image& image) {
    const VImage& in = detail::checked(image);
    return guarded([&] { return Image(detail::as_uchar(rgb_of(split(in)))); });
}

Image to_rgba(const Image& image) {
    const VImage& in = detail::checked(image);
    return guarded([&] {
        Parts parts = split(in);
        VImage rgb = rgb_of(parts);
        VImage out = parts.alpha ? rgb.bandjoin(*parts.alpha) : rgb.bandjoin_const({255});
        return Image(detail::as_uchar(out));
    });
}

Image to_grey(const Image& image) {
    const VImage& in = detail::checked(image);
    return guarded([&] {
        Parts parts = split(in);
        if (parts.colour.bands() == 1) return Image(detail::as_uchar(parts.colour));
        // The ITU-R 601 luma of the stored (gamma-encoded) values, rounded: the grey level
        // that ordinary photo tools give and that the darkness and flatness tests expect.
        return Image(detail::as_uchar(detail::luma(parts.colour)));
    });
}

Image invert(const Image& image) {
    const VImage& in = detail::checked(image);
    return guarded([&] {
        Parts parts = split(in);
        VImage colour = parts.colour.invert();
        if (colour.format() != VIPS_FORMAT_UCHAR) colour = colour.cast(VIPS_FORMAT_UCHAR);
        VImage out = parts.alpha ? colour.bandjoin(*parts.alpha) : colour;
        return Image(detail::as_uchar(out));
    });
}

}  // namespace imaging
