// How long the GUI thread goes without handling a 5 ms timer while a scan runs: the window is
// built in this process, a file is scanned, and the longest gap between ticks is reported.
// Usage: gui_stall IMAGE [external]   (on an X display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "host/module.h"
#include "norvane_app/app/tamsel_app.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_stall IMAGE [external]\n");
        return 2;
    }
    const bool external = argc > 2 && std::strcmp(argv[2], "external") == 0;
    Clock::time_point begin = Clock::now();
    host::load_module_from("norvane_app", NORVANE_DIST_DIR);
    Clock::time_point loaded = Clock::now();
    // An external run as the command line starts it: the file is decoded while the window is
    // built, and scan_file takes that decode.
    app::TamselApp app(app::AppOptions{.quick_launch = external,
                                       .external_file = external,
                                       .external_path = external ? argv[1] : ""});
    std::printf("module load %.1f ms, window built %.1f ms\n", ms(loaded - begin),
                ms(Clock::now() - loaded));
    for (int i = 0; i < 20; ++i) app.tk->do_one_event(false);

    Clock::time_point last = Clock::now(), scan_started{}, opened{};
    double worst_in_scan = 0, worst_open = 0;
    bool scanning = false;
    std::function<void()> tick = [&] {
        Clock::time_point now = Clock::now();
        if (scanning) worst_in_scan = std::max(worst_in_scan, ms(now - last));
        last = now;
        if (scanning && !app.busy) {
            scanning = false;
            app.close();
            return;
        }
        app.tk->after(5, tick);
    };
    app.tk->after(5, tick);
    app.tk->after(100, [&] {
        Clock::time_point before = Clock::now();
        app.scan_file(argv[1]);
        opened = Clock::now();
        worst_open = ms(opened - before);
        scanning = app.busy;
        scan_started = opened;
        last = opened;
    });
    app.run();
    std::printf("%s run: scan_file on the GUI thread (open, card, %s): %.1f ms\n",
                external ? "external" : "windowed",
                external ? "the decode made while the window was built" : "decode", worst_open);
    std::printf("%s run: longest GUI stall while the scan ran: %.1f ms (scan %.0f ms)\n",
                external ? "external" : "windowed", worst_in_scan, ms(Clock::now() - scan_started));
    app::wait_for_scans(30);
    return 0;
}
