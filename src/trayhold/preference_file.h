#pragma once

#include <filesystem>
#include <string>

// The preference file's one write, one file per system: the folder, a temporary file beside
// the target and an atomic rename onto it.
namespace trayhold {

// Creates path's folder and its missing parents (the folder itself owner-only where the system
// has access modes), writes bytes to "preferences.<process id>.tmp" in that folder, replacing
// any file of that name, and renames it onto path, so a reader finds either the old complete
// file or the new one. OSError (or one of its kinds) on any failure; the previous file is then
// untouched and the temporary file gone.
void write_preference_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace trayhold
