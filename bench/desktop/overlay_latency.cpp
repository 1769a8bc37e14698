// From the shortcut press to the capture overlays on screen, measured from outside the
// application: presses Ctrl+Shift+A through XTest, waits for the map of one overlay window per
// display, and reads the application's resident memory before, during and after each capture.
// Escape ends each capture before the next round. An overlay is a large top-level window titled
// "Norvane | Select area": the Linux build makes it override-redirect, the Windows build under
// Wine a window of Wine's own, which may sit inside a frame window that carries the title.
//   desktop_overlay_latency DISPLAYS ROUNDS PID
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long resident_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void tap(Display* d, const std::vector<KeySym>& keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, 0);
    XFlush(d);
}

std::string title_of(Display* d, Window w) {
    static Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    static Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, net_name, 0, 256, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == utf8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

bool overlay(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.width >= 640 &&
           title_of(d, w) == "Norvane | Select area";
}

// Windows vanish under us when a capture ends; their errors are expected.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

// Waits until `count` overlays are mapped (or unmapped, when `mapped`
// is false and they were); the seconds it took, or a negative number on time-out.
double wait_for(Display* d, int count, bool mapped, Clock::time_point from,
                std::set<Window>& shown) {
    auto limit = from + std::chrono::seconds(5);
    while (Clock::now() < limit) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && overlay(d, e.xmap.window)) shown.insert(e.xmap.window);
            if (e.type == UnmapNotify) shown.erase(e.xunmap.window);
            if (e.type == DestroyNotify) shown.erase(e.xdestroywindow.window);
        }
        if (mapped ? int(shown.size()) >= count : shown.empty())
            return std::chrono::duration<double>(Clock::now() - from).count();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DISPLAYS ROUNDS PID\n", argv[0]);
        return 2;
    }
    const int displays = std::atoi(argv[1]), rounds = std::atoi(argv[2]), pid = std::atoi(argv[3]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XSetErrorHandler(ignore_errors);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    std::vector<double> latencies;
    long before_max = 0, during_max = 0, after_max = 0;
    for (int round = 0; round < rounds; ++round) {
        std::set<Window> shown;
        const long before = resident_kib(pid);
        const auto pressed = Clock::now();
        tap(d, {XK_Control_L, XK_Shift_L, XK_a});
        const double took = wait_for(d, displays, true, pressed, shown);
        if (took < 0) {
            std::fprintf(stderr, "round %d: the overlays did not appear\n", round);
            return 1;
        }
        latencies.push_back(took * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // drawn and settled
        const long during = resident_kib(pid);
        tap(d, {XK_Escape});
        if (wait_for(d, displays, false, Clock::now(), shown) < 0) {
            std::fprintf(stderr, "round %d: Escape did not end the capture\n", round);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const long after = resident_kib(pid);
        std::printf("round %2d: %6.1f ms   RSS %7ld -> %7ld -> %7ld KiB\n", round, took * 1000,
                    before, during, after);
        before_max = std::max(before_max, before);
        during_max = std::max(during_max, during);
        after_max = std::max(after_max, after);
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    std::printf(
        "shortcut press -> %d overlays mapped: median %.1f ms, best %.1f ms, worst %.1f ms"
        " (%d rounds)\n",
        displays, median, latencies.front(), latencies.back(), rounds);
    std::printf(
        "resident memory: %.1f MiB idle, %.1f MiB with the overlays up (+%.1f MiB), "
        "%.1f MiB after\n",
        before_max / 1024.0, during_max / 1024.0, (during_max - before_max) / 1024.0,
        after_max / 1024.0);
    XCloseDisplay(d);
    return 0;
}
