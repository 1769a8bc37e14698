// Drag-to-select on the preview with the real mouse (xdotool), and "Scan full image".
#include "app/app_fixture.h"

namespace app_test {
namespace {

// Drives the preview with real pointer and key events and checks the selection rectangle, the scan
// that follows and the size of the resulting crop. SetUp waits for the image to be drawn and keeps
// its bounds; the tests give positions as offsets from the image's corner, which at() turns into
// desktop positions. The input helpers pair an xdotool command with a condition on what the window
// has received, so a test's next line sees the state after the event. A drag is a press, optional
// moves and a release, in that order.
class DragTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        make();
        // The bounds have no value until the preview is drawn; a timeout here ends SetUp before
        // the dereference and the test body is not run.
        ASSERT_TRUE(pump_until([&] { return app->preview_bounds.has_value(); }, 10));
        bounds = *app->preview_bounds;
    }
    // Desktop position of a point given relative to the drawn image's top-left corner.
    std::pair<int, int> at(int dx, int dy) {
        return on_screen(app->preview, bounds.left + dx, bounds.top + dy);
    }
    static std::string words(std::pair<int, int> point) {
        return std::to_string(point.first) + " " + std::to_string(point.second);
    }
    // Each returns once the window has handled its event.
    void press(int dx, int dy) {
        // Read before sending: taken afterwards, the count could already include this press and
        // the wait would never be satisfied.
        const int before = input.presses();
        send("mousemove " + words(at(dx, dy)) + " mousedown 1",
             [&] { return input.presses() > before; });
    }
    void move_to(std::pair<int, int> point) {
        // Waits for the exact position, not a count, so earlier motion events still arriving
        // cannot end the wait.
        send("mousemove " + words(point), [&] { return input.pointer() == point; });
    }
    void move(int dx, int dy) { move_to(at(dx, dy)); }
    void release(int dx, int dy) {
        const int before = input.releases();
        send("mousemove " + words(at(dx, dy)) + " mouseup 1",
             [&] { return input.releases() > before; });
    }
    void key(const std::string& name) {
        const int before = input.keys();
        send("key " + name, [&] { return input.keys() > before; });
    }
    bool rectangle_shown() {
        return !tk().call({app->preview, "find", "withtag", "selected-region"}).empty();
    }
    // Relative to the preview widget, copied once in SetUp; it does not follow a later resize.
    app::PreviewBounds bounds;
};

TEST_F(DragTest, DragOf24PreviewPixelsScansTheRegionAndScanFullImageReturns) {
    press(10, 10);
    move(40, 30);
    ASSERT_TRUE(rectangle_shown());
    std::vector<std::string> c = tk().call_list({app->preview, "coords", "selected-region"});
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(std::stod(c[0]), bounds.left + 10);
    EXPECT_EQ(std::stod(c[1]), bounds.top + 10);
    EXPECT_EQ(std::stod(c[2]), bounds.left + 40);
    EXPECT_EQ(std::stod(c[3]), bounds.top + 30);
    // The release point decides the region, not the last move: 34 - 10 gives 24 on both sides,
    // while the move to (40, 30) would leave a height of only 20.
    release(34, 34);
    EXPECT_FALSE(rectangle_shown());
    ASSERT_TRUE(app->busy) << "the release scans the region";
    ASSERT_TRUE(wait_scan_end());
    EXPECT_TRUE(app->status_var->get().starts_with("Scan complete.")) << app->status_var->get();
    EXPECT_EQ(app->caption_var->get(), "SELECTED REGION");
    EXPECT_EQ(packed(app->full_button), "pack");
    EXPECT_EQ(app->full_frame->width(), 1440);  // kept for "Scan full image"
    const double scale = 1440.0 / bounds.width;
    // One preview pixel covers several image pixels, so the tolerance is one preview pixel plus
    // one for rounding: at a drawn width of 720 the scale is 2 and the crop 48 ± 3.
    EXPECT_NEAR(app->preview_original->width(), 24 * scale, scale + 1);

    // Cleared so that the final check cannot pass on the first scan's text.
    app->status_var->set("");
    click(app->full_button);
    ASSERT_TRUE(app->busy) << "the click scans the full image";
    EXPECT_EQ(app->preview_original->width(), 1440);
    EXPECT_EQ(app->caption_var->get(), "SELECTED IMAGE");
    EXPECT_EQ(packed(app->full_button), "");
    ASSERT_TRUE(wait_scan_end());
    EXPECT_TRUE(app->status_var->get().starts_with("Scan complete.")) << app->status_var->get();
}

TEST_F(DragTest, DragOf23PreviewPixelsIsRefusedWithItsStatusText) {
    press(10, 10);
    // 23 wide but 50 high: one short side is enough to refuse the region.
    release(33, 60);
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(rectangle_shown());
    EXPECT_EQ(app->status_var->get(),
              "Drag a region at least 24 × 24 pixels, or choose Scan full image.");
}

TEST_F(DragTest, BeyondTheImageTheFreeCornerStaysOnItsEdge) {
    press(5, 5);
    // A detour to the window's top-left corner, before crossing to the opposite side; the crop
    // size checked below shows that the pressed corner stayed at (5, 5).
    move_to({tk().winfo_int("rootx", ".") + 2, tk().winfo_int("rooty", ".") + 2});
    move(bounds.width + 40, bounds.height + 40);
    std::vector<std::string> c = tk().call_list({app->preview, "coords", "selected-region"});
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(std::stod(c[2]), bounds.left + bounds.width);
    EXPECT_EQ(std::stod(c[3]), bounds.top + bounds.height);
    release(bounds.width + 40, bounds.height + 40);
    ASSERT_TRUE(app->busy);
    ASSERT_TRUE(wait_scan_end());
    // Mapped to a crop that ends at the image's edges.
    EXPECT_EQ(app->caption_var->get(), "SELECTED REGION");
    const double scale = 1440.0 / bounds.width;
    EXPECT_NEAR(app->preview_original->width(), 1440 - 5 * scale, scale + 1);
    EXPECT_NEAR(app->preview_original->height(), 720 - 5 * scale, scale + 1);
}

TEST_F(DragTest, EscapeEndsTheDragAndTheReleaseDoesNothing) {
    press(10, 10);
    move(80, 80);
    ASSERT_TRUE(rectangle_shown());
    key("Escape");
    EXPECT_FALSE(rectangle_shown());
    EXPECT_FALSE(app->preview_drag);
    // At 70 × 70 this region would be large enough to scan, so an idle application shows that
    // Escape ended the drag.
    release(80, 80);
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->status_var->get(), "Ready to scan on this computer.");
}

TEST_F(DragTest, ResizeDuringADragEndsItAndTheReleaseDoesNothing) {
    press(10, 10);
    move(80, 80);
    ASSERT_TRUE(rectangle_shown());
    tk().call({"wm", "geometry", ".", "900x720"});
    ASSERT_TRUE(pump_until([&] { return !rectangle_shown(); }, 5));
    EXPECT_FALSE(app->preview_drag);
    release(80, 80);
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->status_var->get(), "Ready to scan on this computer.");
}

TEST_F(DragTest, PressOutsideTheDrawnImageOrDuringAScanStartsNothing) {
    // One pixel right of and below the image, and in the letterbox margin.
    for (auto [dx, dy] : {std::pair{bounds.width, 5}, std::pair{5, bounds.height}}) {
        press(dx, dy);
        EXPECT_FALSE(app->preview_drag);
        release(dx, dy);
    }
    press(0, 0);  // the left and top edges are inside
    EXPECT_TRUE(app->preview_drag);
    // A drag of no size is under the minimum, so the busy state checked next comes from scan_file.
    release(0, 0);
    app->scan_file(fs::path(NORVANE_TEST_DATA) / "app" / "grey_gradient.png");
    ASSERT_TRUE(app->busy);
    tk::Event inside;  // delivered before the scan can end
    inside.x = bounds.left + 10;
    inside.y = bounds.top + 10;
    // Called directly because waiting for a real press would run the event loop, where the scan
    // could finish first. Event positions are relative to the widget, so on_screen is not needed.
    app->preview_down(inside);
    EXPECT_FALSE(app->preview_drag);
    ASSERT_TRUE(wait_scan_end());
}

}  // namespace
}  // namespace app_test
