#include "paperwit/language_data.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "host/digest.h"
#include "host/errors.h"
#include "host/paths.h"
#include "paperwit/paperwit.h"
#include "paperwit/testing.h"

// The English language data lies in models/ beside this library and is checked by its digest
// before the recogniser may load it; the check of the first success holds for the process.
namespace paperwit {
namespace {

constexpr int RECOGNITION_DEADLINE_MS = 4500;

std::mutex cache_mutex;
std::optional<std::string> cached_folder;
std::optional<std::filesystem::path> folder_override;
std::atomic<int> checks{0};
std::atomic<int> deadline_override{0};

std::filesystem::path models_folder() {
    if (folder_override) return *folder_override;
    return host::library_directory(reinterpret_cast<const void*>(&model_directory)) / "models";
}

}  // namespace

std::string model_directory() {
    std::lock_guard lock(cache_mutex);
    if (cached_folder) return *cached_folder;
    std::filesystem::path file = models_folder() / "eng.traineddata";
    ++checks;
    if (host::sha256_file(file) != ENGLISH_SHA256)
        throw host::RuntimeError("The local text reader needs a fresh installation.");
    cached_folder = file.parent_path().string();
    return *cached_folder;
}

int recognition_deadline_ms() {
    int shorter = deadline_override.load();
    return shorter > 0 ? shorter : RECOGNITION_DEADLINE_MS;
}

namespace testing {

void use_models_folder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(cache_mutex);
    folder_override = folder ? std::optional(std::filesystem::absolute(*folder)) : std::nullopt;
    cached_folder.reset();
}

int language_checks() {
    return checks.load();
}

void use_recognition_deadline(std::optional<int> milliseconds) {
    deadline_override = milliseconds.value_or(0);
}

}  // namespace testing
}  // namespace paperwit
