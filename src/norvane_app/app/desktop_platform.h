#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/export.h"
#include "trayhold/trayhold.h"

// What the desktop start-up, the desktop events and the capture tell apart between the
// platforms. One file per platform gives the defaults (desktop_platform_linux.cpp,
// desktop_platform_windows.cpp); the application reads them when it needs them, so a test can
// run another platform's branches with stand-ins of its own.
namespace app {

class MacIntegration;

struct DesktopPlatform {
    // The platform's name, chosen by the build for the system it targets: "linux", "win32",
    // "darwin", or another system's own name in lower case.
    std::string name;
    // quillhook, imported on first use (macOS); ImportError where it is not installed.
    std::function<MacIntegration&()> import_quillhook;
    // A new Windows global shortcut, not started (Windows).
    std::function<std::unique_ptr<trayhold::HotkeySource>()> make_windows_hotkey;
    // Opens the address in the system's web browser; whether that worked is not reported.
    std::function<void(const std::string& address)> open_in_browser;
};

// The process's platform; tests may change its fields between runs of the application.
NV_EXPORT DesktopPlatform& desktop_platform();

}  // namespace app
