// The desktop poll, the shortcut poll and the release answers: what a resident instance does
// with the tray's entries, the shortcut, session words and a release check.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

#include "desktop/desktop_fixture.h"
#include "desktop/quillhook_standin.h"
#include "trayhold/testing.h"

namespace desktop_test {
namespace {

using trayhold::DesktopEvent;

// Feeds the application through its desktop_events queue, its shortcut source and its tray icon,
// then reads the outcome from the status text, the window state, the overlay windows and what is
// left in the queue. Tests that call poll_desktop() straight after put() decide themselves how
// many polls run; tests that use pump_until leave the polling to the application's own event loop.
// ReleaseTest builds on the same fixture and adds a local HTTPS server, so that an update check
// can run from the menu entry to its answer.
class EventsTest : public DesktopTest {
  protected:
    // Empty text is sent as std::monostate, the form of an event without a payload, so this helper
    // cannot queue an empty string.
    void put(const std::string& action, std::string text = {}) {
        if (text.empty())
            app->desktop_events->put(DesktopEvent{action, std::monostate{}});
        else
            app->desktop_events->put(DesktopEvent{action, text});
    }
};

TEST_F(EventsTest, TwentyQueuedEventsAreHandledSixteenThenFour) {
    make();
    // The numbered texts make the status name the last event handled: "event 16" means the first
    // poll went through 1 to 16 in order, which leaves 20 - 16 = 4 in the queue.
    for (int i = 1; i <= 20; ++i) put("message", "event " + std::to_string(i));
    app->poll_desktop();
    EXPECT_EQ(app->status_var->get(), "event 16");
    EXPECT_EQ(app->desktop_events->size(), 4u);
    app->poll_desktop();
    EXPECT_EQ(app->status_var->get(), "event 20");
    EXPECT_TRUE(app->desktop_events->empty());
}

TEST_F(EventsTest, UnknownActionsCountButDoNothing) {
    make();
    // Sixteen unknown actions use up one poll's whole share. If they did not count, the message
    // behind them would be handled in the same poll and the status would change; instead one of
    // the 17 events stays queued.
    for (int i = 0; i < 16; ++i) put("bogus");
    put("message", "after sixteen");
    app->poll_desktop();
    EXPECT_EQ(app->status_var->get(), "Ready to scan on this computer.");
    EXPECT_EQ(app->desktop_events->size(), 1u);
    EXPECT_EQ(window_state(), "normal");
}

TEST_F(EventsTest, ToggleFromTheTraySwitchesThePreferenceAndTheMenuMarkFollows) {
    make();
    ASSERT_FALSE(app->updates->enabled());
    put("toggle");
    app->poll_desktop();
    EXPECT_TRUE(app->updates->enabled());
    // A Tk checkbutton flips its variable when it is clicked, but a tray event never passes
    // through that widget, so the application has to set the variable itself. That is why the mark
    // is checked apart from the preference.
    EXPECT_TRUE(app->update_opt->get());
    EXPECT_TRUE(fs::is_regular_file(app->updates->path()));
    put("toggle");
    app->poll_desktop();
    EXPECT_FALSE(app->updates->enabled());
    EXPECT_FALSE(app->update_opt->get());
}

TEST_F(EventsTest, QuitEndsTheApplicationAndNothingAfterItIsHandled) {
    make();
    tk().withdraw(".");
    put("quit");
    put("open");
    app->poll_desktop();
    EXPECT_FALSE(app->tk->root_alive());
    // Two events went in and one came out, so the poll stops at "quit" itself. Going on to "open"
    // would mean working on a root window that no longer exists.
    EXPECT_EQ(app->desktop_events->size(), 1u) << "open is never handled";
}

TEST_F(EventsTest, OpenShowsTheWindowAndCropStartsACaptureFromThePoll) {
    make();
    tk().withdraw(".");
    put("open");
    // No poll is called here: pumping the event loop is enough for the application's own poll to
    // pick the event up.
    ASSERT_TRUE(pump_until([&] { return window_state() == "normal"; }, 2));
    put("crop");
    ASSERT_TRUE(wait_for_overlays());
    // "open" has made the window visible by now, so this capture is not a quiet one; one started
    // with the window withdrawn is.
    EXPECT_FALSE(app->quiet_capture);
    xdotool("key Escape");
    EXPECT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
}

TEST_F(EventsTest, CtrlShiftAStartsACaptureFromAnyWindow) {
    make();
    // With the window hidden it cannot take the key press through focus, so only the global grab
    // can start the capture.
    tk().withdraw(".");
    settle(300);  // the listener has taken its grabs
    xdotool("key ctrl+shift+a");
    ASSERT_TRUE(wait_for_overlays());
    EXPECT_TRUE(app->quiet_capture);
    xdotool("key Escape");
    ASSERT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
    // A cancelled quiet capture leaves the window hidden, as it was before.
    EXPECT_EQ(window_state(), "withdrawn");
}

TEST_F(EventsTest, TheShortcutPollTurnsEveryWordIntoItsAction) {
    make();
    // The real listener is stopped before it is replaced, so that the words the test puts in are
    // the only ones the poll gets.
    app->hotkey->stop();
    // The application owns the StandInHotkey, while the test shares its state, so the stop count
    // can still be read after close().
    auto shortcut = std::make_shared<StandInShortcut>();
    app->hotkey = std::make_unique<StandInHotkey>(shortcut);
    // All four words wait at once: "unavailable" sets the status, "bogus" does nothing, the first
    // "capture" starts one and the second finds it already under way.
    for (const char* word : {"unavailable", "bogus", "capture", "capture"})
        shortcut->words.put(word);
    ASSERT_TRUE(pump_until([&] { return app->capturing; }, 2));
    EXPECT_EQ(app->status_var->get(), "Ctrl + Shift + A is unavailable. Use Crop screen.");
    ASSERT_TRUE(wait_for_overlays());
    EXPECT_EQ(app->overlay_windows.size(), 2u) << "the second capture returned at once";
    xdotool("key Escape");
    EXPECT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
    // The poll goes on after "unavailable".
    shortcut->words.put("capture");
    EXPECT_TRUE(wait_for_overlays());
    app->close();
    EXPECT_EQ(shortcut->stops, 1);
}

TEST_F(EventsTest, TheTrayMenuCropsAndQuits) {
    start_tray_host();
    make({.background = true});
    ASSERT_TRUE(app->tray);
    ASSERT_TRUE(pump_until([&] { return app->tray->ready().is_set(); }, 10));
    std::pair<int, int> icon;
    // The lambda stores each answer in icon, so the position that ends the wait is the one clicked
    // below; a negative first value means there is no icon to click yet.
    ASSERT_TRUE(pump_until([&] { return (icon = tray_icon()).first >= 0; }, 10));
    const std::string at = std::to_string(icon.first) + " " + std::to_string(icon.second);

    // The menu as the desktop shows it; then "Crop screen", two entries down.
    xdotool("mousemove " + at + " click 3");
    // The menu needs time to open before it can be pictured or take keys.
    settle(600);
    screenshot("tray_menu.png", {0, 0, 480, 320});
    xdotool("key Down Down Return");
    ASSERT_TRUE(wait_for_overlays());
    EXPECT_TRUE(app->quiet_capture) << "started from the tray with the window hidden";
    xdotool("key Escape");
    ASSERT_TRUE(pump_until([&] { return app->overlay_windows.empty(); }, 3));
    EXPECT_EQ(window_state(), "withdrawn");

    // "Quit Norvane", the fifth entry (separators are skipped by the keyboard), once the
    // tray's menu has closed and the overlay's grab is gone.
    settle(800);
    // One xdotool run clicks, waits 0.6 s for the menu to open and then types.
    xdotool("mousemove " + at + " click 3 sleep 0.6 key Down Down Down Down Down Return");
    EXPECT_TRUE(pump_until([&] { return !app->tk->root_alive(); }, 5));
}

// A local HTTPS release server with a certificate from a CA made for this run.
class ReleaseTest : public EventsTest {
  protected:
    // Runs once for the suite, so its tests share one certificate folder and one server. It hides
    // the base's static function of the same name, which therefore has to be called by hand.
    static void SetUpTestSuite() {
        DesktopTest::SetUpTestSuite();
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/norvane-release-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string quiet = " >/dev/null 2>&1";
        std::string script =
            "cd " + folder_ + " && openssl req -x509" + ec +
            " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Desktop Test CA'"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
            quiet + " && openssl req" + ec +
            " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'" + quiet +
            " && printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > server.ext"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
            " -days 2 -extfile server.ext -out server.pem" +
            quiet;
        ASSERT_EQ(std::system(script.c_str()), 0) << "openssl made the test certificates";
        int out = -1;
        server_ = new Child({"python3", NORVANE_SOURCE_DIR "/tests/trayhold/release_server.py",
                             folder_ + "/server.pem", folder_ + "/server.key"},
                            &out);
        FILE* reader = fdopen(out, "r");
        // The read blocks until the server has printed its port, so serve() has a valid number to
        // build its URL from.
        ASSERT_TRUE(reader && fscanf(reader, "%d", &port_) == 1) << "the release server started";
        // This closes the descriptor in out as well, so it must not be closed a second time.
        fclose(reader);
    }
    static void TearDownTestSuite() {
        // The server goes before the folder that holds its certificate and key. Deleting a null
        // server_, left by a set-up that stopped early, does nothing.
        delete server_;
        server_ = nullptr;
        trayhold::testing::set_release_endpoint("", "");
        fs::remove_all(folder_);
    }
    // The case is the first part of the URL's path, as in /status404/norvane/releases.json, and
    // the run's ca.pem goes along with it. Call this before the check starts.
    static void serve(const std::string& release_case) {
        trayhold::testing::set_release_endpoint("https://127.0.0.1:" + std::to_string(port_) + "/" +
                                                    release_case + "/norvane/releases.json",
                                                folder_ + "/ca.pem");
    }
    // "Check for updates" from the menu, and the application's answer to its result.
    void check_from_menu() {
        const std::string menu = tk().call({app->menubar, "entrycget", "Norvane", "-menu"});
        tk().call({menu, "invoke", 0});
        // The check must already be running here; otherwise the wait below could succeed before it
        // had begun.
        ASSERT_TRUE(app->updates->running());
        ASSERT_TRUE(pump_until([&] { return !app->updates->running(); }, 20));
        // The end of the check is not yet its answer: the result still has to be picked up and
        // shown, which takes further turns of the event loop.
        settle(100);
    }

    static inline std::string folder_;
    static inline Child* server_ = nullptr;
    static inline int port_ = 0;
};

TEST_F(ReleaseTest, AManualCheckReportsTheSameVersionAFailureAndANewerVersion) {
    make();
    struct Case {
        const char* release_case;
        const char* status;
        bool button;
    };
    // One application goes through all three cases, so the one that packs the update button comes
    // last, after the two that expect it unpacked.
    const Case cases[] = {
        {"current", "You have the current version.", false},
        {"status404", "Could not check for updates. Offline scanning remains available.", false},
        {"good", "Norvane 0.9.5 is available to download.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release_case);
        serve(c.release_case);
        // Hiding the window anew in each round makes the "normal" below the work of this check and
        // not a leftover of the one before.
        tk().withdraw(".");
        settle();
        check_from_menu();
        EXPECT_EQ(app->status_var->get(), c.status);
        EXPECT_EQ(window_state(), "normal") << "a check the user asked for opens the window";
        EXPECT_EQ(tk().call({"winfo", "manager", app->update_button}), c.button ? "pack" : "");
        EXPECT_GT(app->updates->last(), 0) << "finished stamped the check";
    }
}

TEST_F(ReleaseTest, ANewerVersionFoundWithATrayIsHandledToTheEnd) {
    start_tray_host();
    make({.background = true});
    ASSERT_TRUE(app->tray);
    serve("wide-groups");
    check_from_menu();
    // 0.10.0 is newer than 0.9.4 only if the groups are compared as numbers, 10 against 9; as
    // text, "10" would sort before "9".
    EXPECT_EQ(app->status_var->get(), "Norvane 0.10.0 is available to download.");
    EXPECT_EQ(tk().call({"winfo", "manager", app->update_button}), "pack");
    EXPECT_EQ(window_state(), "normal");
    std::string tooltip;
    EXPECT_TRUE(pump_until(
        [&] { return (tooltip = tray_tooltip()) == "Norvane 0.10.0 update available"; }, 5))
        << tooltip;
    app->close();
}

TEST_F(ReleaseTest, AnAutomaticCheckWithNoNewsShowsNothing) {
    make();
    tk().withdraw(".");
    serve("current");
    // The events are queued by hand, so no check runs. The false marks them as automatic: neither
    // the current version 0.9.4 nor a missing version may change the status or open the window,
    // though a manual check reports both.
    app->desktop_events->put(DesktopEvent{"release", trayhold::Release{"0.9.4", false}});
    app->desktop_events->put(DesktopEvent{"release", trayhold::Release{std::nullopt, false}});
    app->poll_desktop();
    EXPECT_EQ(app->status_var->get(), "Ready to scan on this computer.");
    EXPECT_EQ(window_state(), "withdrawn");
    EXPECT_FALSE(app->updates->running());
    // A newer version found automatically reports without opening the window.
    app->desktop_events->put(DesktopEvent{"release", trayhold::Release{"1.0.0", false}});
    app->poll_desktop();
    EXPECT_EQ(app->status_var->get(), "Norvane 1.0.0 is available to download.");
    EXPECT_EQ(window_state(), "withdrawn");
}

TEST_F(EventsTest, TheUpdateButtonOpensTheDownloadPageAsOneArgumentOfXdgOpen) {
    // A stand-in xdg-open that writes each argument it gets on a line of its own.
    const fs::path bin = scratch / "bin";
    fs::create_directories(bin);
    const fs::path log = scratch / "opened.txt";
    {
        // The inner block closes the stream, so the script is complete on disk before anything
        // runs it.
        std::ofstream script(bin / "xdg-open");
        // The arguments are written to a .part file that is then renamed, so once opened.txt
        // exists it is whole and the wait below cannot see half of it.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << log.string()
               << ".part && mv " << log.string() << ".part " << log.string() << "\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    make();
    tk().call({app->update_button, "invoke"});
    const bool opened = pump_until([&] { return fs::exists(log); }, 5);
    // PATH is put back before the ASSERT, which would leave the test at once and pass the changed
    // value on to later tests.
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(opened);
    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    // Each argument has its own line, so a second line would mean the address had been split or
    // something had been added.
    EXPECT_FALSE(std::getline(in, second)) << "exactly one argument";
    const trayhold::Api& api = trayhold::load(reinterpret_cast<const void*>(&trayhold_api));
    EXPECT_EQ(first, api.download_page);
    EXPECT_TRUE(first.starts_with("https://"));
}

}  // namespace
}  // namespace desktop_test
