// The desktop poll (session words, tray entries, release answers, messages), the shortcut poll,
// the update timer and the two update commands.
#include "norvane_app/app/desktop_platform.h"
#include "norvane_app/app/desktop_services.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

namespace {

// Events handled per desktop tick; the rest wait for the next one.
constexpr int EVENTS_PER_TICK = 16;
constexpr int DESKTOP_POLL_MS = 120;
constexpr int HOTKEY_POLL_MS = 40;
constexpr int UPDATE_INTERVAL_MS = 14400000;

}  // namespace

void TamselApp::poll_desktop() {
    // Every word is relayed before any event is handled, so they can be handled this tick.
    if (session)
        session->poll_each([this](const std::string& word) {
            desktop_events->put(trayhold::DesktopEvent{word, std::monostate{}});
        });

    for (int handled = 0; handled < EVENTS_PER_TICK; ++handled) {
        std::optional<trayhold::DesktopEvent> event = desktop_events->try_get();
        if (!event) break;
        const std::string& action = event->action;
        if (action == "open") {
            open_window();
        } else if (action == "crop") {
            capture();
        } else if (action == "check") {
            updates->check(true);
        } else if (action == "toggle") {
            toggle_updates();
        } else if (action == "quit") {
            close();
            return;  // the application has ended: nothing more is handled or re-armed
        } else if (action == "message") {
            if (const auto* text = std::get_if<std::string>(&event->value)) status_var->set(*text);
        } else if (action == "release") {
            trayhold::Release release;
            if (const auto* answer = std::get_if<trayhold::Release>(&event->value))
                release = *answer;
            updates->finished();
            const std::optional<std::string>& version = release.version;
            const bool known = version && !version->empty();
            if (known && desktop_services().newer(*version)) {
                status_var->set("Norvane " + *version + " is available to download.");
                tk->call({"pack", update_button, "-anchor", "w", "-pady", 4});
                if (tray) {
                    tray->set_title("Norvane " + *version + " update available");
                    try {
                        tray->notify("Open Norvane to review the update.",
                                     "Norvane " + *version + " is available");
                    } catch (const host::NotImplementedError&) {
                    } catch (const host::OSError&) {
                    }
                }
                if (release.manual) open_window();
            } else if (release.manual) {
                open_window();
                status_var->set(known ? "You have the current version."
                                      : "Could not check for updates. Offline scanning remains "
                                        "available.");
            }
        }
        // Any other action is ignored; it still counts toward the tick's events.
    }
    tk->after(DESKTOP_POLL_MS, [this] { poll_desktop(); });
}

void TamselApp::poll_hotkey() {
    for (const trayhold::HotkeyEvent& word : hotkey->drain()) {
        if (word == "capture")
            capture();
        else if (word == "unavailable")
            status_var->set("Ctrl + Shift + A is unavailable. Use Crop screen.");
    }
    tk->after(HOTKEY_POLL_MS, [this] { poll_hotkey(); });
}

void TamselApp::periodic_updates() {
    updates->check(false);
    tk->after(UPDATE_INTERVAL_MS, [this] { periodic_updates(); });
}

void TamselApp::toggle_updates() {
    updates->toggle();
    // After a failed save this puts the menu's mark back; after a toggle from the tray it
    // makes the mark follow.
    update_opt->set(updates->enabled());
    if (tray) tray->update_menu();
}

void TamselApp::open_release_page() {
    desktop_platform().open_in_browser(desktop_services().download_page);
}

}  // namespace app
