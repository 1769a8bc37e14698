#include <glib.h>

#include <algorithm>
#include <cmath>

#include "imaging/vips_guard.h"

namespace imaging {

using detail::guarded;
using vips::VImage;

namespace {

bool has_alpha(const VImage& image) {
    return image.bands() == 2 || image.bands() == 4;
}

// The colour as this image's bands hold it: grey images get its luma, alpha is opaque.
std::vector<double> ink_for(const VImage& image, Rgb colour, bool with_alpha) {
    std::vector<double> ink;
    if (image.bands() <= 2)
        ink = {std::nearbyint(0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue)};
    else
        ink = {double(colour.red), double(colour.green), double(colour.blue)};
    if (with_alpha && has_alpha(image)) ink.push_back(255.0);
    return ink;
}

VImage constant(int width, int height, const std::vector<double>& ink) {
    return detail::as_uchar(
        VImage::black(width, height).new_from_image(ink).cast(VIPS_FORMAT_UCHAR));
}

// Pastes a filled rectangle (inclusive corners), clipped to the image.
VImage fill(VImage image, int x0, int y0, int x1, int y1, const std::vector<double>& ink) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width() - 1);
    y1 = std::min(y1, image.height() - 1);
    if (x1 < x0 || y1 < y0) return image;
    return image.insert(constant(x1 - x0 + 1, y1 - y0 + 1, ink), x0, y0);
}

}  // namespace

Image draw_rectangle(const Image& image, const PixelBox& outer, Rgb colour, int line_width) {
    const VImage& in = detail::checked(image);
    if (outer.right < outer.left || outer.bottom < outer.top)
        throw host::ValueError(
            "A rectangle's right and bottom must not lie before its left and top.");
    if (line_width <= 0) return image;
    return guarded([&] {
        VImage out = detail::as_uchar(in);
        std::vector<double> ink = ink_for(out, colour, true);
        int l = outer.left, t = outer.top, r = outer.right, b = outer.bottom, w = line_width - 1;
        // Four bars, each line_width thick, inside the outer edge; wide lines overlap and
        // fill the rectangle.
        out = fill(out, l, t, r, std::min(t + w, b), ink);
        out = fill(out, l, std::max(b - w, t), r, b, ink);
        out = fill(out, l, t, std::min(l + w, r), b, ink);
        out = fill(out, std::max(r - w, l), t, r, b, ink);
        return Image(out);
    });
}

Image draw_text(const Image& image, int x, int y, const std::string& text,
                const std::string& font_family, int pixel_size, Rgb colour) {
    const VImage& in = detail::checked(image);
    if (pixel_size <= 0) throw host::ValueError("The text size must be positive.");
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return image;
    return guarded([&] {
        // libvips reads its text as Pango markup; the caller's text is plain.
        gchar* escaped = g_markup_escape_text(text.c_str(), gssize(text.size()));
        std::string markup(escaped);
        g_free(escaped);
        // An absolute size in pixels: the em square is pixel_size pixels whatever the dpi.
        std::string font = font_family + " " + std::to_string(pixel_size) + "px";
        VImage mask = VImage::text(markup.c_str(),
                                   VImage::option()->set("font", font.c_str())->set("dpi", 72));
        // The mask is cut to the ink; its offsets place the ink relative to the layout's
        // top-left, which is where the caller's (x, y) goes.
        int left = x + mask.xoffset(), top = y + mask.yoffset();
        int x0 = std::max(left, 0), y0 = std::max(top, 0);
        int x1 = std::min(left + mask.width(), in.width());
        int y1 = std::min(top + mask.height(), in.height());
        VImage out = detail::as_uchar(in);
        if (x1 <= x0 || y1 <= y0) return Image(out);
        VImage cover = mask.crop(x0 - left, y0 - top, x1 - x0, y1 - y0);
        VImage under = out.crop(x0, y0, x1 - x0, y1 - y0);
        int colour_bands = has_alpha(under) ? under.bands() - 1 : under.bands();
        VImage base = colour_bands == under.bands()
                          ? under
                          : under.extract_band(0, VImage::option()->set("n", colour_bands));
        VImage paint = constant(x1 - x0, y1 - y0, ink_for(base, colour, false));
        VImage blended = cover.ifthenelse(paint, base, VImage::option()->set("blend", true));
        if (blended.format() != VIPS_FORMAT_UCHAR) blended = blended.cast(VIPS_FORMAT_UCHAR);
        if (colour_bands != under.bands())
            blended = blended.bandjoin(under.extract_band(colour_bands));
        return Image(out.insert(detail::as_uchar(blended), x0, y0));
    });
}

}  // namespace imaging
