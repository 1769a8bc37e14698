// The distribution's own Norvane.exe under Wine, as a user and an installer meet it: one
// resident instance that later launches hand their word to, its tray icon's menu, a capture and
// its card, the shutdown tool against it, and the Explorer entries of the installed build.
//   NORVANE_SCREENSHOT_DIR   where the screenshots of the tray menu, the capture overlay and the
//                            result card are written
//   NORVANE_TEST_OCR         tesseract.exe, which reads the menu's entries and the card back
#include <gtest/gtest.h>
#include <windows.h>
// WIC's headers need the COM types of windows.h.
#include <wincodec.h>
// The shell header needs the types of windows.h.
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "norvane_close/close_tool.h"
#include "screen_shot.h"
#include "snapwell/desktop_windows.h"
#include "win_support.h"

namespace {

using wintest::variable;
using wintest::wait_until;

constexpr wchar_t MAIN_TITLE[] = L"Norvane  |  Image review";
constexpr wchar_t OVERLAY_TITLE[] = L"Norvane | Select area";
constexpr wchar_t OBJECT_PREFIX[] = L"Local\\Tessaridge.Norvane.0.9.";

// A folder of the build machine as Wine's Z: drive shows it.
std::wstring from_build_machine(const char* path) {
    std::wstring out = L"Z:";
    for (const char* c = path; *c; ++c) out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return out;
}

std::wstring distribution() {
    return from_build_machine(NORVANE_TEST_DIST);
}

std::wstring application() {
    return distribution() + L"\\Norvane.exe";
}

struct TopWindow {
    HWND handle;
    std::wstring title;
    bool visible;
};

// The top-level windows of one process.
std::vector<TopWindow> windows_of(DWORD process) {
    struct Search {
        DWORD process;
        std::vector<TopWindow> found;
    } search{process, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->process) return TRUE;
            wchar_t title[128] = {};
            GetWindowTextW(window, title, 128);
            s->found.push_back({window, title, IsWindowVisible(window) != FALSE});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// For failure messages: each window's title and whether it shows.
std::string describe(const std::vector<TopWindow>& windows) {
    std::string text = "windows:";
    for (const TopWindow& window : windows) {
        text += " '";
        for (wchar_t c : window.title) text += c < 128 ? static_cast<char>(c) : '?';
        text += window.visible ? "' (shown)" : "' (hidden)";
    }
    return text;
}

int visible_windows_titled(DWORD process, const std::wstring& title) {
    int count = 0;
    for (const TopWindow& window : windows_of(process))
        if (window.visible && window.title == title) ++count;
    return count;
}

// The named objects of the resident session that still exist, by their last word.
std::vector<std::wstring> session_objects() {
    std::vector<std::wstring> present;
    for (const wchar_t* word : {L"open", L"crop", L"quit"}) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, (OBJECT_PREFIX + std::wstring(word)).c_str());
        if (event) {
            present.push_back(word);
            CloseHandle(event);
        }
    }
    HANDLE mutex =
        OpenMutexW(SYNCHRONIZE, FALSE, (OBJECT_PREFIX + std::wstring(L"resident")).c_str());
    if (mutex) {
        present.push_back(L"resident");
        CloseHandle(mutex);
    }
    return present;
}

void press_escape() {
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

// An image large enough that its scan takes a while: an RGB PNG with a pattern in it, its
// pixels in stored (uncompressed) deflate blocks.
class PngWriter {
  public:
    explicit PngWriter(FILE* file) : file_(file) {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table_[n] = c;
        }
        std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, file_);
    }
    void chunk(const char* type, const std::string& data) {
        put32(static_cast<std::uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        std::fwrite(body.data(), 1, body.size(), file_);
        put32(crc(body));
    }
    static std::string be32(std::uint32_t v) {
        return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                static_cast<char>(v)};
    }

  private:
    std::uint32_t crc(const std::string& bytes) const {
        std::uint32_t c = 0xffffffffu;
        for (unsigned char b : bytes) c = table_[(c ^ b) & 0xff] ^ (c >> 8);
        return c ^ 0xffffffffu;
    }
    void put32(std::uint32_t v) { std::fwrite(be32(v).data(), 1, 4, file_); }
    FILE* file_;
    std::uint32_t table_[256];
};

void write_large_image(const std::wstring& path, int width, int height) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    PngWriter png(file);
    png.chunk("IHDR",
              PngWriter::be32(width) + PngWriter::be32(height) + std::string("\x08\x02\0\0\0", 5));
    std::string raw;
    raw.reserve(static_cast<std::size_t>(width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x) {
            raw += static_cast<char>((x * 7 + y * 3) & 0xff);
            raw += static_cast<char>((x ^ y) & 0xff);
            raw += static_cast<char>((y * 5) & 0xff);
        }
    }
    std::string zlib = "\x78\x01";
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);
        zlib += static_cast<char>(n & 0xff);
        zlib += static_cast<char>(n >> 8);
        zlib += static_cast<char>(~n & 0xff);
        zlib += static_cast<char>((~n >> 8) & 0xff);
        zlib.append(raw, at, n);
    }
    zlib += PngWriter::be32((b << 16) | a);
    png.chunk("IDAT", zlib);
    png.chunk("IEND", "");
    std::fclose(file);
}

// Wine 8 lacks a system DLL that libvips imports; the tests' stand-in sits beside this test and
// is found through the search path, which the programs started here inherit.
class ShimOnSearchPath : public ::testing::Environment {
  public:
    void SetUp() override {
        std::vector<wchar_t> path(32768);
        DWORD size = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
        std::wstring value = wintest::program_folder() + L";" + std::wstring(path.data(), size);
        SetEnvironmentVariableW(L"PATH", value.c_str());
    }
};
const auto* const shim_environment = ::testing::AddGlobalTestEnvironment(new ShimOnSearchPath);

class ResidentApplication : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(session_objects(), std::vector<std::wstring>{}) << "an instance still runs";
    }

    // Starts the resident instance and waits for its main window.
    void start_resident() {
        resident = std::make_unique<wintest::Process>(application(), std::vector<std::wstring>{});
        ASSERT_TRUE(wait_until(
            [this] { return visible_windows_titled(resident->id(), MAIN_TITLE) == 1; }, 120000))
            << "the resident instance never showed its main window";
    }

    void TearDown() override {
        if (resident && resident->running()) resident->kill();
        wait_until([] { return session_objects().empty(); }, 5000);
    }

    std::unique_ptr<wintest::Process> resident;
};

TEST_F(ResidentApplication, LaterLaunchesHandTheirWordToTheResidentOneAndEnd) {
    start_resident();
    // A plain and a background launch forward "open" or nothing: neither opens a window of its
    // own nor stays, and the resident instance goes on.
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{}, std::vector<std::wstring>{L"--background"}}) {
        EXPECT_EQ(wintest::run(application(), arguments, 60000), 0);
        EXPECT_TRUE(resident->running());
        EXPECT_EQ(visible_windows_titled(resident->id(), MAIN_TITLE), 1);
    }

    // A crop launch starts the capture in the resident instance: its overlay covers the
    // display, and Escape ends the capture.
    EXPECT_EQ(visible_windows_titled(resident->id(), OVERLAY_TITLE), 0);
    EXPECT_EQ(wintest::run(application(), {L"--crop"}, 60000), 0);
    ASSERT_TRUE(wait_until(
        [this] { return visible_windows_titled(resident->id(), OVERLAY_TITLE) >= 1; }, 20000))
        << "the forwarded crop never reached the resident instance";
    ASSERT_TRUE(wait_until(
        [this] {
            press_escape();
            return visible_windows_titled(resident->id(), OVERLAY_TITLE) == 0;
        },
        20000))
        << "Escape did not end the capture";
    EXPECT_TRUE(resident->running());
}

// A program of the build machine's own, started through Wine's start (which runs Unix
// programs); waits for its end.
long run_unix(const std::vector<std::wstring>& command) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::vector<std::wstring> arguments = {L"/wait", L"/unix"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return wintest::run(std::wstring(system) + L"\\start.exe", arguments, 30000);
}

TEST_F(ResidentApplication, ShortcutPressedOnTheDisplayStartsACapture) {
    start_resident();
    HWND main = nullptr;
    for (const TopWindow& window : windows_of(resident->id()))
        if (window.visible && window.title == MAIN_TITLE) main = window.handle;
    ASSERT_NE(main, nullptr);
    RECT box;
    ASSERT_TRUE(GetWindowRect(main, &box));
    // Without a window manager the keyboard follows the pointer: it rests on the main window,
    // as it would on any application in front, while the keys are pressed on the X server.
    const std::wstring x = std::to_wstring((box.left + box.right) / 2);
    const std::wstring y = std::to_wstring((box.top + box.bottom) / 2);
    ASSERT_EQ(run_unix({L"/usr/bin/xdotool", L"mousemove", x, y, L"sleep", L"0.3", L"key",
                        L"ctrl+shift+a"}),
              0);
    ASSERT_TRUE(wait_until(
        [this] { return visible_windows_titled(resident->id(), OVERLAY_TITLE) >= 1; }, 20000))
        << "the shortcut never started a capture: " << describe(windows_of(resident->id()));
    ASSERT_TRUE(wait_until(
        [this] {
            press_escape();
            return visible_windows_titled(resident->id(), OVERLAY_TITLE) == 0;
        },
        20000));
}

TEST_F(ResidentApplication, ShutdownToolsQuitEventEndsTheResidentInstanceWithinItsPasses) {
    start_resident();
    ASSERT_EQ(session_objects(),
              (std::vector<std::wstring>{L"open", L"crop", L"quit", L"resident"}));

    // The tool's gentle stages, run here without its final one: an instance that is still
    // there when the passes run out is terminated, with status 0, which would hide that it
    // never ended by itself.
    const std::wstring path = application();
    EXPECT_TRUE(norvane_close::AskInstancesToQuit(path.c_str()))
        << "the instance still held its session or its window when the passes ran out";
    ASSERT_TRUE(resident->wait(10000)) << "the instance let go of its session but never ended";
    EXPECT_EQ(resident->exit_code(), 0u);
    EXPECT_EQ(session_objects(), std::vector<std::wstring>{});
    // The final stage then finds nothing left to end.
    EXPECT_EQ(norvane_close::TerminateInstances(path.c_str()), norvane_close::EXIT_ALL_ENDED);
}

TEST_F(ResidentApplication, ShutdownToolEndsTheResidentInstanceWithStatusZero) {
    start_resident();
    EXPECT_EQ(wintest::run(distribution() + L"\\norvane_close.exe", {application()}, 60000), 0);
    ASSERT_TRUE(resident->wait(10000));
    EXPECT_EQ(resident->exit_code(), 0u);
    EXPECT_EQ(session_objects(), std::vector<std::wstring>{});
}

TEST_F(ResidentApplication, ShutdownToolEndsAnInstanceThatIsScanning) {
    wintest::TempFolder folder;
    const std::wstring image = folder.file(L"large.png");
    // Just under the largest image a scan takes, so that the scan lasts.
    write_large_image(image, 5900, 5900);
    wintest::Process scanning(application(), {L"--image", image});
    // The card of a run for one file shows "Scanning" from the moment the image has opened
    // until the result replaces it (and its title with it).
    auto shown = [&](const wchar_t* title) {
        return visible_windows_titled(scanning.id(), title) == 1;
    };
    ASSERT_TRUE(wait_until([&] { return shown(L"Norvane | Scanning"); }, 120000))
        << describe(windows_of(scanning.id()));

    wintest::Process tool(distribution() + L"\\norvane_close.exe", {application()});
    // Watched until the instance has gone: a result shown before then means the scan was over
    // before the tool reached it, and the test proves nothing.
    bool result_shown = false;
    wait_until(
        [&] {
            result_shown = result_shown || shown(L"Norvane | Scan result");
            return !scanning.running();
        },
        60000);
    EXPECT_FALSE(result_shown) << "the scan ended too soon to test";
    ASSERT_TRUE(tool.wait(60000));
    EXPECT_EQ(tool.exit_code(), 0u);
    ASSERT_TRUE(scanning.wait(10000));
    EXPECT_EQ(scanning.exit_code(), 0u);
}

// ---- The tray icon's menu in the resident instance ----

using Colour = std::array<std::uint8_t, 3>;

std::vector<Colour> screen_colours(const RECT& box) {
    std::vector<std::uint8_t> rgb =
        snapwell::win32::screen_rgb({box.left, box.top, box.right, box.bottom});
    std::vector<Colour> colours;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        colours.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return colours;
}

// Whether any pixel within a few pixels of (x, y) has the colour: a line a few pixels wide is
// found wherever its exact pixels fall.
bool colour_near(int x, int y, const Colour& colour) {
    const std::vector<Colour> around = screen_colours({x - 3, y - 3, x + 4, y + 4});
    return std::find(around.begin(), around.end(), colour) != around.end();
}

std::string hex(const Colour& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

std::string hex_at(int x, int y) {
    const std::vector<Colour> one = screen_colours({x, y, x + 1, y + 1});
    return one.size() == 1 ? hex(one[0]) : "none";
}

// The first shown window of the class that belongs to the process.
HWND window_of_class(DWORD process, const wchar_t* type, bool shown) {
    for (const TopWindow& window : windows_of(process)) {
        wchar_t name[64] = {};
        GetClassNameW(window.handle, name, 64);
        if (std::wstring(name) == type && window.visible == shown) return window.handle;
    }
    return nullptr;
}

// One word of Tesseract's table, in pixels of the picture it read.
struct Word {
    int line, left, top, right, bottom;
    std::string text;
};

// Tesseract's words in reading order, from its table output (level 5 rows).
std::vector<Word> read_words(const std::string& table) {
    std::vector<Word> words;
    std::size_t at = table.find('\n');
    while (at != std::string::npos && at + 1 < table.size()) {
        const std::size_t end = table.find('\n', at + 1);
        std::string row = table.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        at = end;
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::vector<std::string> cells;
        for (std::size_t from = 0;;) {
            const std::size_t tab = row.find('\t', from);
            cells.push_back(row.substr(from, tab == std::string::npos ? tab : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (cells.size() < 12 || cells[0] != "5" || cells[11].empty()) continue;
        // A line is known by its block, paragraph and line numbers together.
        const int line =
            std::stoi(cells[2]) * 10000 + std::stoi(cells[3]) * 100 + std::stoi(cells[4]);
        const int left = std::stoi(cells[6]), top = std::stoi(cells[7]);
        words.push_back(
            {line, left, top, left + std::stoi(cells[8]), top + std::stoi(cells[9]), cells[11]});
    }
    return words;
}

// The menu's rows of text as Tesseract reads them from the screen, each with its middle in
// screen pixels; marks the reader sees left of the text column (a check mark) are left out.
struct TextRow {
    std::string text;
    int middle, left;
    RECT last_word;  // where the row's last word lies on the screen
};

std::vector<TextRow> menu_rows(const RECT& box) {
    constexpr int SCALE = 3;
    wintest::TempFolder scratch;
    const std::wstring bitmap = scratch.file(L"menu.bmp");
    if (!wintest::save_screen(box, bitmap, GUID_ContainerFormatBmp, SCALE)) return {};
    const std::wstring base = scratch.file(L"menu");
    if (wintest::run(variable(L"NORVANE_TEST_OCR"),
                     {bitmap, base, L"--tessdata-dir", distribution() + L"\\models", L"-l", L"eng",
                      L"--psm", L"6", L"-c", L"tessedit_create_tsv=1"},
                     120000) != 0)
        return {};
    std::vector<Word> words = read_words(wintest::read_file(base + L".tsv"));
    if (words.empty()) return {};
    // The text column starts where most lines start; a check mark sits to its left.
    std::vector<int> starts;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (i == 0 || words[i].line != words[i - 1].line) starts.push_back(words[i].left);
    std::sort(starts.begin(), starts.end());
    const int column = starts[starts.size() / 2] - 4 * SCALE;
    std::vector<TextRow> rows;
    int line = -1, top = 0, bottom = 0;
    for (const Word& word : words) {
        if (word.left < column) continue;
        const RECT placed{box.left + word.left / SCALE, box.top + word.top / SCALE,
                          box.left + (word.right + SCALE - 1) / SCALE,
                          box.top + (word.bottom + SCALE - 1) / SCALE};
        if (word.line != line || rows.empty()) {
            if (!rows.empty()) rows.back().middle = box.top + (top + bottom) / 2 / SCALE;
            rows.push_back({word.text, 0, box.left + word.left / SCALE, {}});
            line = word.line;
            top = word.top;
            bottom = word.bottom;
        } else {
            rows.back().text += " " + word.text;
            top = std::min(top, word.top);
            bottom = std::max(bottom, word.bottom);
        }
        rows.back().last_word = placed;
    }
    if (!rows.empty()) rows.back().middle = box.top + (top + bottom) / 2 / SCALE;
    return rows;
}

// Screen rows of the menu drawn as separators: a line across most of the menu in one colour
// that is not the menu's own, one entry per line however many pixels thick.
std::vector<int> separator_rows(const RECT& box) {
    const int width = box.right - box.left, height = box.bottom - box.top;
    std::vector<std::uint8_t> rgb =
        snapwell::win32::screen_rgb({box.left, box.top, box.right, box.bottom});
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return {};
    auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return std::array<std::uint8_t, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    const auto ground = at(width / 2, height / 2 > 6 ? 6 : 0);
    std::vector<int> rows;
    for (int y = 4; y < height - 4; ++y) {
        int run = 0, longest = 0;
        for (int x = 1; x < width; ++x) {
            run = at(x, y) == at(x - 1, y) && at(x, y) != ground ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest < width / 2) continue;
        if (rows.empty() || box.top + y > rows.back() + 3) rows.push_back(box.top + y);
    }
    return rows;
}

// Whether the row's check column, left of its text, holds a mark: dark pixels on the menu.
bool check_mark(const TextRow& row, const RECT& box) {
    int dark = 0;
    for (const Colour& c :
         screen_colours({box.left + 3, row.middle - 7, row.left - 2, row.middle + 8}))
        if (c[0] + c[1] + c[2] < 300) ++dark;
    return dark >= 6;
}

int dark_pixels(const RECT& area) {
    int dark = 0;
    for (const Colour& c : screen_colours(area))
        if (c[0] + c[1] + c[2] < 300) ++dark;
    return dark;
}

class TrayMenu : public ResidentApplication {
  protected:
    static constexpr UINT TRAY_CALLBACK = WM_APP + 1;  // the message the icon was given
    static constexpr int ANCHOR_X = 700, ANCHOR_Y = 900;

    void find_tray() {
        tray_ = window_of_class(resident->id(), L"Tessaridge.Norvane.Tray", false);
        ASSERT_NE(tray_, nullptr) << "the instance has no tray icon";
    }

    // The shell tells the icon's window about a click on the icon in the version 4 form: the
    // event in the low word of the second parameter, the anchor point in the first.
    void shell_says(UINT event) {
        PostMessageW(tray_, TRAY_CALLBACK, MAKEWPARAM(ANCHOR_X, ANCHOR_Y), MAKELPARAM(event, 1));
    }

    // Opens the menu as a context-menu click on the icon does; its window, or null.
    HWND open_menu(RECT& box) {
        HWND menu = nullptr;
        wait_until(
            [&] {
                if (!(menu = window_of_class(resident->id(), L"#32768", true)))
                    shell_says(WM_CONTEXTMENU);
                return menu != nullptr;
            },
            10000);
        Sleep(500);  // drawn
        if (menu) GetWindowRect(menu, &box);
        return menu;
    }

    // Walks the menu with the keyboard: from no selection, the n-th Down key selects the n-th
    // entry, past the separators; Return chooses it.
    void choose(HWND menu, int entry) {
        for (int i = 0; i < entry; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    }

    HWND tray_ = nullptr;
};

const std::vector<std::string> ENTRIES = {"Open Norvane", "Crop screen", "Check for updates",
                                          "Check automatically", "Quit Norvane"};
constexpr int CHECK_AUTOMATICALLY = 4, QUIT_NORVANE = 5;

TEST_F(TrayMenu, HoldsItsEntriesWithTheCheckMarkAndQuitNorvaneEndsTheInstance) {
    start_resident();
    find_tray();
    RECT box{};
    HWND menu = open_menu(box);
    ASSERT_NE(menu, nullptr) << "no menu opened: " << describe(windows_of(resident->id()));
    EXPECT_EQ(box.left, ANCHOR_X);
    EXPECT_EQ(box.bottom, ANCHOR_Y) << "the menu opens above the icon's point";

    const std::wstring folder = variable(L"NORVANE_SCREENSHOT_DIR");
    if (!folder.empty()) {
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(wintest::save_screen(box, folder + L"\\windows_tray_menu.png",
                                         GUID_ContainerFormatPng));
    }
    // Wine keeps a menu inside its process, so the entries are read where the user reads them.
    std::vector<TextRow> rows = menu_rows(box);
    std::vector<std::string> texts;
    for (const TextRow& row : rows) texts.push_back(row.text);
    ASSERT_EQ(texts, ENTRIES);
    const std::vector<int> separators = separator_rows(box);
    ASSERT_EQ(separators.size(), 2u) << "the menu has no two separators";
    EXPECT_GT(separators[0], rows[1].middle);
    EXPECT_LT(separators[0], rows[2].middle);
    EXPECT_GT(separators[1], rows[3].middle);
    EXPECT_LT(separators[1], rows[4].middle);
    for (int entry : {0, 1, 2, 4}) EXPECT_FALSE(check_mark(rows[entry], box)) << ENTRIES[entry];
    // The default entry is drawn in bold: its "Norvane" takes more ink than the last entry's.
    EXPECT_GT(dark_pixels(rows[0].last_word) * 5, dark_pixels(rows[4].last_word) * 6)
        << "Open Norvane is not the default entry";

    // "Check automatically" flips the setting, and the menu shows the new state when it opens
    // next; chosen twice, it leaves the setting as it was.
    const bool was_checked = check_mark(rows[3], box);
    for (bool checked : {!was_checked, was_checked}) {
        SCOPED_TRACE(checked ? "switched on" : "switched off");
        choose(menu, CHECK_AUTOMATICALLY);
        ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(menu); }, 5000));
        Sleep(500);  // the application's desktop poll has handled the choice
        menu = open_menu(box);
        ASSERT_NE(menu, nullptr);
        rows = menu_rows(box);
        ASSERT_EQ(rows.size(), ENTRIES.size());
        EXPECT_EQ(check_mark(rows[3], box), checked);
    }

    EXPECT_EQ(session_objects(),
              (std::vector<std::wstring>{L"open", L"crop", L"quit", L"resident"}));
    choose(menu, QUIT_NORVANE);
    ASSERT_TRUE(resident->wait(20000)) << "Quit Norvane did not end the instance";
    EXPECT_EQ(resident->exit_code(), 0u);
    EXPECT_EQ(session_objects(), std::vector<std::wstring>{});
}

TEST_F(TrayMenu, AClosedMainWindowWaitsInTheTrayUntilAClickOnTheIconOpensIt) {
    start_resident();
    find_tray();
    HWND main = nullptr;
    for (const TopWindow& window : windows_of(resident->id()))
        if (window.visible && window.title == MAIN_TITLE) main = window.handle;
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until(
        [this] { return visible_windows_titled(resident->id(), MAIN_TITLE) == 0; }, 10000))
        << "closing did not hide the main window";
    // Past the wait after which a window hidden without a visible icon comes back.
    Sleep(4000);
    EXPECT_TRUE(resident->running());
    EXPECT_EQ(visible_windows_titled(resident->id(), MAIN_TITLE), 0);

    // A click on the icon runs the menu's default entry, "Open Norvane".
    shell_says(NIN_SELECT);
    EXPECT_TRUE(wait_until(
        [this] { return visible_windows_titled(resident->id(), MAIN_TITLE) == 1; }, 10000))
        << "the click did not open the main window";
}

// ---- The capture overlay and the result card on the screen ----

// A topmost window over the whole display in two colours, left and right of its middle, painted
// by a thread of its own while the test waits on other things.
class Backdrop {
  public:
    Backdrop(Colour left, Colour right) : left_(left), right_(right) {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] {
            WNDCLASSW type{};
            type.lpfnWndProc = paint;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = L"Norvane.Test.Backdrop";
            RegisterClassW(&type);
            window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, type.lpszClassName,
                                      L"backdrop", WS_POPUP | WS_VISIBLE, 0, 0,
                                      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                      nullptr, nullptr, type.hInstance, nullptr);
            SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            InvalidateRect(window_, nullptr, TRUE);
            SetEvent(ready);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        });
        WaitForSingleObject(ready, 10000);
        CloseHandle(ready);
        Sleep(500);  // painted
    }
    ~Backdrop() { remove(); }
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    void remove() {
        if (!thread_.joinable()) return;
        PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }

  private:
    static LRESULT CALLBACK paint(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Backdrop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        if (message != WM_PAINT || !self) return DefWindowProcW(window, message, wparam, lparam);
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        const LONG middle = area.right / 2;
        for (const auto& [from, to, colour] :
             {std::tuple{0L, middle, self->left_}, std::tuple{middle, area.right, self->right_}}) {
            RECT half{from, 0, to, area.bottom};
            HBRUSH brush = CreateSolidBrush(RGB(colour[0], colour[1], colour[2]));
            FillRect(dc, &half, brush);
            DeleteObject(brush);
        }
        EndPaint(window, &paint);
        return 0;
    }

    Colour left_, right_;
    HWND window_ = nullptr;
    std::thread thread_;
};

TEST_F(ResidentApplication, CaptureOverlayShowsTheFrozenDesktopAndItsScanOpensTheCard) {
    start_resident();
    const Colour left{32, 69, 107}, right{107, 58, 32}, outline{255, 191, 120};
    Backdrop backdrop(left, right);
    ASSERT_EQ(wintest::run(application(), {L"--crop"}, 60000), 0);
    ASSERT_TRUE(wait_until(
        [this] { return visible_windows_titled(resident->id(), OVERLAY_TITLE) == 1; }, 20000))
        << "no overlay: " << describe(windows_of(resident->id()));
    EXPECT_EQ(visible_windows_titled(resident->id(), MAIN_TITLE), 0);
    // The overlay holds the picture of the desktop taken when the capture began, so the backdrop
    // stays in view after it has gone, each colour on its own half.
    backdrop.remove();
    Sleep(500);
    EXPECT_EQ(hex_at(300, 300), hex(left));
    EXPECT_EQ(hex_at(1600, 800), hex(right));

    // A drag from (600, 400) held at (1100, 650), across the line between the two colours.
    ASSERT_EQ(run_unix({L"/usr/bin/xdotool", L"mousemove", L"600", L"400", L"sleep", L"0.3",
                        L"mousedown", L"1", L"sleep", L"0.2", L"mousemove", L"850", L"520",
                        L"sleep", L"0.2", L"mousemove", L"1100", L"650"}),
              0);
    ASSERT_TRUE(wait_until([&] { return colour_near(1100, 650, outline); }, 10000))
        << "the selection never reached the pointer";
    Sleep(300);
    struct Point {
        int x, y;
        bool outlined;
    };
    for (const Point& p : {Point{600, 520, true}, Point{850, 400, true}, Point{850, 650, true},
                           Point{1100, 520, true}, Point{850, 520, false}, Point{560, 520, false},
                           Point{850, 700, false}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(colour_near(p.x, p.y, outline), p.outlined);
    }
    // Inside the selection the picture shows as it is, undimmed.
    EXPECT_EQ(hex_at(700, 520), hex(left));
    EXPECT_EQ(hex_at(1050, 520), hex(right));
    const std::wstring folder = variable(L"NORVANE_SCREENSHOT_DIR");
    if (!folder.empty()) {
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(wintest::save_screen({0, 0, 1920, 1080},
                                         folder + L"\\windows_capture_overlay.png",
                                         GUID_ContainerFormatPng));
    }
    ASSERT_EQ(run_unix({L"/usr/bin/xdotool", L"mouseup", L"1"}), 0);

    // The release ends the capture in a scan whose result fills the card; the main window
    // stays hidden.
    ASSERT_TRUE(wait_until(
        [this] { return visible_windows_titled(resident->id(), L"Norvane | Scan result") == 1; },
        120000))
        << "no result card: " << describe(windows_of(resident->id()));
    EXPECT_EQ(visible_windows_titled(resident->id(), OVERLAY_TITLE), 0);
    EXPECT_EQ(visible_windows_titled(resident->id(), MAIN_TITLE), 0);
    Sleep(500);  // the result's texts laid out
    RECT card{};
    for (const TopWindow& window : windows_of(resident->id()))
        if (window.visible && window.title == L"Norvane | Scan result")
            GetWindowRect(window.handle, &card);
    if (!folder.empty()) {
        EXPECT_TRUE(wintest::save_screen(card, folder + L"\\windows_card_result.png",
                                         GUID_ContainerFormatPng));
    }
    const std::string text =
        wintest::screen_text(card, variable(L"NORVANE_TEST_OCR"), distribution() + L"\\models");
    EXPECT_TRUE(wintest::names_a_verdict(text)) << "no verdict on the card:\n" << text;
}

// ---- Explorer entries through the installed build's Norvane.exe ----

const wchar_t* const VERB_KEYS[] = {
    L"Software\\Classes\\SystemFileAssociations\\.png\\shell\\Tessaridge.Norvane.Scan",
    L"Software\\Classes\\SystemFileAssociations\\.jpg\\shell\\Tessaridge.Norvane.Scan",
    L"Software\\Classes\\SystemFileAssociations\\.jpeg\\shell\\Tessaridge.Norvane.Scan",
    L"Software\\Classes\\SystemFileAssociations\\.bmp\\shell\\Tessaridge.Norvane.Scan",
    L"Software\\Classes\\SystemFileAssociations\\.webp\\shell\\Tessaridge.Norvane.Scan",
    L"Software\\Classes\\DesktopBackground\\shell\\Tessaridge.Norvane.Scan",
};

// A string value of a key under HKEY_CURRENT_USER; nullopt-like empty flag when missing.
struct Value {
    bool present;
    std::wstring text;
};

Value read_value(const std::wstring& key, const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size);
    return status == ERROR_SUCCESS ? Value{true, data} : Value{false, {}};
}

// The installed build's executable in a folder of its own, beside the distribution's modules
// and libraries (hard links, or copies where links cannot be made).
class InstalledCopy {
  public:
    InstalledCopy() {
        link(wintest::program_folder() + L"\\installed\\Norvane.exe", folder_.file(L"Norvane.exe"));
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((distribution() + L"\\*.dll").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            link(distribution() + L"\\" + found.cFileName, folder_.file(found.cFileName));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::wstring executable() const { return folder_.file(L"Norvane.exe"); }

  private:
    static void link(const std::wstring& from, const std::wstring& to) {
        if (!CreateHardLinkW(to.c_str(), from.c_str(), nullptr))
            CopyFileW(from.c_str(), to.c_str(), TRUE);
    }
    wintest::TempFolder folder_;
};

TEST(ExplorerEntries, InstalledBuildWritesTheEntriesForItsOwnPathAndRemovesThem) {
    InstalledCopy installed;
    const std::wstring exe = installed.executable();
    const std::wstring quoted = L"\"" + exe + L"\"";
    for (const wchar_t* key : VERB_KEYS)
        ASSERT_FALSE(wintest::key_exists(key)) << "left from before";

    ASSERT_EQ(wintest::run(exe, {L"--enable-explorer"}, 60000), 0);
    for (const wchar_t* key : VERB_KEYS) {
        SCOPED_TRACE(std::string(key, key + wcslen(key)));
        const std::wstring verb = key;
        const bool desktop = verb.find(L"DesktopBackground") != std::wstring::npos;
        EXPECT_EQ(read_value(verb, nullptr).text,
                  desktop ? L"Crop screen with Norvane" : L"Scan with Norvane");
        EXPECT_EQ(read_value(verb, L"Icon").text, quoted + L",0");
        Value multi = read_value(verb, L"MultiSelectModel");
        EXPECT_EQ(multi.present, !desktop);
        if (!desktop) {
            EXPECT_EQ(multi.text, L"Single");
        }
        EXPECT_EQ(read_value(verb + L"\\command", nullptr).text,
                  desktop ? quoted + L" --crop" : quoted + L" --image \"%1\"");
    }

    ASSERT_EQ(wintest::run(exe, {L"--remove-explorer"}, 60000), 0);
    for (const wchar_t* key : VERB_KEYS) {
        const std::wstring verb = key;
        EXPECT_FALSE(wintest::key_exists(verb));
        EXPECT_TRUE(
            wintest::key_exists(verb.substr(0, verb.rfind(L'\\'))));  // the "shell" key stays
    }
}

TEST(ExplorerEntries, DevelopmentBuildRefusesBothOptionsAndWritesNothing) {
    for (const wchar_t* option : {L"--enable-explorer", L"--remove-explorer"}) {
        EXPECT_EQ(wintest::run(application(), {option}, 60000), 2);
        for (const wchar_t* key : VERB_KEYS) EXPECT_FALSE(wintest::key_exists(key));
    }
}

}  // namespace
