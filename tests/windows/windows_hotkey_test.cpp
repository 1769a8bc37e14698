/*
 * Exercises WindowsHotkey against the real Windows message queue and hotkey registration. The
 * tests start an object, wait for ready() before looking at registered() or sending it anything,
 * and read the outcome as strings from drain(). Presses are made in two ways: WM_HOTKEY messages
 * posted straight to its thread, which test the filtering, and keystrokes through SendInput, which
 * test the registration itself. The shortcut is shared by the whole desktop, so these tests can
 * disturb each other if run at the same time.
 */
#include "norvane_app/app/windows_hotkey.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using app::WindowsHotkey;
using Events = std::vector<trayhold::HotkeyEvent>;

// Drains until `count` events came or a few seconds passed.
Events collect(WindowsHotkey& hotkey, std::size_t count) {
    Events got;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < limit) {
        // A single drain may bring several events, and all are kept, so the result can exceed
        // count and a surplus event fails the comparison in the caller.
        for (auto& event : hotkey.drain()) got.push_back(event);
        Sleep(5);
    }
    return got;
}

// Only watches and never calls stop(), so true means that the thread ended by itself.
bool ends_within(const WindowsHotkey& hotkey, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (hotkey.running() && std::chrono::steady_clock::now() < until) Sleep(5);
    return !hotkey.running();
}

// Imitates what Windows sends for a hotkey: the identifier in wParam, the modifiers and key in
// lParam. Posting needs a thread that already has a message queue, so callers wait for ready()
// first.
void press(const WindowsHotkey& hotkey, WPARAM identifier) {
    ASSERT_TRUE(PostThreadMessageW(hotkey.thread_id(), WM_HOTKEY, identifier,
                                   MAKELPARAM(MOD_CONTROL | MOD_SHIFT, 'A')));
}

TEST(WindowsHotkey, ConstantsAreCtrlShiftAWithoutRepeat) {
    EXPECT_EQ(WindowsHotkey::identifier, 617);
    EXPECT_EQ(WindowsHotkey::modifiers, unsigned(MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT));
    EXPECT_EQ(WindowsHotkey::key, unsigned('A'));
}

TEST(WindowsHotkey, EachPressOfItsIdentifierQueuesOneCaptureInOrder) {
    WindowsHotkey hotkey;
    EXPECT_FALSE(hotkey.ready().is_set());  // the constructor does not start the thread
    hotkey.start();
    ASSERT_TRUE(hotkey.ready().wait_for(std::chrono::seconds(5)));
    ASSERT_TRUE(hotkey.registered());
    EXPECT_EQ(hotkey.drain(), Events{});

    press(hotkey, WindowsHotkey::identifier);
    press(hotkey, WindowsHotkey::identifier + 1);  // another program's hotkey: ignored
    // The right identifier under a different message must not count as a press either.
    PostThreadMessageW(hotkey.thread_id(), WM_USER, WindowsHotkey::identifier, 0);
    press(hotkey, WindowsHotkey::identifier);
    // Messages are handled in order: once the last press is queued, the others were seen.
    EXPECT_EQ(collect(hotkey, 2), (Events{"capture", "capture"}));
    // Four messages went in and two captures came out; a further event here would mean that one of
    // the two decoys got through.
    EXPECT_EQ(hotkey.drain(), Events{});
    EXPECT_TRUE(hotkey.running());

    hotkey.stop();
    EXPECT_FALSE(hotkey.running());
    EXPECT_EQ(hotkey.drain(), Events{});
}

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one of Windows does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void send_key(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // SendInput returns how many events it inserted; 0 means that the input was blocked.
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

// Ctrl+Shift+A typed on the keyboard, with the A key going down `downs` times before it is
// released (as the keyboard's auto-repeat does while it is held).
void type_shortcut(int downs) {
    // The modifiers go down before A and come up after it, since the hotkey fires on the key press
    // while they are held. Releasing all three keeps them from affecting later input.
    send_key(VK_CONTROL, false);
    send_key(VK_SHIFT, false);
    for (int i = 0; i < downs; ++i) send_key('A', false);
    send_key('A', true);
    send_key(VK_SHIFT, true);
    send_key(VK_CONTROL, true);
}

TEST(WindowsHotkey, TypedShortcutQueuesOneCapture) {
    WindowsHotkey hotkey;
    hotkey.start();
    ASSERT_TRUE(hotkey.ready().wait_for(std::chrono::seconds(5)));
    ASSERT_TRUE(hotkey.registered());
    type_shortcut(1);
    EXPECT_EQ(collect(hotkey, 1), Events{"capture"});
    // Leaves time for a second, unwanted event to arrive before the queue is checked for being
    // empty.
    Sleep(200);
    EXPECT_EQ(hotkey.drain(), Events{});
    hotkey.stop();
}

TEST(WindowsHotkey, HoldingTheKeysDownQueuesOnePress) {
    if (running_under_wine()) GTEST_SKIP() << "Wine repeats hotkeys despite MOD_NOREPEAT";
    WindowsHotkey hotkey;
    hotkey.start();
    ASSERT_TRUE(hotkey.ready().wait_for(std::chrono::seconds(5)));
    ASSERT_TRUE(hotkey.registered());
    // Five key-down events with no release between them stand for one long hold, which
    // MOD_NOREPEAT should reduce to a single capture.
    type_shortcut(5);
    EXPECT_EQ(collect(hotkey, 1), Events{"capture"});
    Sleep(200);
    EXPECT_EQ(hotkey.drain(), Events{});
    hotkey.stop();
}

TEST(WindowsHotkey, TakenShortcutReportsUnavailableOnceAndStopFreesItForTheNextObject) {
    // Windows grants a key combination to one registration at a time, so while holder runs, the
    // attempt of second must fail.
    WindowsHotkey holder;
    holder.start();
    ASSERT_TRUE(holder.ready().wait_for(std::chrono::seconds(5)));
    ASSERT_TRUE(holder.registered());

    WindowsHotkey second;
    second.start();
    // ready() is set after a failed registration too, so waiting for it does not tell success;
    // registered() does.
    ASSERT_TRUE(second.ready().wait_for(std::chrono::seconds(5)));
    EXPECT_FALSE(second.registered());
    EXPECT_TRUE(ends_within(second, std::chrono::seconds(5)));
    EXPECT_EQ(second.drain(), Events{"unavailable"});
    EXPECT_EQ(second.drain(), Events{});
    second.stop();  // nothing to end: returns at once

    holder.stop();
    EXPECT_FALSE(holder.running());
    // Registering again works only if stop() has really given the combination back.
    WindowsHotkey third;
    third.start();
    ASSERT_TRUE(third.ready().wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(third.registered());
    EXPECT_EQ(third.drain(), Events{});
}

TEST(WindowsHotkey, StartsOnlyOnce) {
    WindowsHotkey hotkey;
    hotkey.start();
    EXPECT_THROW(hotkey.start(), host::RuntimeError);
    // The refused second call leaves the first thread working: it still becomes ready and can be
    // stopped normally.
    ASSERT_TRUE(hotkey.ready().wait_for(std::chrono::seconds(5)));
    hotkey.stop();
    EXPECT_FALSE(hotkey.running());
}

TEST(WindowsHotkey, StopOnAnObjectNeverStartedDoesNothing) {
    WindowsHotkey hotkey;
    hotkey.stop();
    EXPECT_FALSE(hotkey.running());
    EXPECT_EQ(hotkey.drain(), Events{});
}

}  // namespace
