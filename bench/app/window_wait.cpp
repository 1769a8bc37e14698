// Starts a program and prints the milliseconds until one of its top-level windows is mapped
// with exactly the given title, seen as X events (MapNotify, PropertyNotify) rather than by
// polling, so the figure is as fine as the server's own delivery. The program is then ended.
// Usage: app_window_wait [--cpu] TITLE PROGRAM [ARGUMENTS...]
// With --cpu it also prints the processor time (user, then system, in ms) that the program
// had used by then.
// Exit status 0 when the window appeared, 1 when the program ended first or 60 s passed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string title_of(Display* display, Window window) {
    static Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    static Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == utf8) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    if (!title.empty()) return title;
    XTextProperty text{};
    if (XGetWMName(display, window, &text) && text.value) {
        char** list = nullptr;
        int n = 0;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &n) >= Success && n > 0)
            title = list[0];
        if (list) XFreeStringList(list);
        XFree(text.value);
    }
    return title;
}

bool mapped(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// User and system time of a running process in milliseconds, from /proc/PID/stat (the
// fields after the parenthesised name: utime and stime are the 12th and 13th).
std::pair<double, double> cpu_ms(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12) user = std::stod(field);
        if (i == 13) system = std::stod(field);
    }
    const double tick = 1000.0 / sysconf(_SC_CLK_TCK);
    return {user * tick, system * tick};
}

// Windows vanish under us when the program closes one; their errors are expected.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool with_cpu = argc > 1 && std::strcmp(argv[1], "--cpu") == 0;
    if (with_cpu) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_window_wait [--cpu] TITLE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const std::string wanted = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    setpgid(child, child);

    auto seen = [&](Window window) {
        return mapped(display, window) && title_of(display, window) == wanted;
    };
    int status = 1;
    bool running = true;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (running && Clock::now() - start < std::chrono::seconds(60)) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            Window window = None;
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                window = event.xcreatewindow.window;
                XSelectInput(display, window, PropertyChangeMask);
            } else if (event.type == MapNotify && event.xmap.event == root) {
                window = event.xmap.window;
            } else if (event.type == PropertyNotify) {
                window = event.xproperty.window;
            }
            if (window != None && seen(window)) {
                std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
                if (with_cpu) {
                    auto [user, system] = cpu_ms(child);
                    std::printf("%.1f %.0f %.0f\n", elapsed.count(), user, system);
                } else {
                    std::printf("%.1f\n", elapsed.count());
                }
                status = 0;
                running = false;
                break;
            }
        }
        if (!running) break;
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended without the window \"%s\"\n", argv[2], wanted.c_str());
            return 1;
        }
        // The timeout only bounds how late the program's own end is noticed; windows wake us.
        poll(&fd, 1, 20);
    }
    std::fflush(stdout);
    kill(-child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return status;
}
