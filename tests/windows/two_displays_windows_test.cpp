// Two displays side by side, as tools/test_windows.sh gives them to Wine's X11 driver (two
// Xinerama heads of 1920 × 1080): the displays and work areas the Windows screen code reads,
// its screenshots of the second display, and a capture in the distribution's Norvane.exe that
// is dragged across both, whose card opens on the display of the release point.
//   NORVANE_SCREENSHOT_DIR   where the screenshot of the drag is written
//   NORVANE_TEST_OCR         tesseract.exe, which reads the card's result back
#include <gtest/gtest.h>
#include <windows.h>
// WIC's headers need the COM types of windows.h.
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "screen_shot.h"
#include "snapwell/desktop_windows.h"
#include "win_support.h"

namespace {

using wintest::variable;
using wintest::wait_until;

using imaging::PixelBox;
using Colour = std::array<std::uint8_t, 3>;

const PixelBox LEFT_DISPLAY{0, 0, 1920, 1080};
const PixelBox RIGHT_DISPLAY{1920, 0, 3840, 1080};

constexpr wchar_t MAIN_TITLE[] = L"Norvane  |  Image review";
constexpr wchar_t OVERLAY_TITLE[] = L"Norvane | Select area";
constexpr wchar_t SCANNING_TITLE[] = L"Norvane | Scanning";
constexpr wchar_t RESULT_TITLE[] = L"Norvane | Scan result";

Colour pixel(int x, int y) {
    std::vector<std::uint8_t> rgb = snapwell::win32::screen_rgb({x, y, x + 1, y + 1});
    return rgb.size() == 3 ? Colour{rgb[0], rgb[1], rgb[2]} : Colour{};
}

// Whether any pixel within reach of (x, y) has the colour: a drawn line of a few pixels'
// width is found wherever its exact pixels fall.
bool colour_near(int x, int y, const Colour& colour, int reach = 3) {
    std::vector<std::uint8_t> rgb =
        snapwell::win32::screen_rgb({x - reach, y - reach, x + reach + 1, y + reach + 1});
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (Colour{rgb[i], rgb[i + 1], rgb[i + 2]} == colour) return true;
    return false;
}

std::string hex(const Colour& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

// Solid topmost windows of this process, painted by a thread of their own while the test
// waits on other things.
class Backdrop {
  public:
    struct Patch {
        PixelBox box;
        Colour colour;
    };
    explicit Backdrop(std::vector<Patch> patches) : patches_(std::move(patches)) {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] { run(ready); });
        WaitForSingleObject(ready, 10000);
        CloseHandle(ready);
    }
    ~Backdrop() { remove(); }
    void remove() {
        if (!thread_.joinable()) return;
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }

  private:
    void run(HANDLE ready) {
        thread_id_ = GetCurrentThreadId();
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before posts
        std::vector<HWND> windows;
        // A class of its own for each patch: a class name registered before keeps its colour.
        static int classes = 0;
        for (const Patch& patch : patches_) {
            const std::wstring name = L"backdrop" + std::to_wstring(++classes);
            WNDCLASSW type{};
            type.lpfnWndProc = DefWindowProcW;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = name.c_str();
            type.hbrBackground =
                CreateSolidBrush(RGB(patch.colour[0], patch.colour[1], patch.colour[2]));
            RegisterClassW(&type);
            windows.push_back(CreateWindowExW(
                WS_EX_TOPMOST | WS_EX_TOOLWINDOW, name.c_str(), L"backdrop", WS_POPUP | WS_VISIBLE,
                patch.box.left, patch.box.top, patch.box.width(), patch.box.height(), nullptr,
                nullptr, GetModuleHandleW(nullptr), nullptr));
            UpdateWindow(windows.back());
        }
        SetEvent(ready);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        for (HWND window : windows) DestroyWindow(window);
    }

    std::vector<Patch> patches_;
    std::thread thread_;
    DWORD thread_id_ = 0;
};

TEST(TwoDisplays, EachHeadIsADisplayWithItsOwnWorkAreaAndPixels) {
    snapwell::win32::make_dpi_aware();
    std::vector<PixelBox> boxes = snapwell::win32::monitor_boxes();
    std::sort(boxes.begin(), boxes.end(),
              [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
    ASSERT_EQ(boxes, (std::vector<PixelBox>{LEFT_DISPLAY, RIGHT_DISPLAY}));

    // Nothing on these displays reserves space, so each work area is its whole display; a box
    // that straddles both belongs to the one holding most of it.
    struct Case {
        PixelBox box;
        PixelBox area;
    };
    for (const Case& c :
         {Case{LEFT_DISPLAY, LEFT_DISPLAY}, Case{RIGHT_DISPLAY, RIGHT_DISPLAY},
          Case{{1800, 0, 2400, 100}, RIGHT_DISPLAY}, Case{{1000, 500, 1950, 600}, LEFT_DISPLAY}}) {
        SCOPED_TRACE(testing::Message() << c.box.left << "," << c.box.top);
        EXPECT_EQ(snapwell::win32::monitor_work_area(c.box), c.area);
    }

    // The second display's pixels, read in its own desktop coordinates.
    const Colour colour{30, 160, 220};
    Backdrop patch({{{2600, 300, 2700, 400}, colour}});
    Sleep(500);
    std::vector<std::uint8_t> rgb = snapwell::win32::screen_rgb({2590, 350, 2610, 351});
    ASSERT_EQ(rgb.size(), 20u * 3);
    for (int x = 0; x < 20; ++x) {
        SCOPED_TRACE(x);
        const Colour seen{rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2]};
        EXPECT_EQ(seen == colour, x >= 10);
    }
}

// Wine 8 lacks a system DLL that libvips imports; the tests' stand-in sits beside this test and
// is found through the search path, which the programs started here inherit.
void put_stand_ins_on_search_path() {
    std::vector<wchar_t> path(32768);
    DWORD size = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    std::wstring value = wintest::program_folder() + L";" + std::wstring(path.data(), size);
    SetEnvironmentVariableW(L"PATH", value.c_str());
}

std::wstring distribution() {
    std::wstring out = L"Z:";
    for (const char* c = NORVANE_TEST_DIST; *c; ++c)
        out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return out;
}

// The visible top-level windows of a process with the title.
std::vector<HWND> shown_windows(DWORD process, const std::wstring& title) {
    struct Search {
        DWORD process;
        const std::wstring& title;
        std::vector<HWND> found;
    } search{process, title, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t text[128] = {};
            GetWindowTextW(window, text, 128);
            if (owner == s->process && IsWindowVisible(window) && s->title == text)
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

PixelBox box_of(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

// xdotool of the build machine, through Wine's start (which runs Unix programs), on the same
// X server. Start does not wait for a Unix program, so the caller waits for what it does.
void xdotool(const std::vector<std::wstring>& command) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::vector<std::wstring> arguments = {L"/unix", L"/usr/bin/xdotool"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    ASSERT_EQ(wintest::run(std::wstring(system) + L"\\start.exe", arguments, 30000), 0);
}

TEST(TwoDisplays, ADragAcrossBothIsOneSelectionAndTheCardOpensOnTheReleaseDisplay) {
    snapwell::win32::make_dpi_aware();
    put_stand_ins_on_search_path();
    const Colour left_colour{32, 69, 107}, right_colour{107, 58, 32}, outline{255, 191, 120};
    // Something on each display to freeze, gone as soon as the overlays are up.
    Backdrop backdrop({{LEFT_DISPLAY, left_colour}, {RIGHT_DISPLAY, right_colour}});

    const std::wstring application = distribution() + L"\\Norvane.exe";
    wintest::Process resident(application, {});
    ASSERT_TRUE(
        wait_until([&] { return shown_windows(resident.id(), MAIN_TITLE).size() == 1; }, 120000))
        << "the resident instance never showed its main window";
    ASSERT_EQ(wintest::run(application, {L"--crop"}, 60000), 0);
    ASSERT_TRUE(
        wait_until([&] { return shown_windows(resident.id(), OVERLAY_TITLE).size() == 2; }, 20000))
        << "the capture did not cover both displays";
    std::vector<PixelBox> overlays;
    for (HWND window : shown_windows(resident.id(), OVERLAY_TITLE))
        overlays.push_back(box_of(window));
    std::sort(overlays.begin(), overlays.end(),
              [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
    EXPECT_EQ(overlays, (std::vector<PixelBox>{LEFT_DISPLAY, RIGHT_DISPLAY}));
    EXPECT_TRUE(shown_windows(resident.id(), MAIN_TITLE).empty());
    backdrop.remove();
    Sleep(500);
    // The overlays show the desktop as it was when the capture began.
    EXPECT_EQ(hex(pixel(100, 100)), hex(left_colour));
    EXPECT_EQ(hex(pixel(3000, 900)), hex(right_colour));

    // Pressed on the left display, moved in steps onto the right one, held there.
    std::vector<std::wstring> drag = {L"mousemove", L"1800",      L"500", L"sleep",
                                      L"0.3",       L"mousedown", L"1"};
    for (int step = 1; step <= 4; ++step)
        for (const std::wstring& word :
             {std::wstring(L"sleep"), std::wstring(L"0.2"), std::wstring(L"mousemove"),
              std::to_wstring(1800 + 75 * step), std::to_wstring(500 + 50 * step)})
            drag.push_back(word);
    xdotool(drag);
    ASSERT_TRUE(wait_until([&] { return colour_near(2100, 700, outline); }, 10000))
        << "the drag never reached its end on the right display";
    Sleep(300);
    // One rectangle from (1800, 500) to (2100, 700), each overlay drawing its own part: the
    // left edge and half the top and bottom on the left display, the rest on the right.
    struct Edge {
        int x, y;
        bool drawn;
    };
    for (const Edge& edge :
         {Edge{1800, 600, true}, Edge{1860, 500, true}, Edge{1860, 700, true},
          Edge{2100, 600, true}, Edge{2040, 500, true}, Edge{2040, 700, true},
          Edge{1900, 600, false}, Edge{1860, 450, false}, Edge{2160, 600, false}}) {
        SCOPED_TRACE(testing::Message() << edge.x << "," << edge.y);
        EXPECT_EQ(colour_near(edge.x, edge.y, outline), edge.drawn);
    }
    EXPECT_EQ(hex(pixel(1900, 600)), hex(left_colour));
    EXPECT_EQ(hex(pixel(2050, 600)), hex(right_colour));
    const std::wstring folder = variable(L"NORVANE_SCREENSHOT_DIR");
    if (!folder.empty()) {
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(wintest::save_screen({0, 0, 3840, 1080},
                                         folder + L"\\windows_capture_drag_across_two_displays.png",
                                         GUID_ContainerFormatPng));
    }
    xdotool({L"mouseup", L"1"});

    // The release ends the capture in one scan, whose card sits at the bottom right of the
    // release display's work area, 16 pixels from its edges.
    auto cards = [&] {
        std::vector<HWND> found = shown_windows(resident.id(), SCANNING_TITLE);
        for (HWND window : shown_windows(resident.id(), RESULT_TITLE)) found.push_back(window);
        return found;
    };
    ASSERT_TRUE(wait_until([&] { return !cards().empty(); }, 20000)) << "no card appeared";
    EXPECT_TRUE(shown_windows(resident.id(), OVERLAY_TITLE).empty());
    ASSERT_TRUE(
        wait_until([&] { return shown_windows(resident.id(), RESULT_TITLE).size() == 1; }, 120000))
        << "the scan never finished";
    EXPECT_EQ(cards().size(), 1u);
    EXPECT_TRUE(shown_windows(resident.id(), MAIN_TITLE).empty()) << "the result goes to the card";
    HWND card = shown_windows(resident.id(), RESULT_TITLE).front();
    Sleep(500);  // the result's texts laid out
    const PixelBox placed = box_of(card);
    EXPECT_GE(placed.left, RIGHT_DISPLAY.left);
    EXPECT_EQ(placed.right, RIGHT_DISPLAY.right - 16);
    EXPECT_EQ(placed.bottom, RIGHT_DISPLAY.bottom - 16);

    // The card shows a verdict of the scan, not the refusal of a selection too small.
    const std::string text =
        wintest::screen_text({placed.left, placed.top, placed.right, placed.bottom},
                             variable(L"NORVANE_TEST_OCR"), distribution() + L"\\models");
    EXPECT_TRUE(wintest::names_a_verdict(text)) << "no verdict on the card:\n" << text;
    EXPECT_FALSE(wintest::holds_card_text(text, "larger selection")) << text;

    resident.kill();
    resident.wait(10000);
}

}  // namespace
