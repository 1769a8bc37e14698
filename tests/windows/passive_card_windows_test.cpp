// The card's window under Windows' Tk, as the card builds it: borderless, topmost, the passive
// style, placed with snapwell's position before and after it is shown. It must land exactly on
// its box and never become the front window or take the keyboard focus, not even when clicked;
// the capture overlay's placement (not passive) is exact too. Runs on Wine's X11 driver, where
// activation goes through a window manager's rules as on a desktop.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "glimcard/window_style.h"
#include "snapwell/snapwell.h"
#include "tk/tk.h"

namespace {

using imaging::PixelBox;

HWND frame_of(tk::Tk& tk, const std::string& path) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(
        std::strtoull(tk.call({"wm", "frame", path}).c_str(), nullptr, 0)));
}

PixelBox rect_of(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

void settle(tk::Tk& tk) {
    for (int i = 0; i < 20; ++i) {
        tk.update();
        Sleep(10);
    }
}

void click(int x, int y) {
    SetCursorPos(x, y);
    INPUT press[2]{};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, press, sizeof(INPUT));
}

class PassiveCard : public ::testing::Test {
  protected:
    void SetUp() override {
        tk_.call({"wm", "geometry", ".", "400x300+40+40"});
        tk_.call({"entry", ".field"});
        tk_.call({"pack", ".field"});
        settle(tk_);
        tk_.focus_force(".field");
        SetForegroundWindow(frame_of(tk_, "."));
        settle(tk_);
        front_ = frame_of(tk_, ".");
        ASSERT_EQ(GetForegroundWindow(), front_) << "the main window could not be put in front";
    }

    // The card's construction order: withdrawn, borderless, passive style, topmost; placed,
    // shown, placed again.
    std::string make_card(const PixelBox& box) {
        const std::string card = ".card";
        tk_.call({"toplevel", card, "-background", "#485158"});
        tk_.withdraw(card);
        tk_.overrideredirect(card, true);
        glimcard::apply_passive_style(tk_, card);
        tk_.topmost(card, true);
        tk_.call({"button", card + ".close", "-text", "x", "-takefocus", true});
        tk_.call({"pack", card + ".close"});
        snapwell::position(tk_, card, box, true);
        tk_.deiconify(card);
        snapwell::position(tk_, card, box, true);
        settle(tk_);
        return card;
    }

    tk::Tk tk_;
    HWND front_ = nullptr;
};

TEST_F(PassiveCard, TheCardLandsOnItsBoxWithoutTakingTheFrontOrTheFocus) {
    const PixelBox box{1500, 880, 1835, 1010};
    const std::string card = make_card(box);
    HWND frame = frame_of(tk_, card);
    EXPECT_EQ(rect_of(frame), box);
    EXPECT_EQ(GetForegroundWindow(), front_);
    EXPECT_EQ(tk_.focus_current(), ".field");
    const LONG_PTR style = GetWindowLongPtrW(frame, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_EX_NOACTIVATE);
    EXPECT_TRUE(style & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(style & WS_EX_TOPMOST);

    // A second result moves it again, still passively; then a click on it.
    const PixelBox taller{1500, 800, 1835, 1010};
    snapwell::position(tk_, card, taller, true);
    settle(tk_);
    EXPECT_EQ(rect_of(frame_of(tk_, card)), taller);
    click(1700, 900);
    settle(tk_);
    EXPECT_EQ(GetForegroundWindow(), front_);
    EXPECT_EQ(tk_.focus_current(), ".field");
}

TEST_F(PassiveCard, AnOverlayIsPlacedExactlyOverItsDisplay) {
    const std::string overlay = ".overlay";
    tk_.call({"toplevel", overlay});
    tk_.overrideredirect(overlay, true);
    const PixelBox display{0, 0, 1920, 1080};
    snapwell::position(tk_, overlay, display);
    settle(tk_);
    EXPECT_EQ(rect_of(frame_of(tk_, overlay)), display);
}

}  // namespace
