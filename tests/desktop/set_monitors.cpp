// Splits the X screen into monitors for the shell tests and the benchmark:
//   set_monitors WIDTHxHEIGHT+X+Y ...   replaces this tool's monitors with these
//   set_monitors                        removes them again
// Monitors outlive this client; run the X server with -noreset so they outlive the last one.
#include <cstdio>

#include "monitors.h"

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "set_monitors: cannot open the display\n");
        return 1;
    }
    std::vector<desktop_test::MonitorBox> boxes;
    for (int i = 1; i < argc; ++i) {
        desktop_test::MonitorBox box{};
        if (std::sscanf(argv[i], "%dx%d+%d+%d", &box.width, &box.height, &box.left, &box.top) !=
            4) {
            std::fprintf(stderr, "set_monitors: %s is no WIDTHxHEIGHT+X+Y\n", argv[i]);
            return 2;
        }
        boxes.push_back(box);
    }
    if (boxes.empty())
        desktop_test::clear_monitors(display);
    else
        desktop_test::set_monitors(display, boxes);
    XCloseDisplay(display);
    return 0;
}
