#pragma once

// The resident application built in this process on the test's own virtual X screen of two
// 1920 × 1080 displays side by side, driven with xdotool and read back through the Tk layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "glimcard/glimcard.h"
#include "norvane_app/app/desktop_platform.h"
#include "norvane_app/app/tamsel_app.h"
#include "support/received_input.h"

namespace desktop_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child process (tray host, bus, release server) ended with its owner.
class Child {
  public:
    explicit Child(std::vector<std::string> argv, int* stdout_pipe = nullptr);
    ~Child();
    void stop();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

  private:
    pid_t pid_ = -1;
};

// The rectangle item of one overlay canvas, as (x1, y1, x2, y2).
using Coords = std::vector<double>;

class DesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    void make(app::AppOptions options = {});
    tk::Tk& tk() { return *app->tk; }

    bool pump_until(const std::function<bool()>& pred, double seconds = 30);
    void settle(int ms = 150);
    static void xdotool(const std::string& args);
    // Sends input with xdotool and runs the GUI loop until the application has handled it, as
    // `received` tells.
    void send(const std::string& args, const std::function<bool()>& received);

    // The two displays, or any other layout.
    void set_displays(const std::vector<imaging::PixelBox>& boxes);
    static const std::vector<imaging::PixelBox> TWO_DISPLAYS;

    // A tray host (trayer) on this screen; waits until it owns the tray selection.
    void start_tray_host();
    // The centre of the docked tray icon, once it is there.
    std::pair<int, int> tray_icon();

    // The tooltip of the docked tray icon, read on the tray's own GTK thread.
    std::string tray_tooltip();

    // Waits until the capture's overlays are all viewable.
    bool wait_for_overlays(double seconds = 5);
    Coords rectangle(const std::string& overlay_window);
    std::string card_title();
    std::string card_message();
    bool card_details_enabled();
    std::string window_state() { return tk().wm_state("."); }

    // The colour the X server shows at a desktop point, as "#rrggbb".
    std::string pixel_at(int x, int y);
    // The screen's pixels in box, saved as a PNG under the build folder.
    void screenshot(const std::string& name, const imaging::PixelBox& box);

    fs::path scratch;
    std::unique_ptr<app::TamselApp> app;
    test_support::ReceivedInput input;
    std::unique_ptr<Child> tray_host;
    app::DesktopPlatform saved_platform;
};

}  // namespace desktop_test
