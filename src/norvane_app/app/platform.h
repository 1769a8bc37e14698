#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "host/host_info.h"

namespace tk {
class Tk;
}

// What differs between the platforms in the review window and in main; one file per platform
// (platform_linux.cpp here) defines it.
namespace app {

// "WINDOWS", "MAC", "LINUX" or "DESKTOP"; the header shows it followed by " BETA".
extern const char* const PLATFORM_LABEL;
// Whether the window names the global shortcut (Windows and macOS, outside quick launch).
extern const bool SHORTCUT_LABEL_SHOWN;

// The window icon beside the core module, where the platform shows one.
void set_window_icon(tk::Tk& tk);
// The platform's own cascades of the menu bar, and its attachment when it gets one;
// set_explorer(true / false) is the command of the Explorer entries' menu items.
void add_platform_menus(tk::Tk& tk, const std::string& menubar,
                        const std::function<void(bool)>& set_explorer);

// Whether this run may change the Explorer right-click entries (Windows, installed build).
bool explorer_supported(const host::HostInfo& info);
// Adds (true) or removes (false) the Explorer right-click entries for `executable`.
void set_explorer_entries(bool enable, const std::filesystem::path& executable);

}  // namespace app
