// Opens one image file the way a scan does, in a process of its own, and prints how far the
// peak resident memory rose above what the process held before: "<width> <height> <kib>".
// "header" reads the stored size only; "upright" decodes the upright RGB copy.
// Usage: imaging_decode_peak header|upright FILE
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "imaging/imaging.h"

namespace {

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line[length] == ':')
            return std::stol(line.substr(length + 1));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: imaging_decode_peak header|upright FILE\n");
        return 2;
    }
    const bool decode = std::strcmp(argv[1], "upright") == 0;
    // libvips starts, with its thread pool, before the measurement.
    imaging::pixels(imaging::to_rgb(imaging::Image::solid(64, 64, {1, 2, 3})));
    const long before = status_kib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    try {
        imaging::Size size = imaging::stored_size(argv[2]);
        if (decode) {
            imaging::Image image =
                imaging::upright_rgb(imaging::Image::open(argv[2], imaging::Access::Sequential));
            size = {image.width(), image.height()};
        }
        std::printf("%d %d %ld\n", size.width, size.height, status_kib("VmHWM") - before);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
