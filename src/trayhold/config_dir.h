#pragma once

#include <filesystem>

namespace trayhold {

// The per-user configuration folder ".../Tessaridge/Norvane"; nothing is created or tested.
// Windows: %LOCALAPPDATA%; macOS: ~/Library/Application Support; other systems:
// $XDG_CONFIG_HOME. Where that variable is unset or empty: the home folder, then ".config".
// RuntimeError "Could not determine home directory." when no home folder is known.
std::filesystem::path config_dir();

}  // namespace trayhold
