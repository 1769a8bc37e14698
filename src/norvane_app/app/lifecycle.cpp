// When the main window shows or hides, the one result card, and the end of the application.
#include "glimcard/glimcard.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

void TamselApp::show_card(const PixelBox& bounds) {
    hide_card();
    card = std::make_unique<glimcard::ResultCard>(
        *tk, bounds, [this] { review_card(); }, [this] { dismiss_card(); });
}

void TamselApp::hide_card() {
    if (!card) return;
    // hide_card is often reached from inside one of the card's own callbacks (its close button,
    // its expiry): the object is kept until the next card goes, so the callback returns into a
    // live object.
    retired_card_ = std::move(card);
    retired_card_->destroy();
}

void TamselApp::dismiss_card() {
    hide_card();
    if (external_file && tk->wm_state(".") == "withdrawn" && !busy) close();
}

void TamselApp::review_card() {
    external_file = false;
    open_window();
}

void TamselApp::open_window() {
    hide_card();
    quiet_capture = false;
    show_sample();
    tk->deiconify(".");
    tk->lift(".");
}

void TamselApp::dismiss() {
    if (tray) {
        tk->withdraw(".");
        if (!tray->ready().is_set()) tk->after(3500, [this] { check_background(); });
    } else {
        close();
    }
}

void TamselApp::check_background() {
    if (!tray || !tray->ready().is_set()) open_window();
}

void TamselApp::close() {
    hide_card();
    for (const std::string& window : overlay_windows) tk->destroy(window);
    overlay_windows.clear();
    if (tray) tray->stop();
    if (hotkey) {
        hotkey->stop();
        hotkey_stopped_ = true;
    }
    tk->destroy(".");
}

}  // namespace app
