/*
 * Runs the application inside the test process, sends it real X input through xdotool and reads
 * the outcome back from Tk widgets, screen pixels and GTK. The Tk event loop advances only while a
 * test pumps it, so a test waits with pump_until or settle and never with a plain sleep for
 * something the application must do. SetUp prepares the environment and displays first, then make
 * builds the application, which tk() and the helpers reading it dereference. Layout changes and
 * pixel reads share one X connection, separate from the application's Tk layer.
 */
#include "desktop/desktop_fixture.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <future>

#include "host/module.h"
#include "support/child_process.h"
#include "support/docked_icons.h"
#include "trayhold/trayhold.h"

// Last: Xlib's macros clash with names in the headers above.
#include "desktop/monitors.h"

namespace desktop_test {

// If the pipe or the fork fails, pid_ stays at or becomes -1 and stop has nothing to do. A program
// that cannot be executed is not reported here: the child just exits with 127. With stdout_pipe
// set, the caller owns the read end and must close it.
Child::Child(std::vector<std::string> argv, int* stdout_pipe) {
    int out[2] = {-1, -1};
    if (stdout_pipe && pipe(out) != 0) return;
    // Taken before the fork, because getpid in the child would give the child's own id.
    const pid_t test_process = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        support::end_with_test_process(test_process);
        if (stdout_pipe) {
            dup2(out[1], 1);
            close(out[0]);
        }
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // must not run or be flushed twice.
        _exit(127);
    }
    if (stdout_pipe) {
        // While the parent held the write end, a reader would never see end of file after the
        // child's death.
        close(out[1]);
        *stdout_pipe = out[0];
    }
}

Child::~Child() {
    stop();
}

void Child::stop() {
    // The guard matters: kill with -1 would signal every process this user may signal, and with 0
    // the test's own process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Blocks until the child has ended, and reaps it so that no zombie remains.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

namespace {

Display* test_display() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// A session bus of the tests' own: the tray talks to nobody else's desktop, and without a
// StatusNotifier host on it the indicator docks as an XEmbed icon in the tray host.
class PrivateBus : public ::testing::Environment {
  public:
    void SetUp() override {
        int out = -1;
        bus_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
            &out);
        FILE* reader = fdopen(out, "r");
        char address[512] = "";
        // Blocks until the daemon prints its address; if it dies first, end of file makes fgets
        // return null and the assertion fails.
        ASSERT_TRUE(reader && fgets(address, sizeof address, reader)) << "dbus-daemon started";
        fclose(reader);
        address[strcspn(address, "\n")] = '\0';
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }
    void TearDown() override { bus_.reset(); }

  private:
    std::unique_ptr<Child> bus_;
};
// Registered during static initialisation, so the bus address is in the environment before the
// first test runs. GoogleTest owns and deletes the object.
const auto* const private_bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

}  // namespace

const std::vector<imaging::PixelBox> DesktopTest::TWO_DISPLAYS = {{0, 0, 1920, 1080},
                                                                  {1920, 0, 3840, 1080}};

void DesktopTest::SetUpTestSuite() {
    host::load_module_from("norvane_app", NORVANE_DIST_DIR);
    ASSERT_NE(test_display(), nullptr);
}

void DesktopTest::SetUp() {
    char pattern[] = "/tmp/norvane-desktop-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    scratch = pattern;
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    saved_platform = app::desktop_platform();
    set_displays(TWO_DISPLAYS);
    xdotool("mousemove 400 400");
}

// The application goes first, while its tray host, displays and configuration folder still exist.
void DesktopTest::TearDown() {
    app.reset();
    tray_host.reset();
    app::desktop_platform() = saved_platform;
    clear_monitors(test_display());
    fs::remove_all(scratch);
}

void DesktopTest::make(app::AppOptions options) {
    app = std::make_unique<app::TamselApp>(options);
    input.watch(tk());
    settle();
}

// The predicate is tested before each event and once more after the deadline or once the root
// window is gone. A single slow event handler can overrun the time limit. Needs a built
// application.
bool DesktopTest::pump_until(const std::function<bool()>& pred, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (pred()) return true;
        if (!app->tk->root_alive()) return pred();
        if (!tk().do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// Unlike pump_until it accepts a missing application, and then returns at once without waiting.
void DesktopTest::settle(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end && app && app->tk->root_alive()) {
        if (!tk().do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A failed assertion leaves only this helper; the calling test carries on with the failure
// recorded.
void DesktopTest::xdotool(const std::string& args) {
    std::string command = "xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void DesktopTest::send(const std::string& args, const std::function<bool()>& received) {
    xdotool(args);
    ASSERT_TRUE(pump_until(received, 10)) << "never received: xdotool " << args;
}

void DesktopTest::set_displays(const std::vector<imaging::PixelBox>& boxes) {
    std::vector<MonitorBox> monitors;
    // Edges become origin and size: {1920, 0, 3840, 1080} is passed as 1920, 0, 1920, 1080.
    for (const auto& b : boxes) monitors.push_back({b.left, b.top, b.width(), b.height()});
    set_monitors(test_display(), monitors);
}

void DesktopTest::start_tray_host() {
    tray_host = std::make_unique<Child>(std::vector<std::string>{
        "trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--heighttype",
        "pixel", "--height", "32", "--SetDockType", "false"});
    const trayhold::Api& api = trayhold::load(reinterpret_cast<const void*>(&trayhold_api));
    auto end = Clock::now() + std::chrono::seconds(10);
    // The tray host takes the selection some time after its start, so this polls every 50 ms for
    // up to 10 seconds.
    while (!api.x11_has_tray() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(api.x11_has_tray()) << "trayer took the tray selection";
}

std::pair<int, int> DesktopTest::tray_icon() {
    std::vector<std::pair<int, int>> found = docked_icons();
    // (-1, -1) stands for no icon; with several, the first one found counts.
    return found.empty() ? std::pair<int, int>{-1, -1} : found.front();
}

std::string DesktopTest::tray_tooltip() {
    // GTK lives on the tray's thread; an idle source runs there.
    std::promise<std::string> answer;
    g_idle_add(
        [](gpointer data) -> gboolean {
            std::string tip;
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* node = toplevels; node; node = node->next)
                if (gchar* text = gtk_widget_get_tooltip_text(GTK_WIDGET(node->data))) {
                    tip = text;
                    g_free(text);
                }
            // Frees the list only; the windows in it still belong to GTK.
            g_list_free(toplevels);
            static_cast<std::promise<std::string>*>(data)->set_value(tip);
            return G_SOURCE_REMOVE;
        },
        &answer);
    auto future = answer.get_future();
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "";
    return future.get();
}

bool DesktopTest::wait_for_overlays(double seconds) {
    return pump_until(
        [&] {
            // Without the check for an empty list, the loop below would pass with no overlay at
            // all.
            if (!app->overlay || app->overlay_windows.empty()) return false;
            for (const auto& window : app->overlay_windows)
                if (tk().winfo_int("viewable", window) == 0) return false;
            return true;
        },
        seconds);
}

// Returns the first rectangle in the canvas's own coordinates, so desktop x 1800 reads as -120 on
// the display starting at 1920. Empty if there is none.
Coords DesktopTest::rectangle(const std::string& overlay_window) {
    const std::string canvas = overlay_window + ".canvas";
    for (const std::string& item : tk().call_list({canvas, "find", "all"})) {
        if (tk().call({canvas, "type", item}) != "rectangle") continue;
        Coords coords;
        for (const std::string& value : tk().call_list({canvas, "coords", item}))
            coords.push_back(tk().to_double(value));
        return coords;
    }
    return {};
}

std::string DesktopTest::card_title() {
    return app->card ? tk().call({app->card->title, "cget", "-text"}) : "";
}
std::string DesktopTest::card_message() {
    return app->card ? tk().call({app->card->message, "cget", "-text"}) : "";
}
bool DesktopTest::card_details_enabled() {
    return app->card && tk().call({app->card->details, "cget", "-state"}) != "disabled";
}

std::string DesktopTest::pixel_at(int x, int y) {
    XImage* shot = XGetImage(test_display(), DefaultRootWindow(test_display()), x, y, 1, 1,
                             AllPlanes, ZPixmap);
    if (!shot) return "";
    // Exactly "#", six hex digits and the terminator; the mask below keeps the value to six
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%06lx", XGetPixel(shot, 0, 0) & 0xffffff);
    XDestroyImage(shot);
    return text;
}

void DesktopTest::screenshot(const std::string& name, const imaging::PixelBox& box) {
    Display* display = test_display();
    XImage* shot = XGetImage(display, DefaultRootWindow(display), box.left, box.top, box.width(),
                             box.height(), AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    std::vector<std::uint8_t> rgb;
    // The cast comes first so that the product is computed in size_t; both displays together take
    // 3840 * 1080 * 3 = 12441600 bytes.
    rgb.reserve(std::size_t(box.width()) * box.height() * 3);
    for (int row = 0; row < box.height(); ++row)
        for (int col = 0; col < box.width(); ++col) {
            // Red sits in the high byte: 0x20456b gives 0x20, 0x45, 0x6b.
            unsigned long p = XGetPixel(shot, col, row);
            rgb.insert(rgb.end(), {std::uint8_t((p >> 16) & 0xff), std::uint8_t((p >> 8) & 0xff),
                                   std::uint8_t(p & 0xff)});
        }
    XDestroyImage(shot);
    fs::create_directories(DESKTOP_SCREENSHOT_DIR);
    imaging::save_png(imaging::Image::from_pixels(rgb.data(), box.width(), box.height(), 3),
                      fs::path(DESKTOP_SCREENSHOT_DIR) / name);
}

}  // namespace desktop_test
