// Windows: the shortcut thread of the core module; the browser through the shell's open verb.
#include <windows.h>
// The shell header needs the types of windows.h.
#include <shellapi.h>

#include <string>

#include "norvane_app/app/desktop_platform.h"
#include "norvane_app/app/macos_integration.h"
#include "norvane_app/app/windows_hotkey.h"

namespace app {

namespace {

std::wstring wide(const std::string& text) {
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The address is the file argument of the open verb, never part of a command line.
void open_with_shell(const std::string& address) {
    ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

DesktopPlatform defaults() {
    return DesktopPlatform{
        .name = NORVANE_PLATFORM_NAME,
        .import_quillhook = []() -> MacIntegration& { return import_quillhook(); },
        .make_windows_hotkey = []() -> std::unique_ptr<trayhold::HotkeySource> {
            return std::make_unique<WindowsHotkey>();
        },
        .open_in_browser = open_with_shell,
    };
}

}  // namespace

DesktopPlatform& desktop_platform() {
    static DesktopPlatform platform = defaults();
    return platform;
}

}  // namespace app
