// Screen-region capture over two displays: the overlays, a drag across both, the three ways a
// release ends, Escape, a display that goes away, and the captures that must not start.
#include <set>

#include "desktop/desktop_fixture.h"

namespace desktop_test {
namespace {

using imaging::PixelBox;

class CaptureTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        make();
        ASSERT_EQ(window_state(), "normal");
    }
    // Press at from, move there in steps, and (unless told not to) release at to. The press
    // and each step return once the overlays have handled them; what a release ends in, the
    // caller waits for.
    void drag(std::pair<int, int> from, std::pair<int, int> to, bool release = true) {
        const int before = input.presses();
        send("mousemove " + std::to_string(from.first) + " " + std::to_string(from.second) +
                 " mousedown 1",
             [&] { return input.presses() > before; });
        for (int step = 1; step <= 4; ++step) {
            const std::pair<int, int> at{from.first + (to.first - from.first) * step / 4,
                                         from.second + (to.second - from.second) * step / 4};
            send("mousemove " + std::to_string(at.first) + " " + std::to_string(at.second),
                 [&] { return input.pointer() == at; });
        }
        if (release) {
            xdotool("mouseup 1");
            settle(100);
        }
    }
    PixelBox window_box(const std::string& path) {
        const int x = tk().winfo_int("rootx", path), y = tk().winfo_int("rooty", path);
        return {x, y, x + tk().winfo_int("width", path), y + tk().winfo_int("height", path)};
    }
};

TEST_F(CaptureTest, TheButtonFreezesEachDisplayOnABorderlessTopmostOverlay) {
    tk().call({app->screen_button, "invoke"});
    EXPECT_TRUE(app->capturing);
    EXPECT_EQ(window_state(), "withdrawn") << "the window goes before the screenshots";
    EXPECT_TRUE(app->overlay_windows.empty()) << "the overlays wait for their 140 ms timer";
    ASSERT_TRUE(wait_for_overlays());

    ASSERT_EQ(app->overlay_windows.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& window = app->overlay_windows[i];
        SCOPED_TRACE(window);
        EXPECT_EQ(window_box(window), TWO_DISPLAYS[i]);
        EXPECT_EQ(tk().call({"wm", "title", window}), "Norvane | Select area");
        EXPECT_TRUE(tk().to_bool(tk().call({"wm", "overrideredirect", window})));
        const std::string canvas = window + ".canvas";
        EXPECT_EQ(tk().call({canvas, "cget", "-cursor"}), "crosshair");
        // The frozen picture fills the display at its own size: no resize was needed.
        std::string image;
        for (const std::string& item : tk().call_list({canvas, "find", "all"}))
            if (tk().call({canvas, "type", item}) == "image")
                image = tk().call({canvas, "itemcget", item, "-image"});
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(tk().call({"image", "width", image}), "1920");
        EXPECT_EQ(tk().call({"image", "height", image}), "1080");
        EXPECT_EQ(rectangle(window), (Coords{0, 0, 0, 0}));
    }
    // Raised above the application's other windows (without a window manager, Tk reports
    // -topmost only once one confirms it, so the stacking itself is checked).
    std::vector<std::string> order = tk().call_list({"wm", "stackorder", "."});
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(std::set<std::string>(order.end() - 2, order.end()),
              std::set<std::string>(app->overlay_windows.begin(), app->overlay_windows.end()));
    // The pointer (400, 400) is on the first display: its overlay is the active one, and it
    // holds the keyboard focus.
    EXPECT_EQ(app->overlay, app->overlay_windows[0]);
    EXPECT_TRUE(
        pump_until([&] { return tk().focus_current() == app->overlay_windows[0] + ".canvas"; }, 3));

    // Escape after a start from the visible window brings the window back.
    xdotool("key Escape");
    ASSERT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
    EXPECT_FALSE(app->capturing);
    EXPECT_FALSE(app->overlay);
    EXPECT_EQ(window_state(), "normal");
    EXPECT_FALSE(app->card);
}

TEST_F(CaptureTest, ADragAcrossTwoDisplaysShowsEachItsPartAndTheCardOnTheReleaseDisplay) {
    // Something on each display to freeze: a backdrop that goes as soon as the overlays are up.
    tk().call({"toplevel", ".backdrop"});
    tk().overrideredirect(".backdrop", true);
    tk().geometry(".backdrop", 3840, 1080, 0, 0);
    tk().call({"canvas", ".backdrop.c", "-highlightthickness", 0, "-width", 3840, "-height", 1080,
               "-bg", "#20456b"});
    tk().call({"pack", ".backdrop.c"});
    tk().call({".backdrop.c", "create", "rectangle", 1920, 0, 3840, 1080, "-fill", "#6b3a20",
               "-width", 0});
    for (int display = 0; display < 2; ++display)
        tk().call({".backdrop.c", "create", "text", 960 + 1920 * display, 300, "-text",
                   "Display " + std::to_string(display + 1), "-fill", "#f4f4ef", "-font",
                   tk::Word::list({"DejaVu Sans", 48})});
    settle(300);
    ASSERT_EQ(pixel_at(100, 100), "#20456b");
    app->capture();
    ASSERT_TRUE(wait_for_overlays());
    tk().destroy(".backdrop");
    settle(300);
    // The overlays show the desktop as it was when the capture began.
    EXPECT_EQ(pixel_at(100, 100), "#20456b");
    EXPECT_EQ(pixel_at(3000, 900), "#6b3a20");
    drag({1800, 500}, {2100, 700}, false);
    // Each overlay shows the selection in its own coordinates.
    EXPECT_EQ(rectangle(app->overlay_windows[0]), (Coords{1800, 500, 2100, 700}));
    EXPECT_EQ(rectangle(app->overlay_windows[1]), (Coords{-120, 500, 180, 700}));
    screenshot("capture_drag_across_two_displays.png", {0, 0, 3840, 1080});
    xdotool("mouseup 1");

    ASSERT_TRUE(pump_until([&] { return app->card != nullptr; }, 5));
    EXPECT_TRUE(app->overlay_windows.empty());
    EXPECT_FALSE(app->capturing);
    EXPECT_TRUE(app->busy) << "the selection went to the scan";
    EXPECT_EQ(window_state(), "withdrawn") << "the result goes to the card";
    ASSERT_TRUE(pump_until([&] { return tk().winfo_int("viewable", app->card->window) == 1; }, 5));
    EXPECT_GE(tk().winfo_int("rootx", app->card->window), 1920) << "card on the release display";
    // The scanned image is exactly the dragged rectangle.
    ASSERT_TRUE(app->preview_original);
    EXPECT_EQ(app->preview_original->width(), 300);
    EXPECT_EQ(app->preview_original->height(), 200);
    ASSERT_TRUE(pump_until([&] { return !app->busy; }, 120));
    EXPECT_FALSE(card_title().empty());
    EXPECT_NE(card_title(), "Try a larger selection");
    EXPECT_TRUE(card_details_enabled());
}

TEST_F(CaptureTest, ReleasesThatSelectTooLittleEndWithTheLargerSelectionCard) {
    struct Case {
        std::pair<int, int> from, to;
    };
    // 30 × 10 on one display, and 10 × 40 across the boundary.
    for (const Case& c : {Case{{500, 500}, {530, 510}}, Case{{1915, 300}, {1925, 340}}}) {
        SCOPED_TRACE(c.from.first);
        app->capture();
        ASSERT_TRUE(wait_for_overlays());
        drag(c.from, c.to);
        ASSERT_TRUE(pump_until([&] { return app->card != nullptr; }, 3));
        EXPECT_EQ(card_title(), "Try a larger selection");
        EXPECT_EQ(card_message(), "Drag an area at least 24 × 24 pixels on a display.");
        EXPECT_FALSE(card_details_enabled());
        EXPECT_FALSE(app->busy);
        EXPECT_TRUE(app->overlay_windows.empty());
        EXPECT_EQ(window_state(), "withdrawn");
        app->hide_card();
    }
}

TEST_F(CaptureTest, AReleaseWithoutAPressDoesNothing) {
    app->capture();
    ASSERT_TRUE(wait_for_overlays());
    const std::string canvas = app->overlay_windows[1] + ".canvas";
    tk().call({"event", "generate", canvas, "<ButtonRelease-1>", "-button", 1, "-x", 50, "-y", 60});
    settle(200);
    EXPECT_TRUE(app->capturing);
    EXPECT_EQ(app->overlay_windows.size(), 2u);
    EXPECT_FALSE(app->card);
    // The capture is still usable: a real drag afterwards ends it.
    drag({600, 600}, {700, 700});
    EXPECT_TRUE(pump_until([&] { return app->card != nullptr; }, 3));
    EXPECT_TRUE(pump_until([&] { return !app->busy; }, 120));
}

TEST_F(CaptureTest, EscapeFromAHiddenWindowLeavesItHidden) {
    tk().withdraw(".");
    settle();
    app->capture();
    ASSERT_TRUE(wait_for_overlays());
    EXPECT_TRUE(app->quiet_capture);
    xdotool("key Escape");
    ASSERT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
    settle(300);
    EXPECT_EQ(window_state(), "withdrawn");
    EXPECT_FALSE(app->capturing);
}

TEST_F(CaptureTest, ADisplayRemovedOrAddedDuringACaptureEndsItWithinTheLayoutWatch) {
    const std::vector<std::vector<PixelBox>> layouts = {
        {TWO_DISPLAYS[0]},                                      // one display gone
        {TWO_DISPLAYS[0], TWO_DISPLAYS[1], {0, 0, 1280, 720}},  // a third one added
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.size());
        set_displays(TWO_DISPLAYS);
        app->capture();
        ASSERT_TRUE(wait_for_overlays());
        set_displays(layout);
        const auto changed = Clock::now();
        ASSERT_TRUE(pump_until([&] { return app->card != nullptr; }, 3));
        const double waited = std::chrono::duration<double>(Clock::now() - changed).count();
        EXPECT_LE(waited, 0.8 + 0.7) << "one layout watch period, with slack for a loaded machine";
        EXPECT_EQ(card_title(), "Your displays changed");
        EXPECT_EQ(card_message(), "Start a new crop on the current desktop.");
        EXPECT_FALSE(card_details_enabled());
        EXPECT_TRUE(app->overlay_windows.empty());
        EXPECT_FALSE(app->capturing);
        EXPECT_EQ(window_state(), "withdrawn");
        app->hide_card();
    }
}

TEST_F(CaptureTest, AnUnchangedLayoutKeepsTheCaptureUp) {
    app->capture();
    ASSERT_TRUE(wait_for_overlays());
    settle(2000);  // two and a half layout watches
    EXPECT_TRUE(app->capturing);
    EXPECT_EQ(app->overlay_windows.size(), 2u);
    EXPECT_FALSE(app->card);
    xdotool("key Escape");
    EXPECT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
}

TEST_F(CaptureTest, NoCaptureStartsWhileAScanRunsOrAnotherCaptureIsUnderway) {
    ASSERT_TRUE(fs::is_regular_file(app->sample_path));
    app->scan_file(app->sample_path);
    ASSERT_TRUE(app->busy);
    app->capture();
    settle(400);
    EXPECT_FALSE(app->capturing);
    EXPECT_TRUE(app->overlay_windows.empty());
    EXPECT_EQ(window_state(), "normal");
    ASSERT_TRUE(pump_until([&] { return !app->busy; }, 120));

    // Twice before the overlays exist, and once more while they are up: one capture.
    app->capture();
    app->capture();
    ASSERT_TRUE(wait_for_overlays());
    app->capture();
    settle(300);
    EXPECT_EQ(app->overlay_windows.size(), 2u);
    xdotool("key Escape");
    EXPECT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
}

TEST_F(CaptureTest, CloseDuringACaptureDestroysEveryOverlay) {
    app->capture();
    ASSERT_TRUE(wait_for_overlays());
    std::vector<std::string> windows = app->overlay_windows;
    app->close();
    EXPECT_TRUE(app->overlay_windows.empty());
    EXPECT_FALSE(app->tk->root_alive());
}

}  // namespace
}  // namespace desktop_test
