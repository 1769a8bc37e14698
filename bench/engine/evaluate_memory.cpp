// The memory that evaluate needs for a 7000 × 5000 image, beyond the image itself.
//
// The image is made in memory first; then the peak resident size is reset (Linux's
// /proc/self/clear_refs) and evaluate runs, opening the runtime and both models on the first
// call. "Beyond the image" is the new peak minus the resident size just before the call. The
// target is at most the image's own RGB size (7000 × 5000 × 3 bytes = 105 MB).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_image.h"
#include "host/module.h"
#include "norvane_app/engine/engine.h"

extern "C" void norvane_app_module_init();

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

void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace

int main() {
    host::initialise_module("norvane_app", norvane_app_module_init);
    imaging::set_worker_threads(imaging::scan_threads());  // as a scan runs it
    const int width = 7000, height = 5000;
    const long image_kib = long(width) * height * 3 / 1024;
    const imaging::Image image = engine_bench::synthetic_photo(width, height);
    engine::Sessions sessions;
    bool within = true;
    for (const char* run : {"first evaluate (loads the runtime, opens both models)",
                            "second evaluate (sessions open)"}) {
        const long before = status_kib("VmRSS"), file_before = status_kib("RssFile");
        reset_peak();
        const auto start = std::chrono::steady_clock::now();
        const engine::Evaluation result = engine::evaluate(image, nullptr, sessions);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const long peak = status_kib("VmHWM");
        const long beyond = peak - before;
        within = within && beyond <= image_kib;
        // File-backed pages (the runtime's library, mapped on the first call) are part of the
        // peak; shown apart because the system can drop and re-read them.
        std::printf(
            "%s: resident before %ld MiB, peak %ld MiB, beyond the image %.1f MB "
            "(limit %.1f MB; %.1f MB of it file-backed library pages); scores %.3f %.3f, "
            "%zu regions; %.0f ms\n",
            run, before / 1024, peak / 1024, beyond * 1024 / 1e6, image_kib * 1024 / 1e6,
            (status_kib("RssFile") - file_before) * 1024 / 1e6, result.scores[0], result.scores[1],
            result.regions.size(), ms);
    }
    std::printf(within ? "within the limit\n" : "ABOVE the limit\n");
    return within ? 0 : 1;
}
