#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/regex.h"
#include "trayhold/config_dir.h"
#include "trayhold/trayhold.h"

// What the module's files share with each other; never seen by the core module.
namespace trayhold {

extern const char* const VERSION;
extern const char* const DOWNLOAD_PAGE;

std::string release_version();
std::shared_ptr<Updates> make_updates(std::shared_ptr<DesktopEvents> events);
bool newer(const std::string& version);
std::unique_ptr<Session> make_session(const std::string& command);
std::unique_ptr<DesktopTray> make_desktop_tray(std::shared_ptr<DesktopEvents> events,
                                               std::shared_ptr<Updates> updates,
                                               const RgbaImage& image);
bool x11_has_tray();
std::unique_ptr<HotkeySource> make_linux_hotkey();

// Work done once when the module loads; a failure fails the load.
void prepare_release_check();

// The full-match pattern of a release version, compiled at load.
const host::Regex& release_version_pattern();

}  // namespace trayhold
