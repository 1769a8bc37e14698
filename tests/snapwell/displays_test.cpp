/*
 * Runs the display and window functions of snapwell against a real X server whose screen is 1920
 * by 1080. XServer changes the server from a connection of its own, by root window properties,
 * monitors, the pointer or the input focus, and the tests then ask snapwell what it sees. Since
 * the server is shared, each change is synced before the next question, and the fixture undoes
 * monitors and properties after each test. Tests that need real windows create them through tk::Tk
 * and process its events before looking at the screen or the focus. The tests must not run at the
 * same time on one server, because they would see each other's changes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_set>

#include "snapwell/snapwell.h"
#include "tk/tk.h"

// Xlib's macros (None, Bool, Status) clash with names in other headers; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

using imaging::PixelBox;

// The test's own X connection, to change the server as a window manager or a user would.
class XServer {
  public:
    // A null name makes Xlib use the DISPLAY environment variable. If no server answers, the
    // pointer is null.
    XServer() : display_(XOpenDisplay(nullptr)) {}
    ~XServer() {
        // XCloseDisplay must not be given null, which is what a failed open leaves here.
        if (display_) XCloseDisplay(display_);
    }
    Display* get() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // Replaces a root property with a list of numbers. For format 32 Xlib reads an array of C
    // long, even where long has 64 bits, so the values must not be stored as 32-bit integers. The
    // last argument counts items, not bytes.
    void set_cardinals(const char* name, const std::vector<long>& values) {
        XChangeProperty(display_, root(), XInternAtom(display_, name, False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        // Waits until the server has handled the request. Without it the change could still sit in
        // this connection's buffer when another connection reads the property.
        XSync(display_, False);
    }
    // Same as set_cardinals for a single window id, but with type XA_WINDOW, since a reader may
    // ask for the property by its type.
    void set_window(const char* name, Window value) {
        long v = static_cast<long>(value);
        XChangeProperty(display_, root(), XInternAtom(display_, name, False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&v), 1);
        XSync(display_, False);
    }
    // Deleting a property that is not set does nothing, so TearDown can call this without knowing
    // what a test has set.
    void remove(const char* name) {
        XDeleteProperty(display_, root(), XInternAtom(display_, name, False));
        XSync(display_, False);
    }

    // Splits the screen into monitors the way `xrandr --setmonitor` does; the first takes the
    // screen's output so that the server's own whole-screen monitor goes away.
    void set_monitors(const std::vector<PixelBox>& boxes) {
        // May be null, which is why each later use checks it. The monitors are then set without
        // outputs.
        XRRScreenResources* resources = XRRGetScreenResources(display_, root());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            std::string name = "nvtest" + std::to_string(i);
            // The output list is allocated together with the info, so its length must be given
            // here; the copy loop below relies on that room.
            XRRMonitorInfo* info =
                XRRAllocateMonitor(display_, i == 0 && resources ? resources->noutput : 0);
            info->name = XInternAtom(display_, name.c_str(), False);
            info->primary = i == 0;
            // Marks the monitor as set by a user and not derived by the server from its outputs.
            info->automatic = False;
            info->x = boxes[i].left;
            info->y = boxes[i].top;
            info->width = boxes[i].width();
            info->height = boxes[i].height();
            // The physical size in millimetres, at four pixels to the millimetre: 960 pixels
            // become 240 mm.
            info->mwidth = boxes[i].width() / 4;
            info->mheight = boxes[i].height() / 4;
            if (i == 0 && resources)
                for (int o = 0; o < resources->noutput; ++o)
                    info->outputs[o] = resources->outputs[o];
            XRRSetMonitor(display_, root(), info);
            XRRFreeMonitors(info);
            // Remembered so that clear_monitors can delete exactly the monitors made here.
            names_.push_back(XInternAtom(display_, name.c_str(), False));
        }
        if (resources) XRRFreeScreenResources(resources);
        XSync(display_, False);
    }
    // Deletes the monitors this object has set, after which the server reports its whole screen
    // again. The list is emptied, so a second call, as in TearDown after a test that has already
    // cleared them, has nothing to delete.
    void clear_monitors() {
        for (Atom name : names_) XRRDeleteMonitor(display_, root(), name);
        names_.clear();
        XSync(display_, False);
    }

    void warp(int x, int y) {
        // With the root as destination the coordinates are absolute; without one they would move
        // the pointer relative to where it is.
        XWarpPointer(display_, None, root(), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }

  private:
    Display* display_;
    std::vector<Atom> names_;
};

// Gives each test a connection and the boxes it compares with. The two halves meet at x = 960,
// which belongs to the right one, because the right and bottom edges of a box lie just outside it.
class Displays : public ::testing::Test {
  protected:
    // Monitors and root properties live in the server and would outlast the test. GoogleTest runs
    // this even after a failed ASSERT, so the next test still starts from a plain screen.
    void TearDown() override {
        x.clear_monitors();
        x.remove("_NET_WORKAREA");
        x.remove("_NET_CURRENT_DESKTOP");
        x.remove("_NET_ACTIVE_WINDOW");
    }
    XServer x;
    const PixelBox screen{0, 0, 1920, 1080};
    const PixelBox left{0, 0, 960, 1080};
    const PixelBox right{960, 0, 1920, 1080};
};

// Lets boxes be compared without regard to their order. Tuples are used because they bring the
// ordering that std::set needs.
std::set<std::tuple<int, int, int, int>> as_set(const std::vector<PixelBox>& boxes) {
    std::set<std::tuple<int, int, int, int>> out;
    for (const auto& b : boxes) out.insert({b.left, b.top, b.right, b.bottom});
    return out;
}

TEST_F(Displays, OneScreenIsOneBox) {
    // Stops here if there is no server, before anything uses the connection.
    ASSERT_NE(x.get(), nullptr);
    EXPECT_EQ(snapwell::display_boxes(), std::vector<PixelBox>{screen});
    snapwell::enable_dpi();  // nothing to do on X11, and harmless
}

TEST_F(Displays, MonitorsSetByTheUserAreTheDisplays) {
    x.set_monitors({left, right});
    auto boxes = snapwell::display_boxes();
    EXPECT_EQ(as_set(boxes), as_set({left, right}));
    // The set comparison would hide a box reported twice, so the number is checked as well.
    EXPECT_EQ(boxes.size(), 2u);
    // Boxes compare by value and hash, so they can be kept in sets.
    std::unordered_set<PixelBox> kept(boxes.begin(), boxes.end());
    EXPECT_TRUE(kept.count(right));
    // The two points lie on either side of the shared edge: 960 is the first column of the right
    // half and 959 the last of the left.
    EXPECT_EQ(snapwell::monitor_at(boxes, {960, 0}), right);
    EXPECT_EQ(snapwell::monitor_at(boxes, {959, 1079}), left);

    auto frames = snapwell::desktop_frames();
    ASSERT_EQ(frames.size(), 2u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frames come in the same order as the boxes, so the two lists can be matched by index.
        EXPECT_EQ(frames[i].bounds, boxes[i]);
        EXPECT_EQ(frames[i].shot.width(), 960);
        EXPECT_EQ(frames[i].shot.height(), 1080);
    }
    x.clear_monitors();
    EXPECT_EQ(snapwell::display_boxes(), std::vector<PixelBox>{screen});
}

// The pointer is moved by the test's own connection, while snapwell is handed the Tk one. The
// second position is the last pixel of the left half, next to both of its outer edges.
TEST_F(Displays, PointerDisplayFollowsThePointer) {
    tk::Tk tk;
    x.set_monitors({left, right});
    x.warp(1500, 300);
    EXPECT_EQ(snapwell::pointer_display(tk), right);
    x.warp(959, 1079);
    EXPECT_EQ(snapwell::pointer_display(tk), left);
}

TEST_F(Displays, WorkAreaIsTheDisplayWithinThePublishedArea) {
    // With no area published, the display itself is the answer.
    EXPECT_EQ(snapwell::work_area(screen), (std::array<int, 4>{0, 0, 1920, 1080}));

    // A panel of 40 pixels at the bottom of the whole desktop, and one of 30 at the top.
    x.set_cardinals("_NET_WORKAREA", {0, 30, 1920, 1010});
    EXPECT_EQ(snapwell::work_area(screen), (std::array<int, 4>{0, 30, 1920, 1040}));
    EXPECT_EQ(snapwell::work_area(right), (std::array<int, 4>{960, 30, 1920, 1040}));

    // Two desktops: the current one counts.
    x.set_cardinals("_NET_WORKAREA", {0, 30, 1920, 1010, 100, 0, 1820, 1080});
    // Desktops count from 0, so 1 picks the second group of four. Its area runs from 100 to 100 +
    // 1820 = 1920, and cut to the left half it leaves 100 to 960.
    x.set_cardinals("_NET_CURRENT_DESKTOP", {1});
    EXPECT_EQ(snapwell::work_area(left), (std::array<int, 4>{100, 0, 960, 1080}));
    // A current desktop without its own area falls back to the first.
    x.set_cardinals("_NET_CURRENT_DESKTOP", {5});
    EXPECT_EQ(snapwell::work_area(left), (std::array<int, 4>{0, 30, 960, 1040}));

    // An area that misses the display, or a short property, leaves the display whole.
    x.remove("_NET_CURRENT_DESKTOP");
    // The area ends at x = 900 and the right half starts at 960, so they have nothing in common.
    x.set_cardinals("_NET_WORKAREA", {0, 0, 900, 1080});
    EXPECT_EQ(snapwell::work_area(right), (std::array<int, 4>{960, 0, 1920, 1080}));
    // Two values do not make up one area of four.
    x.set_cardinals("_NET_WORKAREA", {0, 30});
    EXPECT_EQ(snapwell::work_area(screen), (std::array<int, 4>{0, 0, 1920, 1080}));
}

TEST_F(Displays, DesktopFramesShowWhatIsOnScreen) {
    tk::Tk tk;
    tk.call({"toplevel", ".patch", "-background", "#1f7a3c", "-width", 50, "-height", 40});
    // Keeps a window manager, if there is one, from moving or framing the patch, so its pixels lie
    // exactly where the test looks.
    tk.overrideredirect(".patch", true);
    tk.geometry(".patch", 50, 40, 300, 200);
    tk.call({"frame", ".patch.inner", "-background", "#d04020", "-width", 10, "-height", 10});
    tk.call({"place", ".patch.inner", "-x", 0, "-y", 0});
    tk.update();
    // Tk's drawing has to reach the server before the screen is read. The first update draws, the
    // sync waits for the server, and the second update handles events that came back in the
    // meantime.
    XSync(static_cast<Display*>(tk.x_display()), False);
    tk.update();

    auto frames = snapwell::desktop_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bounds, screen);
    ASSERT_EQ(frames[0].shot.width(), 1920);
    ASSERT_EQ(frames[0].shot.height(), 1080);
    ASSERT_EQ(frames[0].shot.bands(), 3);
    auto px = imaging::pixels(frames[0].shot);
    auto pixel = [&](int xx, int yy) {
        // Pixels are stored row by row with three bytes each, which is why width and bands are
        // asserted first.
        const std::uint8_t* p = &px[(std::size_t(yy) * 1920 + xx) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The patch covers 300 to 349 across and 200 to 239 down. The points are one inside it, its
    // last corner pixel, and one within the 10 by 10 inner frame at its top left.
    EXPECT_EQ(pixel(330, 230), (std::array<int, 3>{0x1f, 0x7a, 0x3c}));
    EXPECT_EQ(pixel(349, 239), (std::array<int, 3>{0x1f, 0x7a, 0x3c}));
    EXPECT_EQ(pixel(305, 205), (std::array<int, 3>{0xd0, 0x40, 0x20}));

    // The same patch cut across two displays lands where it was.
    x.set_monitors({left, right});
    // The patch now spans 940 to 989, so the edge at 960 runs through it and the selection has to
    // join pixels of both frames.
    tk.geometry(".patch", 50, 40, 940, 200);
    tk.update();
    XSync(static_cast<Display*>(tk.x_display()), False);
    tk.update();
    auto two = snapwell::desktop_frames();
    // The two points are desktop coordinates, and the cut starts at the first one: desktop pixel
    // (942, 202) is at (942 - 930, 202 - 190) = (12, 12) in the cut.
    auto cut = snapwell::selected_pixels(two, {930, 190}, {1000, 250});
    ASSERT_TRUE(cut.has_value());
    auto cpx = imaging::pixels(*cut);
    auto cut_pixel = [&](int xx, int yy) {
        const std::uint8_t* p = &cpx[(std::size_t(yy) * cut->width() + xx) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(cut_pixel(12, 12), (std::array<int, 3>{0xd0, 0x40, 0x20}));  // (942, 202)
    EXPECT_EQ(cut_pixel(50, 30), (std::array<int, 3>{0x1f, 0x7a, 0x3c}));  // (980, 220)
}

TEST_F(Displays, ForegroundIsTheActiveWindowAndComesBack) {
    tk::Tk tk;
    // Nothing has published an active window yet, so there is no handle.
    EXPECT_FALSE(snapwell::foreground().has_value());
    tk.call({"toplevel", ".front", "-width", 80, "-height", 60});
    tk.update();
    Window front = tk.x_frame_id(".front");
    x.set_window("_NET_ACTIVE_WINDOW", front);
    auto handle = snapwell::foreground();
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(handle->id, front);

    // Without a window manager the window gets the input focus directly.
    XSetInputFocus(x.get(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(x.get(), False);
    snapwell::restore_foreground(handle);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(x.get(), &focused, &revert);
    EXPECT_EQ(focused, front);

    // An empty handle, as foreground() returns when there is no active window, is accepted.
    snapwell::restore_foreground(std::nullopt);
    tk.destroy(".front");
    tk.update();
    // Makes sure the server has really destroyed the window, so the handle below is stale.
    // Requests on such a window raise an X error, and Xlib's default handler for those ends the
    // process.
    XSync(static_cast<Display*>(tk.x_display()), False);
    EXPECT_NO_THROW(snapwell::restore_foreground(handle));  // gone since: ignored
    // A property that is present but holds window 0 also counts as no active window.
    x.set_window("_NET_ACTIVE_WINDOW", None);
    EXPECT_FALSE(snapwell::foreground().has_value());
}

TEST_F(Displays, RestoringAsksTheWindowManager) {
    // The test plays the window manager: it announces itself and takes the root's requests.
    Window check = XCreateSimpleWindow(x.get(), x.root(), 0, 0, 1, 1, 0, 0, 0);
    x.set_window("_NET_SUPPORTING_WM_CHECK", check);
    // Requests sent to the root for the window manager go to the client that selects this mask.
    // The server grants it to one client at a time, so the test needs a server without a running
    // window manager.
    XSelectInput(x.get(), x.root(), SubstructureRedirectMask);
    XSync(x.get(), False);
    Window target = XCreateSimpleWindow(x.get(), x.root(), 0, 0, 10, 10, 0, 0, 0);
    XSync(x.get(), False);
    snapwell::restore_foreground(snapwell::WindowHandle{target});
    XEvent event;
    bool asked = false;
    // The message comes over another connection and may take a moment. The loop looks up to 100
    // times with 10 ms between, so it gives up after about a second instead of blocking.
    for (int i = 0; i < 100 && !asked; ++i) {
        while (XCheckTypedEvent(x.get(), ClientMessage, &event)) {
            // Other client messages may arrive too; the one that counts names both the request and
            // the target window.
            if (event.xclient.message_type == XInternAtom(x.get(), "_NET_ACTIVE_WINDOW", False) &&
                event.xclient.window == target)
                asked = true;
        }
        if (!asked) usleep(10000);
    }
    EXPECT_TRUE(asked);
    // Gives up the window manager's role. The check property must go as well: TearDown does not
    // remove it, and later tests would take a window manager to be present.
    XSelectInput(x.get(), x.root(), NoEventMask);
    x.remove("_NET_SUPPORTING_WM_CHECK");
    XDestroyWindow(x.get(), target);
    XDestroyWindow(x.get(), check);
    XSync(x.get(), False);
}

TEST_F(Displays, PositionCoversTheBoxAndPassiveLeavesTheFocus) {
    tk::Tk tk;
    tk.call({"toplevel", ".owner", "-width", 100, "-height", 100});
    tk.geometry(".owner", 100, 100, 10, 10);
    // Maps the window. X refuses to give the input focus to a window that is not viewable.
    tk.update();
    Window owner = tk.x_frame_id(".owner");
    XSetInputFocus(x.get(), owner, RevertToParent, CurrentTime);
    XSync(x.get(), False);

    tk.call({"toplevel", ".card", "-background", "#485158"});
    tk.overrideredirect(".card", true);
    const PixelBox box{1500, 900, 1835, 1064};
    // The box is 335 by 164 pixels. The last argument asks for placement without taking the focus,
    // which must stay with .owner below.
    snapwell::position(tk, ".card", box, true);
    tk.update();
    EXPECT_EQ(tk.winfo_int("rootx", ".card"), box.left);
    EXPECT_EQ(tk.winfo_int("rooty", ".card"), box.top);
    EXPECT_EQ(tk.winfo_int("width", ".card"), box.width());
    EXPECT_EQ(tk.winfo_int("height", ".card"), box.height());
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(x.get(), &focused, &revert);
    EXPECT_EQ(focused, owner);
    // The server's focus and Tk's own record are separate, so both are checked; an empty name
    // means Tk sees no focused window of its own.
    EXPECT_EQ(tk.focus_current(), "");

    // A box left of and above the origin, as on a display arranged there.
    snapwell::position(tk, ".card", {-200, -100, 100, 50});
    // In a Tk geometry string "-200" would count from the right edge of the screen, and a negative
    // position is written "+-200". The checks below tell the two apart. The width is 100 - (-200)
    // = 300.
    tk.update();
    EXPECT_EQ(tk.winfo_int("rootx", ".card"), -200);
    EXPECT_EQ(tk.winfo_int("rooty", ".card"), -100);
    EXPECT_EQ(tk.winfo_int("width", ".card"), 300);
}

}  // namespace
