// The constructor's connection to the desktop: the global shortcut, the update checker, the
// "Norvane" menu, the tray icon, a background start and the recurring timers.
#include <cstdlib>
#include <system_error>

#include "host/errors.h"
#include "host/paths.h"
#include "norvane_app/app/desktop_platform.h"
#include "norvane_app/app/desktop_services.h"
#include "norvane_app/app/macos_integration.h"
#include "norvane_app/app/palette.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

namespace {

bool set_and_not_empty(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool is_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The tray picture beside the core module: norvane.png, else norvane.ico, as RGBA. An OSError
// (the image library's included) when neither can be read.
trayhold::RgbaImage tray_picture() {
    std::filesystem::path here =
        host::library_directory(reinterpret_cast<const void*>(&tray_picture));
    std::filesystem::path file = here / "norvane.png";
    if (!is_file(file)) file = here / "norvane.ico";
    Image rgba = imaging::to_rgba(Image::open(file));
    return trayhold::RgbaImage{rgba.width(), rgba.height(), imaging::pixels(rgba)};
}

}  // namespace

const trayhold::Api& desktop_services() {
    static const trayhold::Api& api =
        trayhold::load(reinterpret_cast<const void*>(&desktop_services));
    return api;
}

void TamselApp::start_desktop(bool background) {
    const DesktopPlatform& platform = desktop_platform();
    const bool on_linux = platform.name.starts_with("linux");
    // The files the Finder hands over (a drop on the Dock icon, "Open With") arrive through
    // this command, in every mode. One scan runs at a time: only the first path is scanned.
    if (platform.name == "darwin") {
        tk->create_named_command("::tk::mac::OpenDocument",
                                 [this](const std::vector<std::string>& paths) {
                                     if (paths.empty()) return;
                                     std::filesystem::path first = paths.front();
                                     tk->after_idle([this, first] { scan_file(first); });
                                 });
    }
    hotkey.reset();
    if (!quick_launch) {
        if (platform.name == "win32") {
            hotkey = platform.make_windows_hotkey();
            hotkey->start();
        } else if (platform.name == "darwin") {
            // The macOS shortcut listens from construction on; it is never started.
            try {
                hotkey = platform.import_quillhook().make_mac_hotkey();
            } catch (const host::AttributeError&) {
                hotkey.reset();
            } catch (const host::OSError&) {
                hotkey.reset();
            }
            if (!hotkey) status_var->set("Use Crop screen. The system shortcut is unavailable.");
        } else if (on_linux && set_and_not_empty("DISPLAY") &&
                   !set_and_not_empty("WAYLAND_DISPLAY")) {
            hotkey = desktop_services().make_linux_hotkey();
            hotkey->start();
        }
        if (hotkey) tk->after(40, [this] { poll_hotkey(); });
    }

    updates.reset();
    if (quick_launch) return;

    const trayhold::Api& desktop = desktop_services();
    updates = desktop.make_updates(desktop_events);
    update_opt = std::make_unique<tk::BoolVar>(*tk, updates->enabled());

    const std::string menu = menubar + ".norvane";
    tk->call({"menu", menu, "-tearoff", 0});
    tk->call({menu, "add", "command", "-label", "Check for updates", "-command",
              tk->command([this] { updates->check(true); })});
    tk->call({menu, "add", "checkbutton", "-label", "Check automatically", "-variable",
              update_opt->name(), "-command", tk->command([this] { toggle_updates(); })});
    tk->call({menu, "add", "separator"});
    tk->call({menu, "add", "command", "-label", "Quit Norvane", "-command",
              tk->command([this] { close(); })});
    tk->call({menubar, "add", "cascade", "-label", "Norvane", "-menu", menu});
    tk->call({".", "configure", "-menu", menubar});

    update_button = ".body.update";
    tk->call({"button", update_button, "-text", "View desktop update", "-bg", palette::PANEL, "-fg",
              palette::ACCENT, "-relief", "flat", "-command",
              tk->command([this] { open_release_page(); })});

    if (platform.name == "win32" || platform.name == "darwin" || desktop.x11_has_tray()) {
        try {
            tray = desktop.make_desktop_tray(desktop_events, updates, tray_picture());
        } catch (const host::OSError&) {
            tray.reset();
        } catch (const host::RuntimeError&) {
            tray.reset();
        } catch (const host::ImportError&) {
            tray.reset();
        } catch (const host::ValueError&) {
            tray.reset();
        }
    }

    if (background && tray) {
        tk->withdraw(".");
        tk->after(3500, [this] { check_background(); });
    }
    tk->after(120, [this] { poll_desktop(); });
    tk->after(45000, [this] { periodic_updates(); });
}

}  // namespace app
