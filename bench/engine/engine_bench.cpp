// preprocess and framed_photo_box on large in-memory RGB photos, and the document reader's
// preparation of the same photos (grey copy, flatness and darkness thumbnails, scaling).
//
//   engine_bench [benchmark flags] [--image=WIDTHxHEIGHT:raw-rgb-file ...] [--results=FOLDER]
//                [--threads=N]    (image-library workers; default: as many as a scan uses)
//
// --results writes, for each image, what the timed steps return (NAME.tensor: the tensor's
// float32 values; NAME.box: the framed photo box, or "none"; NAME.prepared: the prepared grey
// image's width, height and inversion, then its pixels), so that compare_preprocess.py
// checks that the Pillow side computes the same before it sets the times side by side.
// Without --image it benchmarks synthetic 7000 × 5000 and 4032 × 3024 photos of its own;
// compare_preprocess.py passes the images that it also times with Pillow and numpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_image.h"
#include "host/module.h"
#include "norvane_app/engine/engine.h"
#include "paperwit/prepare.h"

extern "C" void norvane_app_module_init();

namespace {

struct Subject {
    std::string name;
    imaging::Image image;
};

void bench_preprocess(benchmark::State& state, const imaging::Image* image) {
    for (auto _ : state) {
        engine::Tensor tensor = engine::preprocess(*image);
        benchmark::DoNotOptimize(tensor.values.data());
    }
}

void bench_framed_photo_box(benchmark::State& state, const imaging::Image* image) {
    for (auto _ : state) {
        auto box = engine::framed_photo_box(*image);
        benchmark::DoNotOptimize(box);
    }
}

void bench_prepare(benchmark::State& state, const imaging::Image* image) {
    for (auto _ : state) {
        auto prepared = paperwit::prepare(*image);
        benchmark::DoNotOptimize(prepared);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    host::initialise_module("norvane_app", norvane_app_module_init);
    std::vector<Subject> subjects;
    std::filesystem::path results;
    int threads = imaging::scan_threads();  // as many image-library workers as a scan uses
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) == 0) {
            threads = std::atoi(argv[i] + 10);
            continue;
        }
        if (std::strncmp(argv[i], "--results=", 10) == 0) {
            results = argv[i] + 10;
            continue;
        }
        int width = 0, height = 0, used = 0;
        if (std::sscanf(argv[i], "--image=%dx%d:%n", &width, &height, &used) != 2 || used == 0) {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
        subjects.push_back({std::to_string(width) + "x" + std::to_string(height),
                            engine_bench::raw_rgb(argv[i] + used, width, height)});
    }
    if (subjects.empty()) {
        for (auto [w, h] : {std::pair{7000, 5000}, std::pair{4032, 3024}})
            subjects.push_back(
                {std::to_string(w) + "x" + std::to_string(h), engine_bench::synthetic_photo(w, h)});
    }
    imaging::set_worker_threads(threads);
    if (!results.empty()) {
        for (const Subject& s : subjects) {
            const engine::Tensor tensor = engine::preprocess(s.image);
            std::ofstream(results / (s.name + ".tensor"), std::ios::binary)
                .write(reinterpret_cast<const char*>(tensor.values.data()),
                       std::streamsize(tensor.values.size() * sizeof(float)));
            std::ofstream box(results / (s.name + ".box"));
            if (auto found = engine::framed_photo_box(s.image))
                box << found->left << ' ' << found->top << ' ' << found->right << ' '
                    << found->bottom << '\n';
            else
                box << "none\n";
            std::ofstream prepared(results / (s.name + ".prepared"), std::ios::binary);
            if (auto found = paperwit::prepare(s.image)) {
                const std::vector<std::uint8_t> grey = imaging::pixels(found->gray);
                prepared << found->gray.width() << ' ' << found->gray.height() << ' '
                         << found->inverted << '\n';
                prepared.write(reinterpret_cast<const char*>(grey.data()),
                               std::streamsize(grey.size()));
            } else {
                prepared << "none\n";
            }
        }
    }
    // Stable addresses: the vector is not touched again.
    for (const Subject& s : subjects) {
        benchmark::RegisterBenchmark(("preprocess/" + s.name).c_str(), bench_preprocess, &s.image)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("framed_photo_box/" + s.name).c_str(), bench_framed_photo_box,
                                     &s.image)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("prepare/" + s.name).c_str(), bench_prepare, &s.image)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
