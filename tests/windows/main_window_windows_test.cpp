// The installed Norvane.exe under Wine's X11 driver: a screenshot of its main window, saved
// beside the Linux ones, shows the menu bar with "Windows integration" and "Norvane", "WINDOWS
// BETA" and "Ctrl + Shift + A", read back by the Windows build of Tesseract. Wine keeps menus
// inside their process and Tk draws its labels itself, so the screen is where another program
// can read them. (The window icon is checked from the X side by tools/test_windows.sh.)
//   NORVANE_TEST_APP_DIR     the installed-build copy of the distribution to start
//   NORVANE_SCREENSHOT_DIR   where the screenshot is written
//   NORVANE_TEST_OCR         tesseract.exe; its language data is the distribution's own
#include <gtest/gtest.h>
#include <windows.h>
// WIC's headers need the COM types of windows.h.
#include <wincodec.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "screen_shot.h"
#include "win_support.h"

namespace {

using wintest::variable;

const wchar_t* const TITLE = L"Norvane  |  Image review";

HWND wait_for_window(DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 100) {
        HWND window = FindWindowW(nullptr, TITLE);
        if (window && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

RECT window_box(HWND window) {
    RECT box;
    GetWindowRect(window, &box);
    return box;
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        app_ = variable(L"NORVANE_TEST_APP_DIR");
        ASSERT_FALSE(app_.empty()) << "run through tools/test_windows.sh";
        process_ = std::make_unique<wintest::Process>(app_ + L"\\Norvane.exe",
                                                      std::vector<std::wstring>{});
        window_ = wait_for_window(90000);
        ASSERT_TRUE(window_) << "no main window appeared";
        Sleep(1500);  // the first paint, and the menu bar that the start-up completes
    }
    void TearDown() override {
        if (window_ && IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (process_ && !process_->wait(20000)) process_->kill();
    }

    std::wstring app_;
    std::unique_ptr<wintest::Process> process_;
    HWND window_ = nullptr;
};

TEST_F(MainWindow, TheInstalledBuildShowsItsMenuLabelAndShortcut) {
    const std::wstring folder = variable(L"NORVANE_SCREENSHOT_DIR");
    ASSERT_FALSE(folder.empty());
    CreateDirectoryW(folder.c_str(), nullptr);
    // Clear of the stand-in tray that Wine puts at the top-left corner of a desktop without a
    // tray of its own; a menu bar attached after the window was shown is painted with the next
    // frame.
    SetWindowPos(window_, HWND_TOP, 300, 150, 0, 0, SWP_NOSIZE);
    SetForegroundWindow(window_);
    RedrawWindow(window_, nullptr, nullptr,
                 RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(1000);
    const std::wstring shot = folder + L"\\windows_main_window.png";
    ASSERT_TRUE(wintest::save_screen(window_box(window_), shot, GUID_ContainerFormatPng));

    const std::string read = wintest::screen_text(
        window_box(window_), variable(L"NORVANE_TEST_OCR"), app_ + L"\\models");
    ASSERT_FALSE(read.empty()) << "the window's text could not be read from the screen";
    for (const char* shown : {"Windows integration", "Norvane", "WINDOWS BETA", "Ctrl + Shift + A"})
        EXPECT_NE(read.find(shown), std::string::npos) << shown << " is not in:\n" << read;
}

}  // namespace
