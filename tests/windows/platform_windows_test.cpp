// The Windows branches of the review window, run against a stand-in Tk that records the
// commands it is given: the "Windows integration" menu of the installed build, the window icon
// beside the module, the platform label.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "host/host_info.h"
#include "host/paths.h"
#include "norvane_app/app/platform.h"
#include "tk/tk.h"

namespace {

std::vector<std::vector<std::string>> calls;
// Callbacks keyed by the name Tk::command returned, so a test can find that name in a recorded
// call and run what the menu item would run.
std::map<std::string, std::function<void()>> commands;

std::vector<std::string> words(const tk::Argv& argv) {
    std::vector<std::string> out;
    for (const tk::Word& w : argv) out.push_back(w.text());
    return out;
}

}  // namespace

// The stand-in: only what the platform file uses.
struct tk::Tk::Book {};
tk::Tk::Tk(const std::string&) {}
tk::Tk::~Tk() = default;
std::string tk::Tk::call(const Argv& argv) {
    calls.push_back(words(argv));
    return {};
}
std::string tk::Tk::command(std::function<void()> fn, const std::string&) {
    // The map's size makes the name unique as long as nothing is erased during a test: cmd0, then
    // cmd1.
    std::string name = "cmd" + std::to_string(commands.size());
    commands[name] = std::move(fn);
    return name;
}

namespace {

class PlatformWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        commands.clear();
    }
    // The host info outlives the fixture, so it is put back to its default before another test
    // reads it.
    void TearDown() override { host::set_host_info({}); }
    static void installed(bool on) {
        host::HostInfo info;
        info.installed_build = on;
        host::set_host_info(info);
    }
    tk::Tk tk_;
};

TEST_F(PlatformWindows, TheInstalledBuildGetsTheExplorerMenuAttachedAtOnce) {
    installed(true);
    std::vector<bool> requests;
    app::add_platform_menus(tk_, ".menubar", [&](bool enable) { requests.push_back(enable); });
    // An assertion, not an expectation: the lines below index up to calls[4] and must not run on a
    // shorter list.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"menu", ".menubar.windows", "-tearoff", "0"}));
    EXPECT_EQ(calls[1][0], ".menubar.windows");
    EXPECT_EQ(calls[1][3], "-label");
    EXPECT_EQ(calls[1][4], "Enable Explorer right-click");
    EXPECT_EQ(calls[2][4], "Remove Explorer right-click");
    EXPECT_EQ(calls[3],
              (std::vector<std::string>{".menubar", "add", "cascade", "-label",
                                        "Windows integration", "-menu", ".menubar.windows"}));
    EXPECT_EQ(calls[4], (std::vector<std::string>{".", "configure", "-menu", ".menubar"}));
    // Word 6 of each item's call is its command name. at() throws if that name was never
    // registered, which fails the test.
    commands.at(calls[1][6])();
    commands.at(calls[2][6])();
    EXPECT_EQ(requests, (std::vector<bool>{true, false}));
    EXPECT_TRUE(app::explorer_supported(host::host_info()));
}

TEST_F(PlatformWindows, ADevelopmentBuildHasNoMenuAndNoExplorerEntries) {
    installed(false);
    app::add_platform_menus(tk_, ".menubar", [](bool) { FAIL() << "no menu, no command"; });
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(app::explorer_supported(host::host_info()));
}

TEST_F(PlatformWindows, TheWindowIconIsTheIcoBesideTheModuleWhenItIsThere) {
    // The function's own address locates the module it is linked into, here the test executable,
    // so the icon path lies in that program's folder.
    auto icon = host::library_directory(reinterpret_cast<const void*>(&app::set_window_icon)) /
                "norvane.ico";
    // Clears a file left by a run that stopped early; removing a missing file is no error.
    std::filesystem::remove(icon);
    app::set_window_icon(tk_);
    EXPECT_TRUE(calls.empty());
    std::ofstream(icon, std::ios::binary) << "icon";
    app::set_window_icon(tk_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"wm", "iconbitmap", ".", icon.string()}));
    std::filesystem::remove(icon);
}

TEST_F(PlatformWindows, TheBuildNamesItsPlatformSoTheHeaderSaysWindowsAndNamesTheShortcut) {
    EXPECT_STREQ(NORVANE_PLATFORM_NAME, "win32");
    EXPECT_EQ(app::platform_label(NORVANE_PLATFORM_NAME), "WINDOWS");
    EXPECT_TRUE(app::shortcut_label_shown(NORVANE_PLATFORM_NAME));
}

TEST(PathsWindows, TheExecutableAndItsFolderAreAbsolute) {
    auto exe = host::executable_path();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "platform_windows_test.exe");
    EXPECT_EQ(host::library_directory(reinterpret_cast<const void*>(&app::set_window_icon)),
              exe.parent_path());
}

}  // namespace
