#pragma once

#include <filesystem>

// What the engine's own files and the core module's initialisation share, and no one else.
namespace engine {

// Sets BUNDLED_MODELS; called once when the core module initialises.
void set_bundled_models(std::filesystem::path folder);

// Sets the process's allocator so that the large buffers of a scan go back to the system
// when freed; called once when the core module initialises, before any scan.
void keep_scan_memory_bounded();

}  // namespace engine
