// Opens an image file the way a scan of it does (header, pixel limit, the upright RGB copy) and
// prints the process's peak resident memory and the time taken: "<peak KiB> <ms> <result>",
// the result being WIDTHxHEIGHT or "refused". open_memory.py sets it against Pillow.
// Usage: app_open_image FILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "imaging/imaging.h"
#include "norvane_app/engine/engine.h"

namespace {

long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_open_image FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string result;
    try {
        const imaging::Size stored = imaging::stored_size(argv[1]);
        if (std::int64_t(stored.width) * stored.height > engine::MAX_PIXELS) {
            result = "refused";
        } else {
            imaging::Image rgb =
                imaging::upright_rgb(imaging::Image::open(argv[1], imaging::Access::Sequential));
            result = std::to_string(rgb.width()) + "x" + std::to_string(rgb.height());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %.1f %s\n", peak_kib(), ms, result.c_str());
    return 0;
}
