/*
 * Gives the GUI tests their pictures: a capture of a window as the X server displays it, and input
 * images made at run time. The capture goes from Tk's geometry through XGetImage to packed RGB and
 * a PNG. The makers produce a deterministic noise image and a JPEG copy that differs from its
 * source only by an inserted orientation segment.
 */
#include "app/app_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace app_test {

void AppTest::screenshot(const std::string& name, const std::string& window) {
    // Geometry is brought up to date first, then the event loop runs for 200 ms so that the
    // redraws reach the server before the pixels are read.
    tk().update_idletasks();
    settle(200);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int x = tk().winfo_int("rootx", window), y = tk().winfo_int("rooty", window);
    const int w = tk().winfo_int("width", window), h = tk().winfo_int("height", window);
    // Reads the root window at the widget's desktop position, so whatever overlaps the window is
    // captured too. The rectangle must lie wholly on the screen, or the server refuses the
    // request.
    XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(w) * h * 3);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 becomes
            // 255, 128, 0.
            unsigned long p = XGetPixel(shot, col, row);
            rgb.push_back((p >> 16) & 0xff);
            rgb.push_back((p >> 8) & 0xff);
            rgb.push_back(p & 0xff);
        }
    XDestroyImage(shot);
    XCloseDisplay(display);
    fs::create_directories(NORVANE_SCREENSHOT_DIR);
    imaging::save_png(imaging::Image::from_pixels(rgb.data(), w, h, 3),
                      fs::path(NORVANE_SCREENSHOT_DIR) / name);
}

fs::path write_png(const fs::path& path, const imaging::Image& image) {
    imaging::save_png(image, path);
    return path;
}

imaging::Image saturated_noise_in_quadrant(int width, int height) {
    // Flat grey everywhere; pixel noise of saturated primaries in the top-right quadrant, which
    // both reference models flag when the quadrant is scored on its own.
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3, 128);
    // The fixed seed and a plain remainder, instead of a library distribution, give the same
    // pixels on every run and standard library.
    std::mt19937 random(7);
    // For 8 by 6 pixels this covers rows 0 to 2 and columns 4 to 7.
    for (int y = 0; y < height / 2; ++y)
        for (int x = width / 2; x < width; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            unsigned pick = random() % 6;
            const std::uint8_t colours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                                {255, 255, 0}, {255, 0, 255}, {0, 255, 255}};
            p[0] = colours[pick][0];
            p[1] = colours[pick][1];
            p[2] = colours[pick][2];
        }
    return imaging::Image::from_pixels(rgb.data(), width, height, 3);
}

fs::path exif_rotated_copy(const fs::path& jpeg, const fs::path& out, int orientation) {
    std::ifstream in(jpeg, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An APP1 segment holding a big-endian TIFF header with one IFD entry: Orientation.
    std::vector<unsigned char> app1 = {
        0xFF, 0xE1, 0x00, 0x00, 'E',
        'x',  'i',  'f',  0,    0,
        'M',  'M',  0x00, 0x2A, 0x00,
        0x00, 0x00, 0x08, 0x00, 0x01,  // one entry
        0x01, 0x12, 0x00, 0x03, 0x00,
        0x00, 0x00, 0x01, 0x00, static_cast<unsigned char>(orientation),
        0x00, 0x00, 0x00, 0x00, 0x00,
        0x00};  // no next IFD
    // A segment's length counts its own two bytes but not the marker: 36 bytes in all give 34,
    // stored high byte first as 0x00 0x22.
    const std::size_t length = app1.size() - 2;
    app1[2] = static_cast<unsigned char>(length >> 8);
    app1[3] = static_cast<unsigned char>(length & 0xff);
    std::ofstream file(out, std::ios::binary);
    file.write(bytes.data(), 2);  // SOI
    file.write(reinterpret_cast<const char*>(app1.data()), std::streamsize(app1.size()));
    file.write(bytes.data() + 2, std::streamsize(bytes.size() - 2));
    return out;
}

}  // namespace app_test
