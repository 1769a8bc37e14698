// The image library's home (VIPSHOME), settled while this library loads.
#include <stdlib.h>
#include <vips/vips.h>

#include <filesystem>
#include <system_error>

#include "host/paths.h"

namespace imaging::detail {
namespace {

// libvips writes VIPSHOME into the environment the first time it starts, unless it is set
// already, and it starts on whichever thread first opens an image: the sample photo's decode,
// beside the toolkit's start, which reads the whole environment. A write to the environment
// while another thread reads it can crash the process. So the variable is set here, as this
// library loads and before any thread of ours exists, and libvips only reads it.
void settle_home() {
#ifndef _WIN32
    // The home is imaging/ beside this library when the build installed one: its messages'
    // translations and no plugin folder, so libvips loads no plugin as it starts
    // (ImageMagick's is loaded at the first BMP or icon). A variable set by the caller is kept.
    try {
        std::error_code ec;
        const std::filesystem::path home =
            host::library_directory(reinterpret_cast<const void*>(&settle_home)) / "imaging";
        if (std::filesystem::is_directory(home, ec)) setenv("VIPSHOME", home.c_str(), 0);
    } catch (const std::exception&) {
        // No folder of ours to name: libvips's guess below.
    }
#endif
    // Elsewhere (and on Windows, where it is the folder of libvips's own DLL) libvips's own
    // guess, made and written on this thread; it returns at once when the variable is set.
    vips_guess_prefix("norvane", "VIPSHOME");
}

const bool home_settled = (settle_home(), true);

}  // namespace
}  // namespace imaging::detail
