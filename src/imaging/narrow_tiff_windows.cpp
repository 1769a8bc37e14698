// Stripped TIFFs with many samples per pixel on Windows: libvips's loader reads them, since
// the Windows libvips keeps its libtiff to itself.
#include "imaging/load.h"

namespace imaging::detail {

std::optional<vips::VImage> narrow_tiff(const std::filesystem::path&, const vips::VImage&) {
    return std::nullopt;
}

}  // namespace imaging::detail
