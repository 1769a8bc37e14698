#include <cmath>
#include <system_error>

#include "host/digest.h"
#include "host/errors.h"
#include "norvane_app/engine/engine.h"
#include "norvane_app/engine/internal.h"

namespace engine {

// The digests are those of the reference models that tools/build_models.py writes; a model
// rebuilt or replaced needs its new digest here.
const std::array<ModelSpec, MODEL_COUNT> MODEL_SPECS{{
    {"Veridane v3", "veridane-v3.onnx", "https://norvane.example/source/models/veridane-v3",
     "2c45d409ae8cb91bca111d38aba8a887433ed8501a0d6ec1cc98a1f379605c5f", 0.99, 0.65},
    {"Frontier Aug '26", "frontier-aug26.onnx",
     "https://norvane.example/source/models/frontier-aug26",
     "892ae23cb76c767d83631be390e97d33e4fe41197af1aeb75e87479758a3042b", -0.7403357915937764, 0.65},
}};

namespace {
std::filesystem::path bundled_models_folder;
}

const std::filesystem::path& BUNDLED_MODELS = bundled_models_folder;

void set_bundled_models(std::filesystem::path folder) {
    bundled_models_folder = std::move(folder);
}

std::string checksum(const std::filesystem::path& path) {
    return host::sha256_file(path, 1 << 20);
}

std::filesystem::path bundled_model(const ModelSpec& spec, const std::filesystem::path& folder) {
    std::filesystem::path path = folder / std::string(spec.file_name);
    std::error_code error;
    // A missing file, a folder or anything else of that name fails before any byte is read.
    if (!std::filesystem::is_regular_file(path, error) || checksum(path) != spec.sha256)
        throw host::RuntimeError(std::string(spec.display_name) +
                                 " is missing or damaged. Extract a fresh copy of Norvane.");
    return path;
}

double sigmoid(double value) {
    // e^x is only ever taken of a non-positive argument, so nothing overflows.
    if (value >= 0) return 1.0 / (1.0 + std::exp(-value));
    double e = std::exp(value);
    return e / (1.0 + e);
}

}  // namespace engine
