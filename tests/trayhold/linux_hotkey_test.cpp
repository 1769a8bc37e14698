/*
 * Drives the Linux hotkey source against a real X server: key presses are injected with a
 * command-line tool, and the words the listener queues are read back with `drain`. A second X
 * client takes or probes the same key combinations, because a grab held elsewhere is visible only
 * as a refused request. The tests share the display's lock keys and grabs, so each has to leave
 * both as it found them. Results arrive from another thread, hence the polling with sleeps instead
 * of immediate reads.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "support/child_process.h"
#include "trayhold_fixture.h"

namespace {

using namespace trayhold_test;
using namespace std::chrono_literals;
using Words = std::vector<std::string>;

constexpr uint16_t CTRL_SHIFT = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

// `keys` reaches the shell unquoted, so a space separates two chords pressed one after the other.
// A failed assertion leaves only this function; the calling test carries on, already marked as
// failed.
void press(const std::string& keys) {
    ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0) << keys;
}

// Another program on the same display, for holding or probing the shortcut's grabs.
class OtherClient {
  public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
        // `xcb_connect` returns a connection object even on failure, so the error has to be asked
        // for before the setup data is read.
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        keycode_ = keycode_of_a();
    }
    ~OtherClient() { xcb_disconnect(connection_); }

    // Whether the server gave this client the grab (false when someone else holds it).
    bool grab(uint16_t modifiers) {
        // The checked request waits for the server's verdict, so the answer is known on return. A
        // null error means the grab was accepted.
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, keycode_,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(error);
        return !error;
    }
    void ungrab(uint16_t modifiers) {
        free(xcb_request_check(connection_,
                               xcb_ungrab_key_checked(connection_, keycode_, root_, modifiers)));
    }
    // Whether none of the four combinations is grabbed by anyone else right now.
    bool all_four_free() {
        bool free_now = true;
        const int lock_states[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                   XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
        for (int locks : lock_states) {
            auto modifiers = static_cast<uint16_t>(CTRL_SHIFT | locks);
            if (grab(modifiers))
                ungrab(modifiers);
            else
                free_now = false;
        }
        return free_now;
    }

  private:
    xcb_keycode_t keycode_of_a() {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        int count = setup->max_keycode - setup->min_keycode + 1;
        // The reply is one flat table with `keysyms_per_keycode` entries for each key, so a key's
        // unshifted symbol is at the start of its row. With a lowest keycode of 8, a match in row
        // 30 gives keycode 38.
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        xcb_keycode_t found = 0;
        for (int key = 0; key < count && !found; ++key)
            if (keysyms[key * reply->keysyms_per_keycode] == 'a')
                found = static_cast<xcb_keycode_t>(setup->min_keycode + key);
        free(reply);
        return found;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_keycode_t keycode_ = 0;
};

// Waits for the listener's first word, pressing the shortcut until it has its grabs.
std::string first_word(trayhold::HotkeySource& hotkey, bool keep_pressing) {
    for (int i = 0; i < 50; ++i) {
        if (keep_pressing) press("ctrl+shift+a");
        std::this_thread::sleep_for(100ms);
        Words words = hotkey.drain();
        if (!words.empty()) return words.front();
    }
    return "<nothing>";
}

// Clears words left from earlier presses, then listens for the full half second even once a word
// has come. That is how duplicates show up, and how an empty result means that nothing was sent.
Words words_after(trayhold::HotkeySource& hotkey, const std::string& keys) {
    hotkey.drain();
    press(keys);
    Words words;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(50ms);
        for (auto& word : hotkey.drain()) words.push_back(word);
    }
    return words;
}

// The X server resets when its last client leaves, and refuses connections meanwhile; one
// connection held for the whole run keeps it up between tests.
class KeepDisplay : public ::testing::Environment {
  public:
    void SetUp() override { connection_ = xcb_connect(nullptr, nullptr); }
    void TearDown() override { xcb_disconnect(connection_); }

  private:
    xcb_connection_t* connection_ = nullptr;
};
// The initialiser runs before `main`, which registers the environment in time for the first test.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const keep_display = ::testing::AddGlobalTestEnvironment(new KeepDisplay);

TEST(LinuxHotkey, CtrlShiftAGivesCaptureWithAnyLockStateAndNothingWithAlt) {
    auto hotkey = api().make_linux_hotkey();
    EXPECT_EQ(hotkey->drain(), Words{}) << "nothing before it starts";
    hotkey->start();
    ASSERT_EQ(first_word(*hotkey, true), "capture");

    EXPECT_EQ(words_after(*hotkey, "ctrl+shift+a"), Words{"capture"});
    EXPECT_EQ(words_after(*hotkey, "ctrl+shift+a ctrl+shift+a"), (Words{"capture", "capture"}));
    EXPECT_EQ(words_after(*hotkey, "ctrl+shift+alt+a"), Words{});
    EXPECT_EQ(words_after(*hotkey, "ctrl+a"), Words{});
    EXPECT_EQ(words_after(*hotkey, "shift+a"), Words{});

    // The lock keys toggle, so the presses step through Caps Lock, both, Num Lock alone and
    // finally neither. The last press matters to later tests, which use the same display.
    press("Caps_Lock");
    EXPECT_EQ(words_after(*hotkey, "ctrl+shift+a"), Words{"capture"}) << "Caps Lock on";
    press("Num_Lock");
    EXPECT_EQ(words_after(*hotkey, "ctrl+shift+a"), Words{"capture"}) << "both locks on";
    EXPECT_EQ(words_after(*hotkey, "ctrl+shift+alt+a"), Words{}) << "both locks on, with Alt";
    press("Caps_Lock");
    EXPECT_EQ(words_after(*hotkey, "ctrl+shift+a"), Words{"capture"}) << "Num Lock on";
    press("Num_Lock");

    OtherClient other;
    EXPECT_FALSE(other.all_four_free()) << "the listener holds the grabs";
    hotkey->stop();
    EXPECT_TRUE(other.all_four_free()) << "stop ended the thread and released every grab";
    EXPECT_EQ(words_after(*hotkey, "ctrl+shift+a"), Words{});
}

TEST(LinuxHotkey, AShortcutHeldByAnotherProgramIsUnavailableAndLeavesNoGrab) {
    OtherClient other;
    // Only the combination without locks is taken, so the server can still accept the listener's
    // other three. This makes a partly successful setup the case under test.
    ASSERT_TRUE(other.grab(CTRL_SHIFT));
    auto hotkey = api().make_linux_hotkey();
    hotkey->start();
    EXPECT_EQ(first_word(*hotkey, false), "unavailable");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(hotkey->drain(), Words{}) << "exactly one word";
    // This client's own grab goes first; the probe after it then tells whether the listener left
    // any of its own.
    other.ungrab(CTRL_SHIFT);
    EXPECT_TRUE(other.all_four_free()) << "the grabs the server accepted went with the connection";
    hotkey->stop();  // returns at once for a thread that has ended
}

TEST(LinuxHotkey, StopWhileSettingUpEndsTheThreadAndReleasesTheShortcut) {
    auto hotkey = api().make_linux_hotkey();
    hotkey->start();
    hotkey->stop();
    // Had the thread missed `done`, it would hold its grabs by now.
    std::this_thread::sleep_for(600ms);
    OtherClient other;
    EXPECT_TRUE(other.all_four_free());
    EXPECT_EQ(hotkey->drain(), Words{});
    auto never_started = api().make_linux_hotkey();
    never_started->stop();
}

TEST(LinuxHotkey, AnXServerThatGoesAwayWhileListeningIsUnavailable) {
    // An X server of this test's own, so it can be ended under the listener.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t test_process = getpid();
    pid_t server = fork();
    if (server == 0) {
        support::end_with_test_process(test_process);
        close(out[0]);
        std::string fd = std::to_string(out[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", nullptr);
        _exit(127);
    }
    // With the parent's write end closed, a server that fails to start produces end of file in
    // `fgets` instead of an endless wait.
    close(out[1]);
    char number[32] = "";
    FILE* reader = fdopen(out[0], "r");
    ASSERT_TRUE(fgets(number, sizeof number, reader)) << "Xvfb did not start";
    fclose(reader);
    // The server writes its display number and a newline, so "99\n" becomes ":99". Both the
    // listener and the key presses find the private server through this variable.
    ScopedEnv display("DISPLAY", ":" + std::string(number, strcspn(number, "\n")));

    auto hotkey = api().make_linux_hotkey();
    hotkey->start();
    ASSERT_EQ(first_word(*hotkey, true), "capture");
    // Captures left over from the repeated presses must go, or the next `first_word` could return
    // "capture" instead of the word for the lost server.
    hotkey->drain();
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    EXPECT_EQ(first_word(*hotkey, false), "unavailable");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(hotkey->drain(), Words{}) << "exactly one word";
    hotkey->stop();
}

TEST(LinuxHotkey, NoDisplayIsUnavailable) {
    ScopedEnv display("DISPLAY", ":9999");
    auto hotkey = api().make_linux_hotkey();
    hotkey->start();
    EXPECT_EQ(first_word(*hotkey, false), "unavailable");
    hotkey->stop();
}

}  // namespace
