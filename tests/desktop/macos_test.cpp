// The macOS branches of the start-up and the capture, run here with a stand-in of quillhook:
// the shortcut it gives or refuses, and the screen permission it answers.
#include "desktop/desktop_fixture.h"
#include "desktop/quillhook_standin.h"

namespace desktop_test {
namespace {

class MacTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        app::DesktopPlatform& platform = app::desktop_platform();
        platform.name = "darwin";
        // Returned by reference, so the application works on the very object whose fields the
        // tests set and count.
        platform.import_quillhook = [this]() -> app::MacIntegration& { return quillhook; };
    }
    StandInQuillhook quillhook;
};

TEST_F(MacTest, TheShortcutListensFromConstructionAndIsStoppedOnceAtClose) {
    make();
    ASSERT_TRUE(app->hotkey);
    EXPECT_EQ(quillhook.hotkeys_made, 1);
    // This source listens as soon as it is made, so the application must not call start() on it.
    EXPECT_EQ(quillhook.shortcut->starts, 0) << "never started";
    EXPECT_EQ(app->status_var->get(), "Ready to scan on this computer.");
    quillhook.shortcut->words.put("unavailable");
    ASSERT_TRUE(pump_until(
        [&] {
            return app->status_var->get() == "Ctrl + Shift + A is unavailable. Use Crop screen.";
        },
        2));
    quillhook.shortcut->words.put("capture");
    ASSERT_TRUE(wait_for_overlays());
    EXPECT_EQ(quillhook.permission_asked, 1) << "asked anew at the capture start";
    xdotool("key Escape");
    ASSERT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
    app->close();
    EXPECT_EQ(quillhook.shortcut->stops, 1);
    app.reset();
    EXPECT_EQ(quillhook.shortcut->stops, 1) << "the object's end does not stop it again";
}

TEST_F(MacTest, AnApplicationEndedWithoutCloseStillStopsItsShortcutOnce) {
    make();
    ASSERT_TRUE(app->hotkey);
    // No close() came before, so destroying the application is the only step left that can stop
    // the shortcut.
    app.reset();
    EXPECT_EQ(quillhook.shortcut->stops, 1);
}

TEST_F(MacTest, AShortcutRefusedWithAnAttributeOrOSErrorLeavesCropScreen) {
    // These two error types count as "no shortcut here" and are turned into a status text; the
    // next test shows that a RuntimeError comes out of make() instead.
    const std::function<void()> refusals[] = {
        [] { throw host::OSError("Accessibility access is off"); },
        [] { throw host::AttributeError("MacHotkey"); },
    };
    for (const auto& refusal : refusals) {
        quillhook.refuse_hotkey = refusal;
        make();
        EXPECT_FALSE(app->hotkey);
        EXPECT_EQ(app->status_var->get(), "Use Crop screen. The system shortcut is unavailable.");
        EXPECT_TRUE(app->updates) << "the rest of the start-up goes on";
        // Each refusal needs a construction of its own, so the old application goes before the
        // next make().
        app.reset();
    }
}

TEST_F(MacTest, AnyOtherShortcutErrorEndsTheConstruction) {
    quillhook.refuse_hotkey = [] { throw host::RuntimeError("broken module"); };
    EXPECT_THROW(make(), host::RuntimeError);
}

TEST_F(MacTest, WithoutScreenPermissionACaptureShowsTheCardAndNothingElse) {
    make();
    // Withdrawn only after the start-up, so the refusal is met by the capture, which asks for
    // permission each time.
    quillhook.permission = false;
    app->capture();
    EXPECT_FALSE(app->capturing);
    EXPECT_EQ(window_state(), "normal") << "the window keeps its state";
    ASSERT_TRUE(app->card);
    EXPECT_EQ(card_title(), "Screen permission needed");
    EXPECT_EQ(card_message(),
              "Allow Norvane in System Settings → Privacy & Security → Screen Recording, then "
              "reopen it.");
    EXPECT_FALSE(card_details_enabled());
    // Overlays could still be opened by a later event, so the loop runs for a while before their
    // absence is checked.
    settle(400);
    EXPECT_TRUE(app->overlay_windows.empty());
}

TEST_F(MacTest, FilesHandedOverScanTheFirstPathFromTheIdleQueueInEveryMode) {
    const fs::path data = fs::path(NORVANE_SOURCE_DIR) / "tests" / "data" / "app";
    const fs::path first = data / "grey_gradient.png", second = data / "palette_stripes.png";
    const std::vector<std::uint8_t> first_pixels =
        imaging::pixels(imaging::to_rgb(imaging::Image::open(first)));
    // If the two pictures had equal pixels, the comparisons below could not tell which file was
    // scanned.
    ASSERT_NE(first_pixels, imaging::pixels(imaging::to_rgb(imaging::Image::open(second))));
    for (bool quick : {false, true}) {
        make({.quick_launch = quick});
        ASSERT_TRUE(tk().command_exists("::tk::mac::OpenDocument")) << "quick launch " << quick;
        tk().call({"::tk::mac::OpenDocument"});
        settle(300);
        EXPECT_FALSE(app->busy) << "no paths, nothing to scan";

        tk().call({"::tk::mac::OpenDocument", first.string(), second.string(), second.string()});
        // The call only queues the scan and returns; the pumping below runs the idle queue that
        // starts it.
        EXPECT_FALSE(app->busy) << "the scan waits for the idle queue";
        ASSERT_TRUE(pump_until([&] { return app->busy; }, 5));
        ASSERT_TRUE(app->full_frame);
        EXPECT_EQ(imaging::pixels(*app->full_frame), first_pixels);
        ASSERT_TRUE(pump_until([&] { return !app->busy; }, 60));
        // Checked again after the scan has ended, when a queued second file would have replaced
        // the frame.
        EXPECT_EQ(imaging::pixels(*app->full_frame), first_pixels) << "the others are ignored";
        app.reset();
    }
}

TEST(QuillhookTest, OutsideMacOSTheModuleIsAnImportError) {
    EXPECT_THROW(app::import_quillhook(), host::ImportError);
}

}  // namespace
}  // namespace desktop_test
