// Linux: the shortcut comes from the desktop services; the browser is whatever xdg-open picks.
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "host/errors.h"
#include "norvane_app/app/desktop_platform.h"
#include "norvane_app/app/macos_integration.h"

extern char** environ;

namespace app {

namespace {

// The address travels as one argument of xdg-open, never through a shell, so nothing in it is
// read as a command.
void open_with_xdg(const std::string& address) {
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
    // Reaped on the side, so no finished opener is left as a zombie of a long-lived process.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

DesktopPlatform defaults() {
    return DesktopPlatform{
        .name = NORVANE_PLATFORM_NAME,
        .import_quillhook = []() -> MacIntegration& { return import_quillhook(); },
        .make_windows_hotkey = []() -> std::unique_ptr<trayhold::HotkeySource> {
            throw host::NotImplementedError("The Windows shortcut exists on Windows only.");
        },
        .open_in_browser = open_with_xdg,
    };
}

}  // namespace

DesktopPlatform& desktop_platform() {
    static DesktopPlatform platform = defaults();
    return platform;
}

}  // namespace app
