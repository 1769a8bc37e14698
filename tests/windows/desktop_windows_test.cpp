// The screen geometry module's Win32 side on real windows: the displays and their work areas,
// the DPI mode, the window in front, and placing a window passively, without activating it.
#include "snapwell/desktop_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

namespace {

using imaging::PixelBox;

// A plain popup window of the test's own, shown and given time to settle; destroyed with it.
class Popup {
  public:
    explicit Popup(const PixelBox& box, DWORD ex_style = 0) {
        static ATOM atom = [] {
            WNDCLASSW type{};
            type.lpfnWndProc = DefWindowProcW;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = L"snapwell-test";
            type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            return RegisterClassW(&type);
        }();
        window_ = CreateWindowExW(ex_style, MAKEINTATOM(atom), L"test", WS_POPUP, box.left, box.top,
                                  box.width(), box.height(), nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    ~Popup() {
        if (window_) DestroyWindow(window_);
    }
    HWND get() const { return window_; }
    void show_active() {
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
        pump();
    }
    PixelBox rect() const {
        RECT r;
        GetWindowRect(window_, &r);
        return {r.left, r.top, r.right, r.bottom};
    }
    static void pump() {
        MSG message;
        for (int i = 0; i < 10; ++i) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            Sleep(5);
        }
    }

  private:
    HWND window_ = nullptr;
};

TEST(DesktopWindows, TheDisplaysFillTheVirtualScreenAndEachHasAWorkAreaInside) {
    std::vector<PixelBox> boxes = snapwell::win32::monitor_boxes();
    ASSERT_FALSE(boxes.empty());
    PixelBox all = boxes.front();
    for (const PixelBox& box : boxes) {
        EXPECT_GT(box.width(), 0);
        EXPECT_GT(box.height(), 0);
        all = {std::min(all.left, box.left), std::min(all.top, box.top),
               std::max(all.right, box.right), std::max(all.bottom, box.bottom)};
        std::optional<PixelBox> area = snapwell::win32::monitor_work_area(box);
        ASSERT_TRUE(area);
        EXPECT_GE(area->left, box.left);
        EXPECT_GE(area->top, box.top);
        EXPECT_LE(area->right, box.right);
        EXPECT_LE(area->bottom, box.bottom);
        EXPECT_GT(area->width(), 0);
    }
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    EXPECT_EQ(all, (PixelBox{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                             y + GetSystemMetrics(SM_CYVIRTUALSCREEN)}));

    // A box right of every display takes the work area of the display nearest to it.
    const PixelBox beside{all.right + 500, all.top, all.right + 600, all.top + 100};
    std::optional<PixelBox> nearest = snapwell::win32::monitor_work_area(beside);
    auto rightmost = std::max_element(
        boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.right < b.right; });
    EXPECT_EQ(nearest, snapwell::win32::monitor_work_area(*rightmost));
}

TEST(DesktopWindows, DpiAwarenessIsGrantedOnceAndHeldAfterwards) {
    EXPECT_TRUE(snapwell::win32::make_dpi_aware());
    EXPECT_TRUE(IsProcessDPIAware());
    // The mode cannot be changed once set; asking again still reports the process as aware.
    EXPECT_TRUE(snapwell::win32::make_dpi_aware());
}

TEST(DesktopWindows, TheWindowInFrontIsRememberedAndBroughtBack) {
    Popup first({40, 40, 240, 200}), second({300, 40, 500, 200});
    first.show_active();
    ASSERT_EQ(snapwell::win32::front_window(), std::optional<HWND>(first.get()));
    second.show_active();
    ASSERT_EQ(snapwell::win32::front_window(), std::optional<HWND>(second.get()));

    snapwell::win32::bring_to_front(first.get());
    Popup::pump();
    EXPECT_EQ(GetForegroundWindow(), first.get());

    // A window that has gone since is ignored: the front window stays.
    HWND gone;
    {
        Popup brief({60, 260, 160, 360});
        gone = brief.get();
    }
    snapwell::win32::bring_to_front(gone);
    snapwell::win32::bring_to_front(nullptr);
    EXPECT_EQ(GetForegroundWindow(), first.get());
}

TEST(DesktopWindows, APassiveWindowIsPlacedExactlyAndNeverTakesTheFront) {
    Popup front({40, 40, 240, 200});
    front.show_active();
    Popup card({0, 0, 50, 50}, WS_EX_TOPMOST);
    snapwell::win32::make_passive(card.get());
    const LONG_PTR style = GetWindowLongPtrW(card.get(), GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_EX_NOACTIVATE);
    EXPECT_TRUE(style & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(style & WS_EX_TOPMOST) << "the style it had stays";

    struct Case {
        PixelBox box;
        bool raise;
    };
    const Case cases[] = {{{613, 402, 948, 530}, false},
                          {{-20, 7, 315, 160}, true},
                          {{5, 5, 5, 9}, false}};  // an empty box still gives a 1-pixel window
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box);
        snapwell::win32::place(card.get(), c.box, c.raise);
        ShowWindow(card.get(), SW_SHOWNOACTIVATE);
        Popup::pump();
        const PixelBox expected{c.box.left, c.box.top, c.box.left + std::max(c.box.width(), 1),
                                c.box.top + std::max(c.box.height(), 1)};
        EXPECT_EQ(card.rect(), expected);
        EXPECT_EQ(GetForegroundWindow(), front.get());
    }
    // Clicking it does not make it the front window either.
    snapwell::win32::place(card.get(), {613, 402, 948, 530}, true);
    Popup::pump();
    SetCursorPos(780, 466);
    INPUT click[2]{};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, click, sizeof(INPUT));
    Popup::pump();
    EXPECT_EQ(GetForegroundWindow(), front.get());
}

}  // namespace
