// Screen pixels read back through GDI: two solid windows side by side, read across their
// common edge, come back as RGB rows in screen order. Needs a display that can be read
// (Wine's X11 driver on Xvfb); the null driver has no screen contents.
#include <gtest/gtest.h>
#include <windows.h>

#include "host/errors.h"
#include "snapwell/desktop_windows.h"

namespace {

using imaging::PixelBox;

class SolidWindow {
  public:
    SolidWindow(const PixelBox& box, COLORREF colour) {
        WNDCLASSW type{};
        type.lpfnWndProc = DefWindowProcW;
        type.hInstance = GetModuleHandleW(nullptr);
        name_ = L"solid" + std::to_wstring(colour);
        type.lpszClassName = name_.c_str();
        type.hbrBackground = CreateSolidBrush(colour);
        RegisterClassW(&type);
        window_ = CreateWindowExW(WS_EX_TOPMOST, name_.c_str(), L"solid", WS_POPUP | WS_VISIBLE,
                                  box.left, box.top, box.width(), box.height(), nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        UpdateWindow(window_);
    }
    ~SolidWindow() { DestroyWindow(window_); }

  private:
    std::wstring name_;
    HWND window_;
};

void settle() {
    MSG message;
    for (int i = 0; i < 40; ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
}

TEST(ScreenWindows, PixelsComeBackAsRgbRowsInScreenOrder) {
    snapwell::win32::make_dpi_aware();
    SolidWindow left({100, 100, 200, 180}, RGB(200, 30, 90));
    SolidWindow right({200, 100, 300, 180}, RGB(10, 220, 40));
    settle();

    // 6 columns on the left window and 4 on the right, 3 rows.
    const PixelBox box{194, 140, 204, 143};
    std::vector<std::uint8_t> rgb = snapwell::win32::screen_rgb(box);
    ASSERT_EQ(rgb.size(), 10u * 3 * 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const std::uint8_t* p = &rgb[(y * 10 + x) * 3];
            const std::vector<std::uint8_t> want = x < 6 ? std::vector<std::uint8_t>{200, 30, 90}
                                                         : std::vector<std::uint8_t>{10, 220, 40};
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + 3), want);
        }
    EXPECT_TRUE(snapwell::win32::screen_rgb({150, 150, 150, 170}).empty());
}

}  // namespace
