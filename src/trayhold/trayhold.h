#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/errors.h"
#include "host/event_flag.h"
#include "host/export.h"
#include "host/fifo.h"
#include "host/module.h"

// Desktop services: one resident instance per user, the update preference and release check,
// the tray icon, the X11 global shortcut and the configuration folder. The core module opens
// this library on first use and reaches it only through the table that trayhold_api returns.
namespace trayhold {

// The answer of one release check: the version text, or nothing when the check failed, and
// whether the user asked for the check.
struct Release {
    std::optional<std::string> version;
    bool manual = false;
    bool operator==(const Release&) const = default;
};

// One item of the application's queue: "open", "crop", "check", "toggle" and "quit" carry
// nothing, "message" a status text, "release" a Release.
struct DesktopEvent {
    std::string action;
    std::variant<std::monostate, std::string, Release> value;
    bool operator==(const DesktopEvent&) const = default;
};

using DesktopEvents = host::Fifo<DesktopEvent>;

// "capture" (the global shortcut was pressed) or "unavailable" (taking it failed, or the
// listener's connection to the X server failed).
using HotkeyEvent = std::string;

// The single-instance channel. Built once per launch; not primary means the command went to
// the resident process (or nowhere, for "background") and the launch should end.
class NV_EXPORT Session {
  public:
    virtual ~Session() = default;
    // Whether this process is the resident one.
    virtual bool primary() const = 0;
    // Hands each command word received since the last call ("open" or "crop") to `each`, at
    // most eight receives per call; never waits. OSError on a failed receive.
    virtual void poll_each(const std::function<void(const std::string&)>& each) = 0;
    // Releases the channel; the primary's socket file is removed.
    virtual void close() = 0;

    std::vector<std::string> poll() {
        std::vector<std::string> words;
        poll_each([&](const std::string& word) { words.push_back(word); });
        return words;
    }
};

// The update preference and the release check. Every call comes from the GUI thread;
// enabled() may also be read from the tray's thread.
class NV_EXPORT Updates {
  public:
    virtual ~Updates() = default;
    virtual bool enabled() const = 0;
    // Seconds since the Unix epoch at which the last check ended; 0 when none has.
    virtual double last() const = 0;
    // A check has started and its "release" event has not been answered with finished().
    virtual bool running() const = 0;
    virtual const std::filesystem::path& path() const = 0;
    // Writes the preference file through a temporary file and an atomic rename; OSError.
    virtual void save() = 0;
    // Switches automatic checks; a failed save restores the old value and posts "message".
    virtual void toggle() = 0;
    // Ends the running check and stamps last(); saved (OS errors ignored) when enabled.
    virtual void finished() = 0;
    // Starts a release check on a thread of its own unless one runs or, when not manual,
    // none is due; its one result arrives as a "release" event.
    virtual void check(bool manual = false) = 0;
};

// The tray icon with its menu; runs on a thread of its own.
class NV_EXPORT DesktopTray {
  public:
    virtual ~DesktopTray() = default;
    // Set once the desktop shows the icon (docked in the tray, or taken by its host).
    virtual const host::EventFlag& ready() const = 0;
    // The three calls below may come from any thread; they run on the tray's thread.
    virtual void set_title(const std::string& title) = 0;
    // NotImplementedError when this desktop cannot show notifications.
    virtual void notify(const std::string& message, const std::string& title) = 0;
    // Redraws the menu, so the check mark follows Updates::enabled().
    virtual void update_menu() = 0;
    // Removes the icon and ends its loop.
    virtual void stop() = 0;
};

// A source of HotkeyEvents that the GUI thread drains.
class NV_EXPORT HotkeySource {
  public:
    virtual ~HotkeySource() = default;
    virtual void start() = 0;
    // The queued events, oldest first; never waits.
    virtual std::vector<HotkeyEvent> drain() = 0;
    // Ends the listener, waiting at most 0.5 s for it.
    virtual void stop() = 0;
};

// An RGBA picture: width × height pixels of four bytes, row by row.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The module's contents, in the order they are bound when the module loads.
struct Api {
    const char* version;        // VERSION, the installed desktop version
    const char* download_page;  // DOWNLOAD_PAGE, on the maker's web host
    // The per-user configuration folder; nothing is created or tested.
    std::filesystem::path (*config_dir)();
    // The current release's version; OSError, ProtocolError, ValueError, TypeError, KeyError,
    // and ImportError when the HTTPS client, opened by the first request, is missing.
    std::string (*release_version)();
    // Loads the preference file; a broken file gives the defaults. The queue is shared: a
    // check still running when the caller lets go keeps it alive until it has posted.
    std::shared_ptr<Updates> (*make_updates)(std::shared_ptr<DesktopEvents> events);
    // Whether `version` is greater than VERSION; ValueError for a piece that is no integer.
    bool (*newer)(const std::string& version);
    // "open", "crop" or "background"; OSError, e.g. "Private session directory unavailable".
    std::unique_ptr<Session> (*make_session)(const std::string& command);
    // Loads the tray library and starts the icon on a thread of its own; ImportError,
    // RuntimeError (no display for the tray), ValueError (no RGBA picture).
    std::unique_ptr<DesktopTray> (*make_desktop_tray)(std::shared_ptr<DesktopEvents> events,
                                                      std::shared_ptr<Updates> updates,
                                                      const RgbaImage& image);
    // Whether the X11 desktop has a system-tray manager; never fails.
    bool (*x11_has_tray)();
    // The X11 global shortcut Ctrl+Shift+A; not started.
    std::unique_ptr<HotkeySource> (*make_linux_hotkey)();
};

}  // namespace trayhold

extern "C" {
// The module's initialisation entry, run once by host::load_module.
NV_EXPORT void trayhold_module_init();
// The table of the initialised module.
NV_EXPORT const trayhold::Api* trayhold_api();
}

namespace trayhold {

// Opens libtrayhold.so beside the library that holds `anchor`, initialising it on first use;
// ImportError when it cannot be loaded.
inline const Api& load(const void* anchor) {
    host::Library library = host::load_module("trayhold", anchor);
    const Api* api = library.function<const Api*()>("trayhold_api")();
    if (!api) throw host::ImportError("trayhold is not initialised");
    return *api;
}

}  // namespace trayhold
