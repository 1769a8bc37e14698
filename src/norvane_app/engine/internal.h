#pragma once

#include <filesystem>

// What the engine's own files and the core module's initialisation share, and no one else.
namespace engine {

// Sets BUNDLED_MODELS; called once when the core module initialises.
void set_bundled_models(std::filesystem::path folder);

}  // namespace engine
