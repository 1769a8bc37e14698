#pragma once

#include <filesystem>
#include <optional>

#include "host/export.h"

// Hooks for the reader's own tests only; the product never calls them and offers no setting
// that reaches them.
namespace paperwit::testing {

// Looks for the language data in `folder` instead of models/ beside the library (nothing:
// back to the installed folder) and forgets the remembered check.
NV_EXPORT void use_models_folder(std::optional<std::filesystem::path> folder);

// How many times the language file has been hashed in this process.
NV_EXPORT int language_checks();

// Replaces the recognition time limit in milliseconds (nothing: back to the product's limit).
NV_EXPORT void use_recognition_deadline(std::optional<int> milliseconds);

}  // namespace paperwit::testing
