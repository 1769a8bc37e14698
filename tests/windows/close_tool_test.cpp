/*
 * Tests a tool that asks running instances of a program to quit, from its parts up to whole runs.
 * The tests in this process call the norvane_close functions directly on menus, temporary files
 * and windows made here, and check return values, counters and posted messages. The end-to-end
 * tests start norvane_close.exe against separately started processes and judge it by its exit
 * code, by whether the instance ended and by the log that the instance wrote. An instance has to
 * signal that it is ready before the tool runs, or the tool could look for it too early.
 */
#include "norvane_close/close_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "win_support.h"

namespace {

using norvane_close::FindQuitCommand;

// ---- FindQuitCommand on menus built in this process ----

class Menu {
  public:
    Menu() : menu_(CreateMenu()) {}
    ~Menu() { DestroyMenu(menu_); }  // destroys the submenus with it
    // A copy would hold the same handle, and the second destructor would destroy it again.
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    HMENU get() const { return menu_; }

  private:
    HMENU menu_;
};

// Once appended, the popup belongs to its parent and goes when the parent is destroyed. Callers
// use the returned handle just to add items and must not destroy it.
HMENU add_popup(HMENU parent, const wchar_t* text) {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text);
    return popup;
}

struct ItemCase {
    const wchar_t* text;
    bool matches;
};

TEST(FindQuitCommand, CleansMnemonicsAndShortcutHintBeforeComparingWithoutCase) {
    // The rows fix the cleaning rule: the text from the tab on is dropped, ampersands are removed,
    // and what is left must equal the whole name. "Quit Norvane \tCtrl+Q" fails because the space
    // before the tab stays, and "Quit\tNorvane" because only "Quit" is left.
    const ItemCase cases[] = {
        {L"Quit Norvane", true},
        {L"&Quit Norvane\tCtrl+Q", true},
        {L"quit norvane", true},
        {L"QUIT &NORVANE", true},
        {L"Q&u&it Norvane\t", true},
        {L"Quit Norvane now", false},
        {L"Quit Norvane \tCtrl+Q", false},
        {L"Quit\tNorvane", false},
        {L"Quit", false},
        {L"&Close", false},
    };
    for (const auto& c : cases) {
        Menu bar;
        HMENU norvane = add_popup(bar.get(), L"Norvane");
        // Id 12 and the separator come before the candidate, so a search that took the first item
        // it met would return 12 and not 345.
        AppendMenuW(norvane, MF_STRING, 12, L"Check for updates");
        AppendMenuW(norvane, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(norvane, MF_STRING, 345, c.text);
        // On failure the length of the text is printed as a hint to the row, for example 4 for
        // "Quit".
        EXPECT_EQ(FindQuitCommand(bar.get()), c.matches ? 345u : 0u) << std::wstring(c.text).size();
    }
}

TEST(FindQuitCommand, SearchesSubmenusDepthFirstInMenuOrder) {
    // Item 501 sits two levels down under the first entry of the bar, 502 directly on the bar and
    // 503 in the last popup. A search level by level would return 502, and one from the end 503.
    Menu bar;
    HMENU first = add_popup(bar.get(), L"Windows integration");
    HMENU deep = add_popup(first, L"More");
    AppendMenuW(deep, MF_STRING, 501, L"Quit Norvane");
    AppendMenuW(bar.get(), MF_STRING, 502, L"Quit Norvane");  // later in order: not chosen
    HMENU last = add_popup(bar.get(), L"Norvane");
    AppendMenuW(last, MF_STRING, 503, L"&Quit Norvane");
    EXPECT_EQ(FindQuitCommand(bar.get()), 501u);
}

// Zero means "not found", so it must come back for a bar without entries as well as for a popup
// that holds a separator and an empty submenu.
TEST(FindQuitCommand, EmptyMenusAndSeparatorsGiveZero) {
    Menu bar;
    EXPECT_EQ(FindQuitCommand(bar.get()), 0u);
    HMENU norvane = add_popup(bar.get(), L"Norvane");
    AppendMenuW(norvane, MF_SEPARATOR, 0, nullptr);
    add_popup(norvane, L"Empty");
    EXPECT_EQ(FindQuitCommand(bar.get()), 0u);
}

// ---- SameFile ----

TEST(SameFile, RecognisesHardLinksAndTellsCopiesApart) {
    wintest::TempFolder folder;
    std::wstring original = folder.file(L"a.exe");
    std::string bytes = "MZ stand-in";
    FILE* file = _wfopen(original.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing writes out the buffered bytes, so the copy made below gets the full content.
    std::fclose(file);
    std::wstring link = folder.file(L"link.exe");
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), original.c_str(), nullptr));
    std::wstring copy = folder.file(L"copy.exe");
    // The copy has the same bytes as the original, so a comparison of contents would call them
    // equal; only the identity of the file tells them apart. TRUE makes the call fail if the
    // target exists.
    ASSERT_TRUE(CopyFileW(original.c_str(), copy.c_str(), TRUE));

    EXPECT_TRUE(norvane_close::SameFile(original.c_str(), original.c_str()));
    EXPECT_TRUE(norvane_close::SameFile(original.c_str(), link.c_str()));
    EXPECT_FALSE(norvane_close::SameFile(original.c_str(), copy.c_str()));
    // A path that does not exist counts as a different file, not as an error.
    EXPECT_FALSE(norvane_close::SameFile(original.c_str(), folder.file(L"missing.exe").c_str()));
}

// ---- PostQuitToWindow on windows of this process ----

// Wine keeps menus private to the process that made them, so the menu path is exercised on
// windows of the test's own process (the tool reads another process's menu on Windows).
bool running_under_wine() {
    // Wine's ntdll exports wine_get_version and the one of Windows does not, so the export is
    // enough to tell them apart.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::wstring own_executable() {
    // Extended paths on Windows end at about 32767 characters, so this buffer needs no retry with
    // a larger one. The size returned leaves out the terminator.
    std::vector<wchar_t> buffer(32768);
    DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), size);
}

// DefWindowProcW answers WM_CLOSE by destroying the window. The tests therefore take posted
// messages from the queue themselves instead of dispatching them.
LRESULT CALLBACK quiet_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// The menu decides what is posted: quit_item has the command, other_items has the near miss "Quit
// Norvane now", and none leaves the window without a menu bar, the case that leads to WM_CLOSE.
enum class MenuKind { quit_item, other_items, none };

// A top-level window like the application's main window; destroyed with its menu.
class TestWindow {
  public:
    TestWindow(const wchar_t* title, MenuKind menu) {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = quiet_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"CloseToolTestWindow";
        // The class stays registered for the life of the process. From the second window on this
        // call fails and CreateWindowExW uses the class that is already there, so the result does
        // not matter.
        RegisterClassW(&window_class);
        // The style lacks WS_VISIBLE and nothing shows the window later, so the cases that expect
        // a count of 1 also prove that hidden windows are counted.
        window_ = CreateWindowExW(0, L"CloseToolTestWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                  200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (menu == MenuKind::none) return;
        HMENU bar = CreateMenu();
        HMENU norvane = add_popup(bar, L"Norvane");
        AppendMenuW(norvane, MF_STRING, 12, L"Check for updates");
        AppendMenuW(norvane, MF_STRING, 77,
                    menu == MenuKind::quit_item ? L"&Quit Norvane\tCtrl+Q" : L"Quit Norvane now");
        SetMenu(window_, bar);
    }
    ~TestWindow() { DestroyWindow(window_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND get() const { return window_; }

    // The quit or close message posted to the window, as (message, wParam); (0, 0) if none.
    std::pair<UINT, WPARAM> posted() const {
        MSG message;
        // The filters take out one matching message and leave others queued. This works only on
        // the thread that created the window, because PeekMessageW looks at the queue of the
        // calling thread.
        if (PeekMessageW(&message, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE) ||
            PeekMessageW(&message, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            return {message.message, message.wParam};
        }
        return {0, 0};
    }

  private:
    HWND window_;
};

// own_path selects whether the search names this executable or Norvane.exe. The fields from count
// on are expected results.
struct WindowCase {
    const char* name;
    const wchar_t* title;
    MenuKind menu;
    bool own_path;
    int count;
    int posted;
    UINT message;
    WPARAM wparam;
};

TEST(PostQuitToWindow, CountsMainWindowsOfThePathAndPostsTheRightRequest) {
    // Counting and posting are separate results: a window whose menu lacks the quit item counts as
    // a main window but gets no message. The title must contain the marker in its exact case,
    // though it may run on, as in "x Image reviewer".
    const WindowCase cases[] = {
        {"quit item", L"Norvane  |  Image review", MenuKind::quit_item, true, 1, 1, WM_COMMAND, 77},
        {"no quit item", L"Norvane  |  Image review", MenuKind::other_items, true, 1, 0, 0, 0},
        {"no menu", L"Norvane  |  Image review", MenuKind::none, true, 1, 1, WM_CLOSE, 0},
        {"marker inside", L"x Image reviewer", MenuKind::none, true, 1, 1, WM_CLOSE, 0},
        {"marker case", L"Norvane  |  image review", MenuKind::none, true, 0, 0, 0, 0},
        {"no marker", L"Norvane", MenuKind::quit_item, true, 0, 0, 0, 0},
        {"other executable", L"Norvane  |  Image review", MenuKind::none, false, 0, 0, 0, 0},
    };
    std::wstring own = own_executable();
    std::wstring other = wintest::program_folder() + L"\\Norvane.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(c.title, c.menu);
        // A new search for each case starts both counters at 0, so the numbers expected are those
        // of a single window.
        norvane_close::WindowSearch search{c.own_path ? own.c_str() : other.c_str(), 0, 0};
        // An EnumWindows callback returns TRUE to go on to the next window, so TRUE is expected
        // whether the window matched or not.
        EXPECT_TRUE(
            norvane_close::PostQuitToWindow(window.get(), reinterpret_cast<LPARAM>(&search)));
        EXPECT_EQ(search.count, c.count);
        EXPECT_EQ(search.posted, c.posted);
        auto [message, wparam] = window.posted();
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(wparam, c.wparam);  // the command id in the low word, 0 above it
    }
}

TEST(CloseToolRun, MainWindowQuitsThroughItsMenuCommand) {
    // The window lives on a thread of its own that pumps its messages, like an instance's
    // GUI thread; the tool's passes run here against this very executable.
    std::wstring own = own_executable();
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // This object lives on the stack of the test and the thread reaches it through a pointer, so
    // it must outlive the thread. command is read after the wait for the thread's end.
    struct Shared {
        HANDLE created;
        UINT command = 0;
    } shared{created};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* address) -> DWORD {
            auto& shared = *static_cast<Shared*>(address);
            // Posted messages go to the queue of the thread that created the window, so it has to
            // be created here for the loop below to receive them.
            TestWindow window(L"Norvane  |  Image review", MenuKind::quit_item);
            SetEvent(shared.created);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                // The command id is in the low word. Leaving the loop ends the thread function,
                // whose local window is then destroyed, so a later pass of the tool finds nothing.
                if (message.message == WM_COMMAND) {
                    shared.command = LOWORD(message.wParam);
                    break;
                }
                DispatchMessageW(&message);
            }
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(created, 10000), WAIT_OBJECT_0);
    wchar_t program[] = L"norvane_close";
    // Run takes its arguments like a main function, with the program name first, so one path makes
    // a count of 2.
    std::vector<wchar_t*> argv{program, own.data()};
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(norvane_close::Run(2, argv.data()), 0);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(shared.command, 77u);
    // Gone after the first pass: the second finds no window and no resident and stops.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    CloseHandle(thread);
    CloseHandle(created);
}

// ---- The tool end to end, against stand-in instances ----

class CloseTool : public ::testing::Test {
  protected:
    std::wstring tool = wintest::program_folder() + L"\\norvane_close.exe";
    std::wstring app = wintest::program_folder() + L"\\Norvane.exe";
    wintest::TempFolder temp;
    // Built from temp, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::wstring log = temp.file(L"instance.log");

    // Starts a stand-in instance and waits until its objects and window exist.
    std::unique_ptr<wintest::Process> start(const std::wstring& mode, bool session = true,
                                            const std::wstring& executable = {}) {
        wintest::NamedEvent ready(L"ready");
        std::vector<std::wstring> arguments{mode, log, ready.name()};
        // Tests that pass false expect no "quit-event" line in the log, so the window or the
        // process itself is what the tool has to work with.
        if (!session) arguments.push_back(L"--no-session");
        auto process =
            std::make_unique<wintest::Process>(executable.empty() ? app : executable, arguments);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a timeout is recorded
        // and the process is still returned.
        EXPECT_TRUE(ready.wait(20000)) << "the stand-in instance did not become ready";
        return process;
    }

    long close(const std::wstring& path) { return wintest::run(tool, {path}); }
};

TEST_F(CloseTool, WrongArgumentCountGivesTwoAndSignalsNothing) {
    auto instance = start(L"event");
    EXPECT_EQ(wintest::run(tool, {}), 2);
    EXPECT_EQ(wintest::run(tool, {app, app}), 2);
    EXPECT_TRUE(instance->running());
    // An instance in this mode logs "quit-event" when it is asked, so an empty log shows that the
    // tool refused its arguments before contacting anything.
    EXPECT_EQ(wintest::read_file(log), "");
}

TEST_F(CloseTool, NoInstanceEndsAfterOneEnumerationWithZero) {
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(close(app), 0);
    // All fourteen passes would pause for 3.5 s; one pass does not pause at all, so what is
    // left is the tool's start-up.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
}

struct ModeCase {
    const wchar_t* mode;
    const char* log;  // what the instance saw, in order
};

TEST_F(CloseTool, EachInstanceQuitsByTheFirstMeansItHonours) {
    // Each expected log is also a trace of the tool's order: the quit event first, then a message
    // to the window. An instance that honours the event is gone before anything else is tried.
    const ModeCase cases[] = {
        {L"event", "quit-event\n"},
        {L"close", "quit-event\nclose\n"},
        // Resident without a window: the open event at pass 2 brings it up, then it is asked.
        {L"hidden", "quit-event\nopen\nclose\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.log));
        // The cases share one log path, so lines left by the case before must not be taken for
        // those of this one.
        DeleteFileW(log.c_str());
        auto instance = start(c.mode);
        EXPECT_EQ(close(app), 0);
        EXPECT_TRUE(instance->wait(1000));
        EXPECT_EQ(wintest::read_file(log), c.log);
    }
}

TEST_F(CloseTool, InstanceQuitsThroughTheMenuOfAnotherProcess) {
    if (running_under_wine()) GTEST_SKIP() << "Wine gives no access to another process's menu";
    auto instance = start(L"menu");
    EXPECT_EQ(close(app), 0);
    EXPECT_TRUE(instance->wait(1000));
    EXPECT_EQ(wintest::read_file(log), "quit-event\nmenu\n");
}

TEST_F(CloseTool, ComparesTheExecutablePathWithoutCase) {
    auto instance = start(L"close", false);
    std::wstring shouted = app;
    CharUpperBuffW(shouted.data(), static_cast<DWORD>(shouted.size()));
    EXPECT_EQ(close(shouted), 0);
    EXPECT_TRUE(instance->wait(1000));
    // Termination would end the instance too, but without a log line. "close" therefore proves
    // that the upper-case path matched the window's process.
    EXPECT_EQ(wintest::read_file(log), "close\n");
}

TEST_F(CloseTool, InstanceThatIgnoresEverythingIsTerminated) {
    auto instance = start(L"stubborn");
    EXPECT_EQ(close(app), 0);
    // Fatal on failure, because the exit code below means something only once the process has
    // ended.
    ASSERT_TRUE(instance->wait(1000));
    EXPECT_EQ(instance->exit_code(), 0u);  // the tool's termination code, not our kill's 99
    // Asked to quit, then (no message could be posted at pass 2) to show its window.
    EXPECT_EQ(wintest::read_file(log), "quit-event\nopen\n");
}

TEST_F(CloseTool, InstanceStartedThroughAHardLinkIsTerminatedByFileIdentity) {
    // A hard link must be on the same volume as its target, hence a temporary folder placed by the
    // program folder.
    wintest::TempFolder linked(wintest::program_folder());
    std::wstring link = linked.file(L"Norvane.exe");
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), app.c_str(), nullptr));
    auto instance = start(L"close", false, link);
    EXPECT_EQ(close(app), 0);
    ASSERT_TRUE(instance->wait(1000));
    EXPECT_EQ(instance->exit_code(), 0u);
    // Its window was not asked: its process path is the link's, not the argument.
    EXPECT_EQ(wintest::read_file(log), "");
}

TEST_F(CloseTool, MainWindowOfAnotherExecutableIsLeftAlone) {
    wintest::TempFolder other(wintest::program_folder());
    // Same file name and same bytes, but another path and another file, so neither the path
    // comparison nor the file identity may match.
    std::wstring copy = other.file(L"Norvane.exe");
    ASSERT_TRUE(CopyFileW(app.c_str(), copy.c_str(), TRUE));
    auto instance = start(L"close", false, copy);
    EXPECT_EQ(close(app), 0);
    EXPECT_TRUE(instance->running());
    EXPECT_EQ(wintest::read_file(log), "");
    // The tool has left it running, so the test must end it.
    instance->kill();
}

}  // namespace
