#pragma once

#include <cstddef>
#include <cstdint>

#include "host/export.h"

// The system-tray icon facility: a plugin library of its own (libtrayhold_tray.so over GTK and
// the indicator libraries, trayhold_tray.dll over the Windows shell), loaded only when a tray
// icon is made. Plain C types cross the boundary; the plugin never throws.
extern "C" {

struct TrayholdTrayIcon;

enum TrayholdEntryKind {
    TRAYHOLD_ENTRY_ITEM = 0,
    TRAYHOLD_ENTRY_CHECK = 1,
    TRAYHOLD_ENTRY_SEPARATOR = 2
};

struct TrayholdTrayEntry {
    const char* label;
    int kind;        // TrayholdEntryKind
    int is_default;  // the entry the desktop triggers when the icon itself is activated
    int action;      // handed to `chosen`
};

// Called on the tray's thread only, until stop() has returned.
struct TrayholdTrayCallbacks {
    void* context;
    void (*chosen)(void* context, int action);
    int (*checked)(void* context);                         // the check entries' mark
    void (*setup)(void* context, TrayholdTrayIcon* icon);  // once, when the icon exists
    // Once, when the desktop really shows the icon after show(): a StatusNotifier host took
    // it, or the XEmbed tray docked it.
    void (*visible)(void* context);
};

struct TrayholdTrayPlugin {
    // Builds the icon (hidden) from a name, RGBA pixels, a title and the menu, and runs it on
    // a new thread of its own; returns at once. Null with a message in `error` on failure.
    TrayholdTrayIcon* (*start)(const char* name, const std::uint8_t* rgba, int width, int height,
                               const char* title, const TrayholdTrayEntry* entries, int entry_count,
                               TrayholdTrayCallbacks callbacks, char* error,
                               std::size_t error_size);
    // Makes the icon visible; only from the set-up callback. Non-zero when the request was
    // made; `visible` follows once the desktop shows it.
    int (*show)(TrayholdTrayIcon* icon, char* error, std::size_t error_size);
    // These three may be called from any thread; the work runs on the tray's thread.
    void (*set_title)(TrayholdTrayIcon* icon, const char* title);
    // Zero when this desktop offers no notifications.
    int (*notify)(TrayholdTrayIcon* icon, const char* message, const char* title);
    void (*update_menu)(TrayholdTrayIcon* icon);
    // Removes the icon, ends its loop and waits for the thread; the icon is freed.
    void (*stop)(TrayholdTrayIcon* icon);
};

// The plugin's one entry.
NV_EXPORT const TrayholdTrayPlugin* trayhold_tray_plugin();
}
