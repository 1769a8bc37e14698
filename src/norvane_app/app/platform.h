#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "host/host_info.h"

namespace tk {
class Tk;
}

// What differs between the platforms in the review window and in main. The two labels follow
// from the platform's name; one file per platform (platform_linux.cpp here) defines the rest.
namespace app {

// The header's word for a platform name: "WINDOWS", "MAC", "LINUX" or, for any other system,
// "DESKTOP"; the header shows it followed by " BETA".
inline std::string_view platform_label(std::string_view platform_name) {
    if (platform_name == "win32") return "WINDOWS";
    if (platform_name == "darwin") return "MAC";
    if (platform_name == "linux") return "LINUX";
    return "DESKTOP";
}
// Whether the window names the global shortcut: on Windows and macOS (outside quick launch).
inline bool shortcut_label_shown(std::string_view platform_name) {
    return platform_name == "win32" || platform_name == "darwin";
}

// The window icon beside the core module, where the platform shows one.
void set_window_icon(tk::Tk& tk);
// The platform's own cascades of the menu bar, and its attachment when it gets one;
// set_explorer(true / false) is the command of the Explorer entries' menu items.
void add_platform_menus(tk::Tk& tk, const std::string& menubar,
                        const std::function<void(bool)>& set_explorer);

// Gives the memory that the process has freed back to the system where the allocator keeps it
// (glibc keeps each thread's freed blocks in that thread's heap); elsewhere nothing.
void release_free_memory();

// Whether this run may change the Explorer right-click entries (Windows, installed build).
bool explorer_supported(const host::HostInfo& info);
// Adds (true) or removes (false) the Explorer right-click entries for `executable`.
void set_explorer_entries(bool enable, const std::filesystem::path& executable);

}  // namespace app
