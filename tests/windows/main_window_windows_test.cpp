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

#include "win_support.h"

namespace {

const wchar_t* const TITLE = L"Norvane  |  Image review";

std::wstring variable(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? value : L"";
}

HWND wait_for_window(DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 100) {
        HWND window = FindWindowW(nullptr, TITLE);
        if (window && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

// The window as the screen shows it, written through the Windows Imaging Component in the
// container given (PNG, BMP), enlarged by a whole factor and inverted when asked.
bool save_window(HWND window, const std::wstring& path, const GUID& container, int scale = 1,
                 bool invert = false) {
    RECT r;
    GetWindowRect(window, &r);
    const int width = (r.right - r.left) * scale, height = (r.bottom - r.top) * scale;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, width, height, screen, r.left, r.top, r.right - r.left, r.bottom - r.top,
               invert ? NOTSRCCOPY : SRCCOPY);
    GdiFlush();
    bool saved = false;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) && SUCCEEDED(frame->SetSize(width, height))) {
        WICPixelFormatGUID pixel = GUID_WICPixelFormat32bppBGR;
        saved = SUCCEEDED(frame->SetPixelFormat(&pixel)) &&
                SUCCEEDED(frame->WritePixels(height, width * 4, width * height * 4,
                                             static_cast<BYTE*>(bits))) &&
                SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    }
    for (IUnknown* object : {static_cast<IUnknown*>(frame), static_cast<IUnknown*>(encoder),
                             static_cast<IUnknown*>(stream), static_cast<IUnknown*>(factory)})
        if (object) object->Release();
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return saved;
}

class MainWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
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
    ASSERT_TRUE(save_window(window_, shot, GUID_ContainerFormatPng));

    // The Windows Leptonica reads no PNG; Tesseract gets the pixels as a BMP, enlarged and with
    // the window's light-on-dark text turned dark-on-light, as it reads best.
    wintest::TempFolder scratch;
    const std::wstring bitmap = scratch.file(L"window.bmp");
    ASSERT_TRUE(save_window(window_, bitmap, GUID_ContainerFormatBmp, 3, true));
    const std::wstring text = scratch.file(L"window");
    ASSERT_EQ(
        wintest::run(variable(L"NORVANE_TEST_OCR"),
                     {bitmap, text, L"--tessdata-dir", app_ + L"\\models", L"-l", L"eng"}, 120000),
        0);
    const std::string read = wintest::read_file(text + L".txt");
    for (const char* shown : {"Windows integration", "Norvane", "WINDOWS BETA", "Ctrl + Shift + A"})
        EXPECT_NE(read.find(shown), std::string::npos) << shown << " is not in:\n" << read;
}

}  // namespace
