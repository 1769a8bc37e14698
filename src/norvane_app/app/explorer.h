#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The Explorer's right-click entries for the current user (Windows only): "Scan with Norvane"
// on five image file types and "Crop screen with Norvane" on the desktop background. They add
// a verb beside the file types' own, never changing which program opens them.
namespace app {

// Below HKEY_CURRENT_USER.
inline constexpr const wchar_t* EXPLORER_ROOT = L"Software\\Classes";
// The verb key's name, for file types and the desktop alike.
inline constexpr const wchar_t* EXPLORER_VERB = L"Tessaridge.Norvane.Scan";
inline constexpr std::array<const wchar_t*, 5> IMAGE_ASSOCIATIONS = {L".png", L".jpg", L".jpeg",
                                                                     L".bmp", L".webp"};

struct ExplorerCommand {
    std::wstring menu_text;
    std::wstring command_line;
};

// The verb keys (relative to HKEY_CURRENT_USER, beginning with EXPLORER_ROOT) with their menu
// text and command line for the executable, in order: the five file types, then the desktop
// background. Touches nothing.
std::vector<std::pair<std::wstring, ExplorerCommand>> explorer_commands(
    const std::filesystem::path& executable);

// Writes every entry (enabled) or removes the entries whose stored command line is this
// executable's, compared without letter case (not enabled); then tells the shell that
// associations changed. The first OS error other than a missing key ends the work and is
// thrown, and the shell is then not told.
void set_explorer_entries(bool enabled, const std::filesystem::path& executable);

// The same, with the shell notification given by the caller.
void set_explorer_entries(bool enabled, const std::filesystem::path& executable,
                          const std::function<void()>& notify_shell);

}  // namespace app
