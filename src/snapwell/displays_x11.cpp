/*
 * Implements the display and foreground functions for X11, all over the one connection from
 * x11::display(). Geometry comes from RandR monitors and from properties the window manager keeps
 * on the root window, with the whole screen or display as the fallback when these are absent.
 * desktop_frames reads each monitor's part of the root window, and to_rgb converts it to packed
 * RGB through a Channel per colour. Requests that can fail because a window or monitor has just
 * changed run under an x11::ErrorTrap, which must exist before the request is made.
 */
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "snapwell/snapwell.h"
#include "snapwell/x_connection_x11.h"

namespace snapwell {

namespace {

// Without overlap the result has a width or height of zero or less; each caller tests for that
// before using it.
PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Monitor objects arrived with RandR 1.5, so 1.4 is refused while 1.5 and 2.0 pass. The version is
// asked only once the extension is known to exist.
bool has_randr_monitors(Display* d) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &event_base, &error_base)) return false;
    if (!XRRQueryVersion(d, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 5);
}

PixelBox screen_box(Display* d) {
    int screen = DefaultScreen(d);
    return {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
}

}  // namespace

void enable_dpi() {
    // X11 has no per-process scaling mode: X coordinates are always device pixels.
}

std::vector<PixelBox> display_boxes() {
    Display* d = x11::display();
    std::vector<PixelBox> boxes;
    if (has_randr_monitors(d)) {
        int count = 0;
        // True asks for active monitors only. The array belongs to the caller and is released
        // below.
        XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            if (m.width > 0 && m.height > 0)
                boxes.push_back({m.x, m.y, m.x + m.width, m.y + m.height});
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    // Covers a server without RandR 1.5 as well as one that reports no monitor of any size, so the
    // list is never empty.
    if (boxes.empty()) boxes.push_back(screen_box(d));
    return boxes;
}

// _NET_WORKAREA holds x, y, width and height for each virtual desktop in turn, so desktop 1 uses
// elements 4 to 7.
std::array<int, 4> work_area(const PixelBox& display) {
    std::array<int, 4> whole{display.left, display.top, display.right, display.bottom};
    Display* d = x11::display();
    Window root = DefaultRootWindow(d);
    auto areas = x11::long_property(root, "_NET_WORKAREA", XA_CARDINAL);
    if (!areas || areas->size() < 4) return whole;
    std::size_t desktop = 0;
    // The current desktop counts only if its four values are present: with desktop 2 and eight
    // values, 12 exceeds 8 and desktop 0 is used.
    if (auto current = x11::long_property(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
        current && !current->empty() && ((*current)[0] + 1) * 4 <= areas->size())
        desktop = (*current)[0];
    // CARDINALs are unsigned on the wire; a work area left of or above the origin comes back
    // as a large number, so each value is read back as a signed 32-bit one.
    auto value = [&](std::size_t i) {
        // For example, 4294967276 is read back as -20.
        return static_cast<int>(static_cast<std::int32_t>((*areas)[desktop * 4 + i]));
    };
    PixelBox area{value(0), value(1), value(0) + value(2), value(1) + value(3)};
    // The area can span several monitors, so it is cut to this one: 0, 30, 3840, 1080 on a display
    // from 1920 to 3840 leaves 1920, 30, 3840, 1080.
    PixelBox usable = intersect(area, display);
    if (usable.width() <= 0 || usable.height() <= 0) return whole;
    return {usable.left, usable.top, usable.right, usable.bottom};
}

std::optional<WindowHandle> foreground() {
    Display* d = x11::display();
    auto active = x11::long_property(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || active->empty() || (*active)[0] == None) return std::nullopt;
    return WindowHandle{(*active)[0]};
}

void restore_foreground(const std::optional<WindowHandle>& window) {
    if (!window || window->id == None) return;
    Display* d = x11::display();
    Window root = DefaultRootWindow(d);
    {
        // The window may have been closed since its id was taken. Asking for its attributes then
        // raises an X error, which Xlib's default handler answers by ending the process.
        x11::ErrorTrap trap;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, window->id, &attributes) || trap.failed()) return;
    }
    // A window manager that follows the EWMH conventions sets this property on the root window,
    // and it is then the one to ask for activation.
    if (x11::long_property(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
        // Zeroed, so the data fields not set below are sent as 0.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window->id;
        event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // on the user's behalf, like a pager
        event.xclient.data.l[1] = CurrentTime;
        // The message goes to the root window with the substructure masks, because that is where a
        // window manager listens; the target is named inside the event.
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // XSendEvent only queues the message; without the flush it could wait until the next call
        // that empties the buffer.
        XFlush(d);
        return;
    }
    // Without a window manager nobody answers the request; raise and focus the window directly.
    x11::ErrorTrap trap;
    XRaiseWindow(d, window->id);
    XSetInputFocus(d, window->id, RevertToParent, CurrentTime);
    // The outcome is not passed on: the caller is not told when the window could not take the
    // focus.
    trap.failed();
}

namespace {

// Extracts one colour from a pixel and scales it to 8 bits. shift counts the zero bits below the
// mask and bits the run of ones: 0xf800 gives shift 11 and bits 5.
struct Channel {
    unsigned long mask;
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long m) : mask(m) {
        // A zero mask has no set bit for the first loop to find, so it must return here; bits
        // stays 0 and the channel reads as 0.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while ((m >> (shift + bits)) & 1) ++bits;
    }
    std::uint8_t operator()(unsigned long pixel) const {
        if (!bits) return 0;
        unsigned long v = (pixel & mask) >> shift;
        // Wide channels keep their top eight bits: with 10 bits, 1023 becomes 255.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        // Narrow channels are stretched to the full range with rounding: with 5 bits, 31 gives 255
        // and 16 gives (4080 + 15) / 31 = 132.
        return static_cast<std::uint8_t>((v * 255 + ((1ul << bits) - 1) / 2) / ((1ul << bits) - 1));
    }
};

// Only reads the image; the caller still has to destroy it, also when this throws.
imaging::Image to_rgb(XImage* image) {
    if (image->format != ZPixmap || !image->red_mask || !image->green_mask || !image->blue_mask)
        throw host::OSError("The screen uses a colour format that cannot be read");
    Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    const int w = image->width, h = image->height, bpp = image->bits_per_pixel;
    const bool msb = image->byte_order == MSBFirst;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    // Nearly every X server stores a pixel as the bytes B, G, R, unused: copy those directly.
    if (bpp == 32 && !msb && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
        image->blue_mask == 0xff) {
        for (int y = 0; y < h; ++y) {
            // Rows are found by bytes_per_line, since the server may pad them beyond the width of
            // their pixels.
            const auto* in = reinterpret_cast<const std::uint8_t*>(image->data) +
                             static_cast<std::size_t>(y) * image->bytes_per_line;
            std::uint8_t* out = &rgb[static_cast<std::size_t>(y) * w * 3];
            for (int x = 0; x < w; ++x, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        return imaging::Image::from_pixels(rgb.data(), w, h, 3);
    }
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                          static_cast<std::size_t>(y) * image->bytes_per_line;
        std::uint8_t* out = &rgb[static_cast<std::size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x) {
            unsigned long pixel;
            // Whole-byte pixels are put together by hand in the image's byte order: the three
            // bytes 10 20 30 (hex) become 0x302010 with the least significant byte first and
            // 0x102030 otherwise.
            if (bpp == 32 || bpp == 24) {
                const int n = bpp / 8;
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * n;
                pixel = 0;
                for (int i = 0; i < n; ++i)
                    pixel |= static_cast<unsigned long>(p[msb ? i : n - 1 - i])
                             << (8 * (n - 1 - i));
            } else {
                // Other depths, such as 16 bits, are left to Xlib, which handles their packing and
                // byte order.
                pixel = XGetPixel(image, x, y);
            }
            out[x * 3 + 0] = red(pixel);
            out[x * 3 + 1] = green(pixel);
            out[x * 3 + 2] = blue(pixel);
        }
    }
    return imaging::Image::from_pixels(rgb.data(), w, h, 3);
}

}  // namespace

// Returns one frame per display box, each exactly as large as its box, or throws if any read
// fails.
std::vector<DisplayFrame> desktop_frames() {
    Display* d = x11::display();
    Window root = DefaultRootWindow(d);
    PixelBox screen = screen_box(d);
    std::vector<DisplayFrame> frames;
    for (const PixelBox& bounds : display_boxes()) {
        // A monitor reaches past the screen only while RandR is being changed; the part beyond
        // cannot be read and stays black.
        PixelBox readable = intersect(bounds, screen);
        // Nothing of this monitor lies on the screen. The vector starts out as zeros, which makes
        // the frame black.
        if (readable.width() <= 0 || readable.height() <= 0) {
            std::vector<std::uint8_t> black(static_cast<std::size_t>(bounds.width()) *
                                            bounds.height() * 3);
            frames.push_back({bounds, imaging::Image::from_pixels(black.data(), bounds.width(),
                                                                  bounds.height(), 3)});
            continue;
        }
        x11::ErrorTrap trap;
        XImage* image =
            XGetImage(d, root, readable.left, readable.top, static_cast<unsigned>(readable.width()),
                      static_cast<unsigned>(readable.height()), AllPlanes, ZPixmap);
        // The image has no owner yet at this point, so it is destroyed by hand before throwing.
        if (trap.failed() || !image) {
            if (image) XDestroyImage(image);
            throw host::OSError("The screen could not be read");
        }
        // From here the image is freed on every way out, including a throw from to_rgb. The lambda
        // is needed because XDestroyImage is a macro and has no address to pass.
        std::unique_ptr<XImage, int (*)(XImage*)> owned(image,
                                                        [](XImage* i) { return XDestroyImage(i); });
        imaging::Image shot = to_rgb(image);
        // Pastes the part that was read into a black canvas of full size. For bounds from 1900 to
        // 2000 on a screen 1920 wide, each row copies 20 pixels (60 bytes) and leaves 80 black.
        // readable lies inside bounds, so the offsets cannot be negative.
        if (readable != bounds) {
            std::vector<std::uint8_t> canvas(static_cast<std::size_t>(bounds.width()) *
                                             bounds.height() * 3);
            std::vector<std::uint8_t> part = imaging::pixels(shot);
            for (int y = 0; y < readable.height(); ++y)
                std::memcpy(&canvas[((static_cast<std::size_t>(y) + readable.top - bounds.top) *
                                         bounds.width() +
                                     (readable.left - bounds.left)) *
                                    3],
                            &part[static_cast<std::size_t>(y) * readable.width() * 3],
                            static_cast<std::size_t>(readable.width()) * 3);
            shot = imaging::Image::from_pixels(canvas.data(), bounds.width(), bounds.height(), 3);
        }
        frames.push_back({bounds, shot});
    }
    return frames;
}

}  // namespace snapwell
