#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/export.h"
#include "imaging/imaging.h"

// The detection engine: checks and opens the two installed models, turns an image into their
// input tensor, scores the whole image and candidate regions, finds a framed photo inside a
// screenshot, reduces the scores to a verdict and maps a drag on a preview to an image crop.
namespace engine {

using imaging::Image;
using imaging::PixelBox;
using imaging::Size;

// One row of the model table. Every per-model list of the system follows the table's order.
struct ModelSpec {
    std::string_view display_name;      // shown to the user: progress, errors, the score line
    std::string_view file_name;         // in BUNDLED_MODELS; also the key of the session cache
    std::string_view download_address;  // read by nothing
    std::string_view sha256;            // 64 lower-case hexadecimal digits of the shipped file
    double logit_offset;                // added to the model's raw output before the sigmoid
    double threshold;                   // a probability at or above it flags
};

inline constexpr std::size_t MODEL_COUNT = 2;
NV_EXPORT extern const std::array<ModelSpec, MODEL_COUNT> MODEL_SPECS;

// The folder "models" beside the core module's own file (absolute, links resolved), computed
// once when the module initialises.
NV_EXPORT extern const std::filesystem::path& BUNDLED_MODELS;

// The largest accepted width × height of an image.
inline constexpr std::int64_t MAX_PIXELS = 35000000;

// The lower-case hexadecimal SHA-256 of a file, read in chunks of 1,048,576 bytes; the OS
// error of a failed open or read propagates.
NV_EXPORT std::string checksum(const std::filesystem::path& path);

// folder / spec.file_name after testing it: RuntimeError "<display name> is missing or
// damaged. Extract a fresh copy of Norvane." when it is no regular file or its digest differs.
// The folder is BUNDLED_MODELS except where a test points elsewhere.
NV_EXPORT std::filesystem::path bundled_model(const ModelSpec& spec,
                                              const std::filesystem::path& folder = BUNDLED_MODELS);

// The logistic function, without overflow for any finite or infinite value.
NV_EXPORT double sigmoid(double value);

// The models' input: float32, shape (1, 3, 384, 384), channels red, green, blue, each value
// ((p / 255) − mean) / std.
struct Tensor {
    static constexpr std::array<std::int64_t, 4> shape{1, 3, 384, 384};
    std::vector<float> values;  // 3 · 384 · 384, channel-major
};

// Where the 384 × 384 window of an image of this (turned) size comes from: the image scaled so
// that its shorter side is 440, then the centred window of it. When the scaled long side would
// exceed 16384, the scaled image is never built: the window is resampled straight from
// source_box of the image. Sides are 64-bit: a 35,000,000 × 1 image scales to 15.4e9 × 440.
struct TensorGeometry {
    std::int64_t scaled_width = 0, scaled_height = 0;
    std::int64_t window_left = 0, window_top = 0;     // in the scaled image; 384 wide and tall
    std::optional<std::array<double, 4>> source_box;  // (left, top, right, bottom) in the image
};
// ValueError "Empty image or above 35 megapixels" for an empty or too large size.
NV_EXPORT TensorGeometry tensor_geometry(Size size);
// The same refusal on its own, for callers that must refuse before any work.
NV_EXPORT void check_pixel_count(Size size);

// The input tensor of any image, turned by its EXIF orientation and converted to RGB first.
// ValueError "Empty image or above 35 megapixels"; the image library's errors propagate.
NV_EXPORT Tensor preprocess(const Image& image);

// A half-open range [start, end) of thumbnail rows or columns.
struct Band {
    int start = 0;
    int end = 0;
    bool operator==(const Band&) const = default;
};

// A block of RGB values as signed 16-bit integers, row by row, three per pixel.
struct RgbBlock {
    int rows = 0;
    int cols = 0;
    std::vector<std::int16_t> values;
    const std::int16_t* pixel(int row, int col) const {
        return &values[(std::size_t(row) * cols + col) * 3];
    }
    // The rows [row_begin, row_end) × columns [col_begin, col_end), copied.
    NV_EXPORT RgbBlock block(int row_begin, int row_end, int col_begin, int col_end) const;
};

// The box of a photo framed by flat margins inside the image (a page, a viewer, a document),
// or nothing. Works on a thumbnail of at most 360 × 360 whatever the image's size.
NV_EXPORT std::optional<PixelBox> framed_photo_box(const Image& image);
// The longest run of true entries, holes up to max(3, length // 45) − 1 long bridged.
NV_EXPORT std::optional<Band> longest_band(const std::vector<bool>& mask);
// Whether at least 86 % of the strip lies within 9 of its per-channel median colour; a strip
// with fewer than 3 rows or columns is not flat.
NV_EXPORT bool flat_border(const RgbBlock& strip);
// A box of thumbnail bands in pixels of the image: left and top round down, right and bottom up.
NV_EXPORT PixelBox thumbnail_box_in_image(Band xs, Band ys, Size thumbnail, Size image);

// An inference session on one model file; opened by evaluate or open_session, owned by the
// caller's Sessions map.
class ModelSession;
// The caller-owned cache: model file name → open session. evaluate only adds entries.
using Sessions = std::map<std::string, std::shared_ptr<ModelSession>>;

// Opens an inference session on a model file with the engine's options (CPU, at most four
// intra-op threads, no spinning), loading the runtime on first use. ImportError when the
// runtime cannot be loaded; RuntimeError with the runtime's own text when it cannot open it.
NV_EXPORT std::shared_ptr<ModelSession> open_session(const std::filesystem::path& model);

using Scores = std::array<double, MODEL_COUNT>;

// The result of one scan: the whole-image probabilities in MODEL_SPECS order and the candidate
// regions (framed photo, then quadrants) that every model flags.
struct Evaluation {
    Scores scores{};
    std::vector<PixelBox> regions;
};

using Announce = std::function<void(const std::string&)>;

// Scores an image and its candidate regions, opening (and announcing) each model that is not yet
// in `sessions`. Errors are not caught: ImportError (no runtime), RuntimeError (a model missing
// or damaged, a bad output, the runtime's own failures), ValueError (empty or too large image).
// Models are opened from model_folder: BUNDLED_MODELS except where a test points elsewhere.
// A model found in `opened_ahead` (see open_sessions_ahead) is announced as any other and then
// moved from there into `sessions` instead of being opened again.
NV_EXPORT Evaluation evaluate(const Image& image, const Announce& announce, Sessions& sessions,
                              const std::filesystem::path& model_folder = BUNDLED_MODELS,
                              Sessions* opened_ahead = nullptr);

// The sessions a first evaluate opens, opened before it (file test, then session, in
// MODEL_SPECS order) so that a run which knows it will scan can open them beside other work.
// Stops at the first model that fails and leaves it and those after it out: evaluate opens them
// itself and fails there with its own error, so the scan sees what it would have seen.
NV_EXPORT Sessions open_sessions_ahead(const std::filesystem::path& model_folder = BUNDLED_MODELS);

// The probabilities of both models for one image, from one tensor; every model must be open in
// `sessions` (KeyError otherwise). RuntimeError "<name> returned an unexpected output shape" or
// "<name> returned an invalid score"; the first model is tested before the second runs.
NV_EXPORT Scores scores(const Image& image, const Sessions& sessions);

// One of "elevated", "regional", "mixed", "limited", "low".
using Verdict = std::string;
NV_EXPORT Verdict assessment(const Scores& scores, const std::vector<PixelBox>& regions,
                             const Image& image);

struct Point {
    int x = 0;
    int y = 0;
};

// The box of the full image under a drag on its scaled preview, or nothing when the drag
// (clamped to the preview) is under 24 preview pixels in either direction.
NV_EXPORT std::optional<PixelBox> crop_box(Point start, Point end, Size preview_size,
                                           Size image_size);

}  // namespace engine
