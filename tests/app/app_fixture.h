#pragma once

// The review window built in this process on the test's own X display, driven with xdotool
// and read back through the Tk layer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "glimcard/glimcard.h"
#include "host/module.h"
#include "norvane_app/app/tamsel_app.h"
#include "support/received_input.h"

namespace app_test {

namespace fs = std::filesystem;

// A message box seen (and answered with its OK button) while the action under test ran.
struct Dialog {
    std::string title;
    std::string message;
};

class AppTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { host::load_module_from("norvane_app", NORVANE_DIST_DIR); }

    void SetUp() override {
        scratch = fs::temp_directory_path() /
                  ("norvane-app-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(scratch);
    }

    void make(app::AppOptions options = {}) {
        app = std::make_unique<app::TamselApp>(options);
        input.watch(tk());
        settle();
    }

    tk::Tk& tk() { return *app->tk; }

    // Runs the GUI loop until pred holds (true) or the time is up (false).
    bool pump_until(const std::function<bool()>& pred, double seconds = 60) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            if (!tk().do_one_event(false))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    // Lets pending events, redraws and X round trips happen.
    void settle(int ms = 150) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && app->tk->root_alive()) {
            if (!tk().do_one_event(false))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    bool wait_scan_end() {
        return pump_until([&] { return !app->busy; });
    }

    std::string cget(const std::string& path, const std::string& option) {
        return tk().call({path, "cget", option});
    }
    std::string packed(const std::string& path) { return tk().call({"winfo", "manager", path}); }

    // Answers the next message box with OK, recording what it said, while action runs.
    Dialog with_dialog(const std::function<void()>& action) {
        Dialog seen;
        bool answered = false;
        std::string timer;
        std::function<void()> look = [&] {
            if (tk().exists(".__tk__messagebox.ok")) {
                seen.title = tk().call({"wm", "title", ".__tk__messagebox"});
                seen.message = tk().call({".__tk__messagebox.msg", "cget", "-text"});
                answered = true;
                tk().call({".__tk__messagebox.ok", "invoke"});
                return;
            }
            timer = tk().after(30, look);
        };
        timer = tk().after(30, look);
        action();
        // The look that is still due, not the first one: an action that ran the event loop
        // has re-armed it, and it refers to this call's locals.
        if (!answered) tk().after_cancel(timer);
        return seen;
    }

    // Desktop position of a point inside a widget.
    std::pair<int, int> on_screen(const std::string& path, int x, int y) {
        return {tk().winfo_int("rootx", path) + x, tk().winfo_int("rooty", path) + y};
    }
    static void xdotool(const std::string& args) {
        std::string command = "xdotool " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Sends input with xdotool and runs the GUI loop until the window has handled it, as
    // `received` tells; nothing else runs in between.
    void send(const std::string& args, const std::function<bool()>& received) {
        xdotool(args);
        ASSERT_TRUE(pump_until(received, 10)) << "the window never received: xdotool " << args;
    }
    // Puts the pointer on the middle of a widget, and returns once the window has seen it
    // there. Until the window's layout has settled, a position read from it can lie on another
    // widget; the position is then read again.
    void point_at(const std::string& widget) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            tk().update_idletasks();
            const std::pair<int, int> middle = on_screen(
                widget, tk().winfo_int("width", widget) / 2, tk().winfo_int("height", widget) / 2);
            if (input.pointer() == middle && input.pointed() == widget) return;
            xdotool("mousemove " + std::to_string(middle.first) + " " +
                    std::to_string(middle.second));
            pump_until([&] { return input.pointer() == middle; }, 2);
            if (input.pointer() == middle && input.pointed() == widget) return;
            settle(100);
        }
        ADD_FAILURE() << "the pointer never reached " << widget;
    }
    // Clicks the middle of a widget; returns once the window has handled the release (and so
    // run a button's command).
    void click(const std::string& widget) {
        point_at(widget);
        const int before = input.releases();
        send("click 1", [&] { return input.releases() > before; });
    }

    // A toplevel's pixels (the main window unless told) as the X server shows them, saved
    // under the build folder.
    void screenshot(const std::string& name, const std::string& window = ".");

    fs::path scratch;
    std::unique_ptr<app::TamselApp> app;
    test_support::ReceivedInput input;
};

// Test images written at run time.
fs::path write_png(const fs::path& path, const imaging::Image& image);
imaging::Image saturated_noise_in_quadrant(int width, int height);
fs::path exif_rotated_copy(const fs::path& jpeg, const fs::path& out, int orientation);

}  // namespace app_test
