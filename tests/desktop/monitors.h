#pragma once

// Splits the X screen into monitors the way `xrandr --setmonitor` does, and takes them away
// again; the first monitor takes the screen's outputs so that the server's own whole-screen
// monitor goes. Monitors belong to the server, not to the client that made them.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <string>
#include <vector>

namespace desktop_test {

struct MonitorBox {
    int left, top, width, height;
};

inline void clear_monitors(Display* display) {
    Window root = DefaultRootWindow(display);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, False, &count);
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(display, monitors[i].name);
        if (name && std::string(name).rfind("nvdesk", 0) == 0)
            XRRDeleteMonitor(display, root, monitors[i].name);
        XFree(name);
    }
    XRRFreeMonitors(monitors);
    XSync(display, False);
}

inline void set_monitors(Display* display, const std::vector<MonitorBox>& boxes) {
    clear_monitors(display);
    Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const bool first = i == 0 && resources;
        XRRMonitorInfo* info = XRRAllocateMonitor(display, first ? resources->noutput : 0);
        info->name = XInternAtom(display, ("nvdesk" + std::to_string(i)).c_str(), False);
        info->primary = first;
        info->automatic = False;
        info->x = boxes[i].left;
        info->y = boxes[i].top;
        info->width = boxes[i].width;
        info->height = boxes[i].height;
        info->mwidth = boxes[i].width / 4;
        info->mheight = boxes[i].height / 4;
        if (first)
            for (int o = 0; o < resources->noutput; ++o) info->outputs[o] = resources->outputs[o];
        XRRSetMonitor(display, root, info);
        XRRFreeMonitors(info);
    }
    if (resources) XRRFreeScreenResources(resources);
    XSync(display, False);
}

}  // namespace desktop_test
