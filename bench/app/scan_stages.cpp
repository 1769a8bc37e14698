// Where a large scan's memory goes, stage by stage, in the order a run for one large file takes
// them: the recogniser's engine started, the file decoded into its upright RGB copy, the freed
// memory given back, the document read, the freed memory given back again, the models opened
// and the image scored and assessed; then scored again as a resident instance's next scan. A
// sampling thread reads the process's resident memory every millisecond; for each stage it prints
// the resident size before it, its peak, and at that peak the anonymous and file-backed parts and
// the heap in use (glibc's own count, all arenas and mapped blocks). The toolkit and the window are
// not here: their part is what scan_memory.sh measures beyond. Usage: app_scan_stages PHOTO
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "host/module.h"
#include "imaging/imaging.h"
#include "norvane_app/engine/engine.h"
#include "paperwit/paperwit.h"

extern "C" void norvane_app_module_init();

namespace {

struct Sample {
    long resident = 0, anonymous = 0, file = 0;  // KiB
    long heap = 0;                               // KiB in use by malloc's callers
};

Sample sample() {
    static const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
    Sample s;
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0, shared = 0;
    statm >> size >> resident >> shared;
    s.resident = resident * page_kib;
    s.file = shared * page_kib;
    s.anonymous = s.resident - s.file;
    const struct mallinfo2 info = mallinfo2();
    s.heap = long((info.uordblks + info.hblkhd) / 1024);
    return s;
}

// The highest resident sample since the last reset, taken by a thread of its own.
class PeakWatch {
  public:
    PeakWatch()
        : thread_([this] {
              while (!stop_) {
                  Sample now = sample();
                  {
                      std::lock_guard lock(mutex_);
                      if (now.resident > peak_.resident) peak_ = now;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~PeakWatch() {
        stop_ = true;
        thread_.join();
    }
    void reset() {
        std::lock_guard lock(mutex_);
        peak_ = sample();
    }
    Sample peak() {
        std::lock_guard lock(mutex_);
        Sample now = sample();
        if (now.resident > peak_.resident) peak_ = now;
        return peak_;
    }

  private:
    std::mutex mutex_;
    Sample peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double mib(long kib) {
    return kib / 1024.0;
}

void stage(PeakWatch& watch, const char* name, const std::function<void()>& work) {
    const Sample before = sample();
    watch.reset();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const Sample peak = watch.peak(), after = sample();
    std::printf(
        "%-10s before %6.1f  peak %6.1f (anon %6.1f, file %5.1f, heap %6.1f)  after %6.1f MiB  "
        "%5.0f ms\n",
        name, mib(before.resident), mib(peak.resident), mib(peak.anonymous), mib(peak.file),
        mib(peak.heap), mib(after.resident), ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_scan_stages PHOTO\n");
        return 2;
    }
    host::initialise_module("norvane_app", norvane_app_module_init);
    imaging::set_worker_threads(imaging::scan_threads());
    PeakWatch watch;
    paperwit::StartedEngine engine;
    std::optional<imaging::Image> image;
    paperwit::DocumentResult document;
    engine::Sessions sessions;
    std::optional<engine::Evaluation> evaluation;
    try {
        stage(watch, "engine", [&] { engine = paperwit::start_engine(); });
        stage(watch, "decode", [&] {
            image =
                imaging::upright_rgb(imaging::Image::open(argv[1], imaging::Access::Sequential));
        });
        stage(watch, "trim", [] { malloc_trim(0); });
        stage(watch, "reading", [&] {
            document = paperwit::read_document(*image, [&] { return std::exchange(engine, {}); });
        });
        stage(watch, "trim", [] { malloc_trim(0); });
        stage(watch, "scoring", [&] {
            engine::Sessions ahead = engine::open_sessions_ahead();
            evaluation =
                engine::evaluate(*image, nullptr, sessions, engine::BUNDLED_MODELS, &ahead);
            engine::assessment(evaluation->scores, evaluation->regions, *image);
        });
        // A resident instance's next scan, the models already open.
        stage(watch, "rescoring", [&] {
            evaluation = engine::evaluate(*image, nullptr, sessions);
            engine::assessment(evaluation->scores, evaluation->regions, *image);
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("image %dx%d (%.1f MiB RGB); scores %.6f %.6f, %zu regions, document %s\n",
                image->width(), image->height(), image->width() * 3.0 * image->height() / 1048576,
                evaluation->scores[0], evaluation->scores[1], evaluation->regions.size(),
                document ? "found" : "none");
    return 0;
}
