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

VImage rgb_to_grey(const VImage& rgb) {
    // The ITU-R 601 luma of the stored (gamma-encoded) values, rounded: the grey level
    // that ordinary photo tools give and that the darkness and flatness tests expect.
    VImage weights = VImage::new_matrixv(3, 1, 0.299, 0.587, 0.114);
    return rgb.recomb(weights).round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
}

VImage rgb_of(const Parts& parts) {
    return parts.colour.bands() == 1 ? grey_to_rgb(parts.colour) : parts.colour;
}

}  // namespace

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
        // A decoded photo is converted straight from its memory: several times cheaper than
        // the float recomb, and the same levels.
        std::optional<VImage> grey = detail::luma_in_memory(parts.colour);
        if (!grey) grey = rgb_to_grey(parts.colour);
        return Image(detail::as_uchar(*grey));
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
