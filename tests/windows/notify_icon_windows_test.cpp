// The tray plugin over the Windows notification area, under Wine's shell on its X11 driver:
// the icon is taken and reported visible, a click on the icon runs the default entry, and the
// context menu holds the seven entries with the default item and a check mark that follows
// the state each time it opens. The shell's messages about the icon are sent to the icon's
// window as the shell sends them, since Wine's tray has no icon to click on a bare display.
#include <gtest/gtest.h>
#include <windows.h>
// The shell header needs the types of windows.h.
#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "trayhold/tray/tray_plugin.h"

namespace {

constexpr UINT TRAY_CALLBACK = WM_APP + 1;  // the message the icon was registered with
constexpr int OPEN = 0, CROP = 1, CHECK = 2, TOGGLE = 3, QUIT = 4;

struct Recorder {
    std::mutex mutex;
    std::vector<int> chosen;
    std::atomic<bool> checked{false};
    std::atomic<int> shown{-1};
    HANDLE visible = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Recorder() { CloseHandle(visible); }
    std::vector<int> actions() {
        std::lock_guard lock(mutex);
        return chosen;
    }
};

const TrayholdTrayEntry ENTRIES[] = {
    {"Open Norvane", TRAYHOLD_ENTRY_ITEM, 1, OPEN},
    {"Crop screen", TRAYHOLD_ENTRY_ITEM, 0, CROP},
    {nullptr, TRAYHOLD_ENTRY_SEPARATOR, 0, -1},
    {"Check for updates", TRAYHOLD_ENTRY_ITEM, 0, CHECK},
    {"Check automatically", TRAYHOLD_ENTRY_CHECK, 0, TOGGLE},
    {nullptr, TRAYHOLD_ENTRY_SEPARATOR, 0, -1},
    {"Quit Norvane", TRAYHOLD_ENTRY_ITEM, 0, QUIT},
};

bool wait_for(const std::function<bool()>& condition, DWORD ms = 5000) {
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

class NotifyIcon : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin_ = trayhold_tray_plugin();
        std::vector<std::uint8_t> rgba(32 * 32 * 4, 0);
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 255;
        TrayholdTrayCallbacks callbacks{
            &recorder_,
            [](void* c, int action) {
                auto* r = static_cast<Recorder*>(c);
                std::lock_guard lock(r->mutex);
                r->chosen.push_back(action);
            },
            [](void* c) -> int { return static_cast<Recorder*>(c)->checked.load(); },
            [](void* c, TrayholdTrayIcon* icon) {
                char error[128];
                static_cast<Recorder*>(c)->shown =
                    trayhold_tray_plugin()->show(icon, error, sizeof error);
            },
            [](void* c) { SetEvent(static_cast<Recorder*>(c)->visible); }};
        char error[256] = "";
        icon_ = plugin_->start(
            "Tessaridge.Norvane", rgba.data(), 32, 32, "Norvane \xC2\xB7 Ready to crop", ENTRIES,
            static_cast<int>(std::size(ENTRIES)), callbacks, error, sizeof error);
        ASSERT_TRUE(icon_) << error;
        ASSERT_EQ(WaitForSingleObject(recorder_.visible, 10000), WAIT_OBJECT_0)
            << "the icon was not shown";
        window_ = FindWindowW(L"Tessaridge.Norvane.Tray", nullptr);
        ASSERT_TRUE(window_);
    }
    void TearDown() override {
        if (icon_) plugin_->stop(icon_);
    }

    void shell_says(UINT event) {
        PostMessageW(window_, TRAY_CALLBACK, MAKEWPARAM(400, 300), MAKELPARAM(event, 1));
    }

    // Opens the menu as a context-menu click does and returns its window and items.
    HWND open_menu() {
        shell_says(WM_CONTEXTMENU);
        HWND menu = nullptr;
        wait_for([&] { return (menu = FindWindowW(L"#32768", nullptr)) && IsWindowVisible(menu); });
        return menu;
    }

    const TrayholdTrayPlugin* plugin_ = nullptr;
    TrayholdTrayIcon* icon_ = nullptr;
    HWND window_ = nullptr;
    Recorder recorder_;
};

struct Item {
    std::wstring label;
    bool separator, checked, is_default;
    bool operator==(const Item&) const = default;
};

std::vector<Item> items_of(HMENU menu) {
    std::vector<Item> items;
    const UINT default_id = GetMenuDefaultItem(menu, FALSE, 0);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t label[64] = L"";
        GetMenuStringW(menu, static_cast<UINT>(i), label, 64, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        items.push_back({label, (state & MF_SEPARATOR) != 0, (state & MF_CHECKED) != 0,
                         GetMenuItemID(menu, i) == default_id});
    }
    return items;
}

TEST_F(NotifyIcon, TheIconIsShownAndAClickOnItRunsTheDefaultEntry) {
    EXPECT_EQ(recorder_.shown, 1);
    shell_says(NIN_SELECT);
    shell_says(NIN_KEYSELECT);
    ASSERT_TRUE(wait_for([&] { return recorder_.actions().size() == 2; }));
    EXPECT_EQ(recorder_.actions(), (std::vector<int>{OPEN, OPEN}));
    // Notifications go through the shell's balloons, which this desktop has.
    EXPECT_EQ(plugin_->notify(icon_, "A newer version is ready.", "Norvane"), 1);
}

TEST_F(NotifyIcon, TheMenuHoldsTheEntriesWithTheDefaultAndTheStateOfTheCheckMark) {
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checks on" : "checks off");
        recorder_.checked = checked;
        HWND menu = open_menu();
        ASSERT_TRUE(menu) << "no menu opened";
        auto handle = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
        const std::vector<Item> expected = {
            {L"Open Norvane", false, false, true},
            {L"Crop screen", false, false, false},
            {L"", true, false, false},
            {L"Check for updates", false, false, false},
            {L"Check automatically", false, checked, false},
            {L"", true, false, false},
            {L"Quit Norvane", false, false, false},
        };
        EXPECT_EQ(items_of(handle), expected);
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(menu); }));
    }
    EXPECT_TRUE(recorder_.actions().empty()) << "closing the menu chose nothing";
}

TEST_F(NotifyIcon, AnEntryChosenInTheMenuPostsItsActionOnce) {
    HWND menu = open_menu();
    ASSERT_TRUE(menu);
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
    ASSERT_TRUE(wait_for([&] { return !recorder_.actions().empty(); }));
    Sleep(100);
    EXPECT_EQ(recorder_.actions(), (std::vector<int>{CROP}));
}

TEST_F(NotifyIcon, StoppingWithTheMenuOpenEndsTheIconAndItsWindow) {
    ASSERT_TRUE(open_menu());
    plugin_->stop(icon_);
    icon_ = nullptr;
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_TRUE(recorder_.actions().empty());
}

}  // namespace
