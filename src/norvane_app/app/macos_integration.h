#pragma once

#include <memory>

#include "host/export.h"
#include "trayhold/trayhold.h"

// What the review application needs of quillhook, the product's macOS module for the global
// shortcut and the screen-recording permission. The module itself is not part of this build:
// it exists only on macOS, and it is loaded by name when first used.
namespace app {

class MacIntegration {
  public:
    virtual ~MacIntegration() = default;
    // A new MacHotkey: it listens from construction on and is never started; drain() gives the
    // words "capture" and "unavailable", stop() ends it. AttributeError or OSError when the
    // shortcut cannot be taken; any other error means the module is broken.
    virtual std::unique_ptr<trayhold::HotkeySource> make_mac_hotkey() = 0;
    // Whether this process may record the screen.
    virtual bool screen_permission() = 0;
};

// Loads libquillhook beside the core module and returns what its entry "quillhook_integration"
// gives; ImportError where the module is not installed (every system but macOS).
NV_EXPORT MacIntegration& import_quillhook();

}  // namespace app
