#include "imaging/vips_guard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace imaging::detail {

namespace {

std::atomic<unsigned> failed_tiles{0};

void on_vips_message(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message && std::strncmp(message, "error in tile", 13) == 0) ++failed_tiles;
    g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

unsigned tile_failures() {
    return failed_tiles.load();
}

void ensure_vips() {
    static const bool started = [] {
        if (VIPS_INIT("norvane") != 0) return false;
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          on_vips_message, nullptr);
        // The operation cache keeps references to the images it has seen, decoded photos
        // included; every image here is used once, so the cache would only hold memory.
        vips_cache_set_max(0);
        vips_concurrency_set(1);
        return true;
    }();
    if (!started) throw_vips_error();
}

}  // namespace imaging::detail

namespace imaging {

void set_worker_threads(int count) {
    detail::ensure_vips();
    // Only a change is written: scans after the first find the count set and leave it be.
    if (vips_concurrency_get() != std::max(1, count)) vips_concurrency_set(std::max(1, count));
}

int scan_threads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : static_cast<int>(std::min(4u, processors));
}

}  // namespace imaging

namespace imaging::detail {

void throw_vips_error(const char* text) {
    std::string message = text ? text : vips_error_buffer();
    vips_error_clear();
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    for (char& c : message)
        if (c == '\n') c = ' ';
    if (message.empty()) message = "The image data is damaged or incomplete.";
    throw ImageError(message);
}

const vips::VImage& checked(const Image& image) {
    if (image.empty()) throw host::ValueError("The image is empty.");
    return image.vips();
}

std::vector<std::uint8_t> read_pixels(const vips::VImage& image) {
    std::vector<std::uint8_t> out(VIPS_IMAGE_SIZEOF_IMAGE(image.get_image()));
    // libvips's own write_to_memory does the same into a buffer of its own, which would
    // then need copying.
    VipsImage* target = vips_image_new_from_memory(out.data(), out.size(), image.width(),
                                                   image.height(), image.bands(), image.format());
    if (!target) throw_vips_error();
    image.write(vips::VImage(target));
    return out;
}

vips::VImage to_8bit(const vips::VImage& image) {
    switch (image.format()) {
        case VIPS_FORMAT_UCHAR:
            return image;
        case VIPS_FORMAT_USHORT:
            // 16-bit samples keep their brightness: the high byte, not a clip at 255.
            return image.boolean_const(VIPS_OPERATION_BOOLEAN_RSHIFT, {8}).cast(VIPS_FORMAT_UCHAR);
        default:
            return image.cast(VIPS_FORMAT_UCHAR);
    }
}

vips::VImage as_uchar(const vips::VImage& image) {
    vips::VImage out = to_8bit(image);
    VipsInterpretation wanted =
        out.bands() <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    if (out.interpretation() != wanted)
        out = out.copy(vips::VImage::option()->set("interpretation", wanted));
    return out;
}

}  // namespace imaging::detail
