// The desktop start-up: what a resident run builds and a quick-launch run leaves out, the
// shortcut's environment rule, the stored preference on the menu, and a background start.
#include <fstream>

#include "desktop/desktop_fixture.h"
#include "desktop/quillhook_standin.h"

namespace desktop_test {
namespace {

// Builds the application under different platform names, environments and options, and checks
// which desktop parts exist afterwards: menu, update checker, shortcut, tray icon and window.
// Whatever steers the start-up, such as the platform table, WAYLAND_DISPLAY or the preferences
// file, has to be in place before make(), since that is where it takes effect.
class StartupTest : public DesktopTest {
  protected:
    // Lists a menu in order. A separator has no -label to ask for and is shown as "---", and a
    // tear-off entry is left out, so positions in the result can differ from Tk's own indices.
    std::vector<std::string> menu_labels(const std::string& menu) {
        std::vector<std::string> labels;
        const int last = tk().call_int({menu, "index", "end"});
        for (int i = 0; i <= last; ++i) {
            const std::string type = tk().call({menu, "type", i});
            if (type == "tearoff") continue;
            labels.push_back(type == "separator" ? "---"
                                                 : tk().call({menu, "entrycget", i, "-label"}));
        }
        return labels;
    }
};

TEST_F(StartupTest, AResidentRunBuildsTheMenuTheCheckerTheShortcutAndTheUpdateButton) {
    make();
    EXPECT_TRUE(app->hotkey) << "DISPLAY is set and WAYLAND_DISPLAY is not";
    ASSERT_TRUE(app->updates);
    EXPECT_FALSE(app->tray) << "no tray host on this screen";
    EXPECT_EQ(tk().call({".", "cget", "-menu"}), app->menubar);
    EXPECT_EQ(menu_labels(app->menubar), (std::vector<std::string>{"Norvane"}));
    const std::string menu = tk().call({app->menubar, "entrycget", "Norvane", "-menu"});
    EXPECT_EQ(menu_labels(menu),
              (std::vector<std::string>{"Check for updates", "Check automatically", "---",
                                        "Quit Norvane"}));
    // Without a tear-off entry Tk counts from 0 and the separator takes a number too: check 0,
    // automatic 1, separator 2, quit 3. The invoke calls below rely on these indices.
    EXPECT_EQ(tk().call({menu, "cget", "-tearoff"}), "0");
    EXPECT_EQ(tk().call({menu, "type", 1}), "checkbutton");
    EXPECT_FALSE(app->update_opt->get()) << "no stored preference: automatic checks off";
    EXPECT_EQ(tk().call({app->update_button, "cget", "-text"}), "View desktop update");
    EXPECT_EQ(tk().call({"winfo", "manager", app->update_button}), "") << "packed only later";
    EXPECT_EQ(window_state(), "normal");

    // The menu's "Check automatically" switches the stored preference and its own mark.
    tk().call({menu, "invoke", 1});
    EXPECT_TRUE(app->updates->enabled());
    EXPECT_TRUE(app->update_opt->get());
    EXPECT_TRUE(fs::is_regular_file(app->updates->path()));

    // "Quit Norvane" ends the application.
    tk().call({menu, "invoke", 3});
    EXPECT_FALSE(app->tk->root_alive());
}

TEST_F(StartupTest, ThePlatformNameChoosesTheHeaderTheShortcutAndTheOpenDocumentHook) {
    // The table itself is changed below, so the build's own name is read from the saved copy.
    EXPECT_EQ(saved_platform.name, "linux") << "the build names the system it targets";
    StandInQuillhook quillhook;
    auto windows_shortcut = std::make_shared<StandInShortcut>();
    app::DesktopPlatform& platform = app::desktop_platform();
    // Both functions refer to locals of this test, so they must not be called once it has
    // returned.
    platform.import_quillhook = [&]() -> app::MacIntegration& { return quillhook; };
    platform.make_windows_hotkey = [&]() -> std::unique_ptr<trayhold::HotkeySource> {
        return std::make_unique<StandInHotkey>(windows_shortcut);
    };
    struct Case {
        const char* name;
        const char* label;
        bool shortcut_named, shortcut, tray, open_document;
    };
    // The flags describe a resident run. For "darwin" with quick launch, shortcut and tray turn
    // false through "&& !quick", while the label and the open-document hook stay as listed.
    const Case cases[] = {
        // Windows and macOS build their tray icon without asking; elsewhere it needs a tray
        // host, which this screen has not.
        {"linux", "LINUX BETA", false, true, false, false},
        {"win32", "WINDOWS BETA", true, true, true, false},
        {"darwin", "MAC BETA", true, true, true, true},
        // Any other system: a plain desktop without a global shortcut.
        {"freebsd", "DESKTOP BETA", false, false, false, false},
        {"sunos5", "DESKTOP BETA", false, false, false, false},
    };
    for (const Case& c : cases) {
        platform.name = c.name;
        for (bool quick : {false, true}) {
            make({.quick_launch = quick});
            const std::string run = std::string(c.name) + (quick ? ", quick launch" : "");
            EXPECT_EQ(tk().call({".header.platform", "cget", "-text"}), c.label) << run;
            EXPECT_EQ(tk().exists(".body.actions.shortcut"), c.shortcut_named && !quick) << run;
            EXPECT_EQ(static_cast<bool>(app->hotkey), c.shortcut && !quick) << run;
            EXPECT_EQ(static_cast<bool>(app->tray), c.tray && !quick) << run;
            // Not tied to quick: a quick-launch run on macOS must take files handed over by the
            // system as well.
            EXPECT_EQ(tk().command_exists("::tk::mac::OpenDocument"), c.open_document) << run;
            // Each of the ten runs starts afresh, so no widget or command of one can be mistaken
            // for the next one's.
            app.reset();
        }
    }
}

TEST_F(StartupTest, CheckAutomaticallyShowsTheStoredPreferenceAtStartUp) {
    fs::create_directories(scratch / "config" / "Tessaridge" / "Norvane");
    // The temporary stream is closed at the end of this statement, so make() finds the whole file.
    std::ofstream(scratch / "config" / "Tessaridge" / "Norvane" / "preferences.json")
        << R"({"checkUpdates": true, "lastCheck": 0})";
    make();
    EXPECT_TRUE(app->update_opt->get());
}

TEST_F(StartupTest, AQuickLaunchRunKeepsNoneOfTheDesktop) {
    make({.quick_launch = true, .external_file = true});
    EXPECT_FALSE(app->hotkey);
    EXPECT_FALSE(app->updates);
    EXPECT_FALSE(app->tray);
    // Without a menu there is no mark to hold, so the variable is not made at all; code shared by
    // both kinds of run must allow for it being null.
    EXPECT_FALSE(app->update_opt);
    EXPECT_EQ(tk().call({".", "cget", "-menu"}), "");
    EXPECT_EQ(window_state(), "withdrawn");
}

TEST_F(StartupTest, UnderWaylandThereIsNoShortcut) {
    // WAYLAND_DISPLAY alone rules the shortcut out; the update checker does not depend on it.
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    make();
    EXPECT_FALSE(app->hotkey);
    EXPECT_TRUE(app->updates);
    // The checks above are EXPECTs, which do not leave the test, so this line is reached after a
    // failed one and later tests do not inherit the variable.
    unsetenv("WAYLAND_DISPLAY");
}

TEST_F(StartupTest, ABackgroundStartWithoutATrayShowsTheWindowAtOnce) {
    make({.background = true});
    EXPECT_FALSE(app->tray);
    // With no tray icon to open it from, a window left hidden would be out of the user's reach.
    EXPECT_EQ(window_state(), "normal");
}

TEST_F(StartupTest, ABackgroundStartWithAVisibleTrayIconStaysInTheTray) {
    start_tray_host();
    make({.background = true});
    ASSERT_TRUE(app->tray);
    EXPECT_EQ(window_state(), "withdrawn");
    // The state is checked on both sides of this wait, so a re-check that wrongly opened the
    // window would show.
    settle(4500);  // past the 3.5 s re-check
    EXPECT_TRUE(app->tray->ready().is_set());
    EXPECT_EQ(window_state(), "withdrawn");
    app->close();
}

}  // namespace
}  // namespace desktop_test
