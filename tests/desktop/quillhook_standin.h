#pragma once

// A stand-in for the macOS module quillhook, so the macOS branches of the start-up and the
// capture run here: its shortcut is fed by the test and counts its stops, its permission
// answer and the error its shortcut construction raises are the test's to choose.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/fifo.h"
#include "norvane_app/app/macos_integration.h"

namespace desktop_test {

struct StandInShortcut {
    host::Fifo<std::string> words;
    int stops = 0;
    int starts = 0;
};

class StandInHotkey : public trayhold::HotkeySource {
  public:
    explicit StandInHotkey(std::shared_ptr<StandInShortcut> shared) : shared_(std::move(shared)) {}
    void start() override { ++shared_->starts; }
    std::vector<trayhold::HotkeyEvent> drain() override { return shared_->words.drain(); }
    void stop() override { ++shared_->stops; }

  private:
    std::shared_ptr<StandInShortcut> shared_;
};

class StandInQuillhook : public app::MacIntegration {
  public:
    std::unique_ptr<trayhold::HotkeySource> make_mac_hotkey() override {
        ++hotkeys_made;
        if (refuse_hotkey) refuse_hotkey();
        return std::make_unique<StandInHotkey>(shortcut);
    }
    bool screen_permission() override {
        ++permission_asked;
        return permission;
    }

    std::shared_ptr<StandInShortcut> shortcut = std::make_shared<StandInShortcut>();
    std::function<void()> refuse_hotkey;  // throws the error the construction should raise
    bool permission = true;
    int hotkeys_made = 0;
    int permission_asked = 0;
};

}  // namespace desktop_test
