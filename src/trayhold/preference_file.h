#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// The preference file's one read and one write, one file per system: the read takes only a
// regular file of bounded size; the write makes the folder, a temporary file beside the
// target and an atomic rename onto it.
namespace trayhold {

// The largest preference file that is read, far above any real one; a larger file, like any
// that is not a regular file, counts as unreadable.
inline constexpr std::size_t PREFERENCE_FILE_LIMIT = 1 << 20;

// The whole preference file, or nothing when it is missing or unreadable. A link to a regular
// file is followed; anything else in the file's place (a folder, a FIFO, a device) is never
// read and never waited for. Never throws for the file's sake.
std::optional<std::string> read_preference_file(const std::filesystem::path& path);

// Creates path's folder and its missing parents (the folder itself owner-only where the system
// has access modes), writes bytes to "preferences.<process id>.tmp" in that folder, replacing
// any file of that name, and renames it onto path, so a reader finds either the old complete
// file or the new one. OSError (or one of its kinds) on any failure; the previous file is then
// untouched and the temporary file gone.
void write_preference_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace trayhold
