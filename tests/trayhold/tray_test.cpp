/*
 * Runs the desktop tray against a real X server, a trayer process as tray host and a private D-Bus
 * bus, then checks what GTK shows and which events the menu posts. Input goes in from outside
 * through xdotool, and results come back through the shared event queue, the docked icons and a
 * snapshot taken on GTK's thread. The bus address has to be in the environment before a tray
 * starts, so it is set up once for the whole program. GTK state lasts for the process, which makes
 * the order of the tests matter for the first one.
 */
#include <gtk/gtk.h>
#include <locale.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "support/child_process.h"
#include "support/docked_icons.h"
#include "trayhold_fixture.h"

// Last: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xlib.h>

namespace {

using namespace trayhold_test;
using namespace std::chrono_literals;
using trayhold::DesktopEvent;
using trayhold::DesktopEvents;

// A child process (the tray host, a D-Bus bus) ended with the test.
class Child {
  public:
    explicit Child(std::vector<std::string> argv) {
        // Taken before the fork, because getpid in the child would return the child's own number.
        const pid_t test_process = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            support::end_with_test_process(test_process);
            // execvp wants a null-terminated array of writable pointers. They point into argv,
            // which was passed by value and lives until the exec replaces the process.
            std::vector<char*> args;
            for (auto& arg : argv) args.push_back(arg.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    // Can be called repeatedly, since pid_ becomes -1 after the first time. It returns only once
    // the process is gone and reaped, so a following test does not meet the old tray host.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// Repeats the condition every 50 ms until it holds or the limit passes. The last call after the
// loop covers a change during the final sleep, and means that the condition is evaluated at least
// once even with a limit of zero.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// Four bytes a pixel, fully opaque: size 16 gives 16 * 16 * 4 = 1024 bytes, the length that a
// valid image of this size needs.
trayhold::RgbaImage red_square(int size) {
    trayhold::RgbaImage image{size, size, {}};
    for (int i = 0; i < size * size; ++i)
        image.pixels.insert(image.pixels.end(), {220, 30, 30, 255});
    return image;
}

// The tray icons' folders on the default icon theme's search path.
std::vector<std::string> listed_icon_folders() {
    gchar** path = nullptr;
    gint count = 0;
    // GTK hands back a copy of the path list that the caller owns, hence g_strfreev. The call
    // belongs on the thread that runs GTK, or in a moment when no thread does.
    gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &path, &count);
    std::vector<std::string> folders;
    for (gint i = 0; i < count; ++i)
        if (std::strstr(path[i], "norvane-tray-")) folders.emplace_back(path[i]);
    g_strfreev(path);
    return folders;
}

// What GTK shows, read on the tray's own thread (GTK lives there): the check entry's mark,
// the docked icon's tooltip, and the icon folders GTK looks in.
struct Shown {
    // Empty when no check entry was found. An empty optional equals neither true nor false, so
    // comparing it with false also demands that the entry exists.
    std::optional<bool> check_mark;
    std::string tooltip;
    std::vector<std::string> icon_folders;
};

// g_idle_add may be called from another thread; the callback then runs in the main loop of the
// tray's thread. The lambda captures nothing because GLib takes a plain function pointer, so the
// promise travels as the data pointer.
Shown shown() {
    std::promise<Shown> answer;
    g_idle_add(
        [](gpointer data) -> gboolean {
            Shown seen;
            seen.icon_folders = listed_icon_folders();
            // The list covers GTK's hidden windows as well, so the menu can be read without
            // opening it. Only the list is freed here, since the widgets still belong to GTK.
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* node = toplevels; node; node = node->next) {
                GtkWidget* window = GTK_WIDGET(node->data);
                if (gchar* tip = gtk_widget_get_tooltip_text(window)) {
                    seen.tooltip = tip;
                    g_free(tip);
                }
                // A GtkMenu sits inside a popup window of its own, so it is found as the only
                // child of a toplevel.
                GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
                if (!child || !GTK_IS_MENU(child)) continue;
                GList* items = gtk_container_get_children(GTK_CONTAINER(child));
                for (GList* item = items; item; item = item->next)
                    if (GTK_IS_CHECK_MENU_ITEM(item->data))
                        seen.check_mark =
                            gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item->data));
                g_list_free(items);
            }
            g_list_free(toplevels);
            static_cast<std::promise<Shown>*>(data)->set_value(seen);
            // Removes the idle source after one run. Left in place, it would set the same promise
            // twice, which throws.
            return G_SOURCE_REMOVE;
        },
        &answer);
    auto future = answer.get_future();
    if (future.wait_for(5s) != std::future_status::ready) return {};
    return future.get();
}

// A session bus of the test's own, so the tray talks to nobody else's desktop. Without a
// StatusNotifier host on it, the indicator falls back to an XEmbed icon.
class PrivateBus : public ::testing::Environment {
  public:
    void SetUp() override {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t test_process = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            support::end_with_test_process(test_process);
            dup2(out[1], 1);
            close(out[0]);
            // --nofork keeps the daemon under the process id that TearDown ends, and
            // --print-address=1 writes its address to descriptor 1, which is the pipe.
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   nullptr);
            _exit(127);
        }
        // Without this close, a daemon that failed to start would leave fgets waiting instead of
        // returning null.
        close(out[1]);
        FILE* reader = fdopen(out[0], "r");
        char address[512] = "";
        // Reading the address is also the wait for the daemon: no test runs until it has been
        // printed.
        ASSERT_TRUE(fgets(address, sizeof address, reader)) << "dbus-daemon did not start";
        fclose(reader);
        address[strcspn(address, "\n")] = '\0';
        // Set in this process, so the trays started here and the child processes forked later all
        // inherit it.
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }
    void TearDown() override {
        if (pid_ > 0) kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};
// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it; the variable exists only to make the call happen.
const auto* const private_bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

class DesktopTrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fresh configuration folder means that no stored preference is found and update checks
        // begin switched off, which the first check mark relies on.
        config_root_ = scratch_folder();
        config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config_root_.string());
    }
    void TearDown() override {
        config_.reset();
        std::filesystem::remove_all(config_root_);
    }

    void start_host() {
        host_ = std::make_unique<Child>(std::vector<std::string>{
            "trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--heighttype",
            "pixel", "--height", "32", "--SetDockType", "false"});
        // The process existing is not enough: icons can dock only after the host owns the tray
        // selection, so this waits for that.
        ASSERT_TRUE(eventually([] { return api().x11_has_tray(); }))
            << "trayer took the tray selection";
    }

    // Opens the icon's menu with a right click and chooses the entry `downs` steps down.
    void choose(std::pair<int, int> icon, int downs) {
        // With downs = 2 the command ends in "key Down Down Return". The short sleep gives the
        // menu time to open before the keys arrive, and std::system returns after xdotool has
        // finished.
        std::string keys;
        for (int i = 0; i < downs; ++i) keys += " Down";
        std::string click = "xdotool mousemove " + std::to_string(icon.first) + " " +
                            std::to_string(icon.second) + " click 3 sleep 0.4 key" + keys +
                            " Return";
        ASSERT_EQ(std::system(click.c_str()), 0);
    }

    std::filesystem::path config_root_;
    std::unique_ptr<ScopedEnv> config_;
    std::unique_ptr<Child> host_;
    std::shared_ptr<DesktopEvents> events_ = std::make_shared<DesktopEvents>();
};

int application_errors = 0;
// Xlib's default handler would end the process on such an error. Xlib ignores the value returned
// here.
int count_application_error(Display*, XErrorEvent*) {
    ++application_errors;
    return 0;
}

// Declared first so that it runs before GTK starts in this process.
TEST_F(DesktopTrayTest, StartingTheTrayLeavesTheApplicationsLocaleAndXErrorHandler) {
    // GTK initialises once in a process, so its effect on the locale and the error handler can be
    // seen only if nothing started it before.
    if (gdk_display_get_default()) GTEST_SKIP() << "GTK was started by an earlier test";
    Display* application = XOpenDisplay(nullptr);
    ASSERT_TRUE(application);
    XSetErrorHandler(count_application_error);
    // The environment names a locale the process has not chosen; GTK must not switch to it.
    ScopedEnv environment_locale("LC_ALL", "C.UTF-8");
    // A null argument only queries the locale. The text is copied because a later setlocale call
    // may overwrite the returned buffer.
    std::string locale = setlocale(LC_ALL, nullptr);
    ASSERT_EQ(locale, "C");

    auto updates = api().make_updates(events_);
    auto tray = api().make_desktop_tray(events_, updates, red_square(16));
    EXPECT_EQ(setlocale(LC_ALL, nullptr), locale);
    // A request that fails on the application's own connection reaches its handler.
    XDestroyWindow(application, 0x7fffff);
    // Xlib buffers requests. XSync sends the failing one and waits until the server has answered,
    // so the handler has run before the count is read.
    XSync(application, False);
    EXPECT_EQ(application_errors, 1);
    tray->stop();
    XCloseDisplay(application);
}

TEST_F(DesktopTrayTest, X11HasTrayAsksForTheSelectionOwner) {
    EXPECT_FALSE(api().x11_has_tray()) << "no tray host runs yet";
    start_host();
    EXPECT_TRUE(api().x11_has_tray());
    {
        // The inner blocks limit each override, and leaving one restores the former value before
        // the next check.
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        EXPECT_FALSE(api().x11_has_tray()) << "Wayland wins over DISPLAY";
    }
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", "");
        EXPECT_TRUE(api().x11_has_tray()) << "an empty WAYLAND_DISPLAY counts as unset";
    }
    // No value, an empty value and a display number without a server must all answer false rather
    // than fail.
    for (std::optional<std::string> display :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(":9999")}) {
        ScopedEnv unset("DISPLAY", display);
        EXPECT_FALSE(api().x11_has_tray());
    }
    host_.reset();
    // The X server gives up the selection when it notices that the host's connection has closed,
    // so the answer may change a moment later.
    EXPECT_TRUE(eventually([] { return !api().x11_has_tray(); }));
}

TEST_F(DesktopTrayTest, AnImageThatIsNoRgbaPictureIsAValueError) {
    auto updates = api().make_updates(events_);
    // Three bytes a pixel: 48 where 4 * 4 * 4 = 64 are needed. The second call passes a picture of
    // zero by zero.
    trayhold::RgbaImage short_of_pixels{4, 4, std::vector<std::uint8_t>(4 * 4 * 3)};
    EXPECT_THROW(api().make_desktop_tray(events_, updates, short_of_pixels), host::ValueError);
    EXPECT_THROW(api().make_desktop_tray(events_, updates, {}), host::ValueError);
}

TEST_F(DesktopTrayTest, ReadyWaitsUntilATrayHostShowsTheIcon) {
    auto updates = api().make_updates(events_);
    auto tray = api().make_desktop_tray(events_, updates, red_square(16));
    // Checked before a host exists, so the same ready object is seen first pending and then
    // fulfilled by a host that came late.
    EXPECT_FALSE(tray->ready().wait_for(1500ms)) << "no tray host shows it yet";
    start_host();
    EXPECT_TRUE(tray->ready().wait_for(10s)) << "the tray host that appeared docked it";
    EXPECT_TRUE(eventually([&] { return docked_icons().size() == 1; }));
    tray->stop();
    EXPECT_TRUE(events_->empty());
}

TEST_F(DesktopTrayTest, DocksInAnXEmbedTrayAndItsMenuPostsEachEntryInOrder) {
    start_host();
    auto updates = api().make_updates(events_);
    auto tray = api().make_desktop_tray(events_, updates, red_square(24));
    ASSERT_TRUE(tray->ready().wait_for(10s)) << "the icon became visible";
    std::vector<std::pair<int, int>> icons;
    // The assignment inside the condition keeps the positions from the successful attempt; choose
    // clicks on them later.
    ASSERT_TRUE(eventually([&] { return !(icons = docked_icons()).empty(); }))
        << "the icon docked in the tray host";
    EXPECT_EQ(icons.size(), 1u);
    EXPECT_EQ(shown().tooltip, "Norvane \u00B7 Ready to crop");
    EXPECT_EQ(shown().check_mark, false);

    // Entries one to seven, separators skipped by the keyboard: open, crop, check, toggle,
    // quit; and one entry chosen twice posts twice.
    const std::pair<int, const char*> entries[] = {{1, "open"},  {2, "crop"},   {2, "crop"},
                                                   {3, "check"}, {4, "toggle"}, {5, "quit"}};
    for (auto [downs, action] : entries) {
        SCOPED_TRACE(action);
        choose(icons.front(), downs);
        // Waiting for each event before opening the menu again ties every event to its choice and
        // keeps the order certain.
        auto event = events_->get_for(5s);
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, (DesktopEvent{action, std::monostate{}}));
    }
    EXPECT_TRUE(events_->empty());

    // Choosing the check entry changed nothing by itself; the mark follows the checker.
    EXPECT_EQ(shown().check_mark, false);
    // The checker's state is switched first and the tray told afterwards, so that update_menu
    // finds the new state to show.
    updates->toggle();
    tray->update_menu();
    EXPECT_EQ(shown().check_mark, true);
    choose(icons.front(), 4);
    EXPECT_EQ(events_->get_for(5s), (DesktopEvent{"toggle", std::monostate{}}));
    // GTK flips a check entry by itself when it is activated. The mark still being true shows that
    // the flip was undone and only the event went out.
    EXPECT_EQ(shown().check_mark, true);

    tray->set_title("Norvane 1.0.0 update available");
    EXPECT_TRUE(eventually([] { return shown().tooltip == "Norvane 1.0.0 update available"; }));
    EXPECT_NO_THROW(
        tray->notify("Open Norvane to review the update.", "Norvane 1.0.0 is available"));

    tray->stop();
    EXPECT_TRUE(eventually([&] { return docked_icons().empty(); })) << "stop removed the icon";
    // A second stop has to be harmless, since owners may stop a tray that has already ended.
    tray->stop();
}

TEST_F(DesktopTrayTest, ATrayRebuiltInOneProcessDocksEachTimeAndLeavesNoIconFolderListed) {
    start_host();
    auto updates = api().make_updates(events_);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("tray " + std::to_string(round));
        auto tray = api().make_desktop_tray(events_, updates, red_square(16));
        ASSERT_TRUE(tray->ready().wait_for(10s)) << "the icon docked";
        // A count of one in rounds two and three also proves that the earlier trays took their
        // folders off the list.
        EXPECT_EQ(shown().icon_folders.size(), 1u) << "only the docked icon's folder is listed";
        tray->stop();
        // The old icon must be gone before the next round, or it could be mistaken for the new
        // one.
        EXPECT_TRUE(eventually([&] { return docked_icons().empty(); }));
    }
    // Read here: no tray's thread runs GTK any more.
    EXPECT_EQ(listed_icon_folders(), std::vector<std::string>{});
}

}  // namespace
