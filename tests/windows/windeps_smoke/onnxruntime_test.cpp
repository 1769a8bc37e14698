// onnxruntime.dll opened the way the engine opens it, with the headers of the Linux build.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
// The headers above come first, as in the engine: they compile without windows.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "windeps_smoke/smoke.h"

namespace {

// The runtime DLL opened the way the engine opens it: at run time, through OrtGetApiBase.
const OrtApi* runtime_api() {
    static const OrtApi* api = [] {
        const std::wstring dll = (smoke::here() / "onnxruntime.dll").wstring();
        HMODULE module = LoadLibraryW(dll.c_str());
        if (!module) return static_cast<const OrtApi*>(nullptr);
        auto base = reinterpret_cast<const OrtApiBase* (*)()>(
            reinterpret_cast<void*>(GetProcAddress(module, "OrtGetApiBase")));
        return base ? base()->GetApi(ORT_API_VERSION) : nullptr;
    }();
    return api;
}

// Veridane's logit on a 384 x 384 image: 20 per unit of texture energy (the mean absolute
// step between neighbours) above 0.2, plus ln(0.65/0.35) less the model's offset of 0.99.
double veridane_logit(double energy) {
    return 20.0 * (energy - 0.2) + std::log(0.65 / 0.35) - 0.99;
}

TEST(OnnxRuntime, RunsTheReferenceModel) {
    const OrtApi* api = runtime_api();
    ASSERT_NE(api, nullptr) << "onnxruntime.dll or its API version is missing";
    Ort::InitApi(api);
    Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "windeps");
    env.DisableTelemetryEvents();
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    const std::wstring model = smoke::data("veridane-v3.onnx").wstring();
    Ort::Session session(env, model.c_str(), options);

    constexpr int64_t side = 384;
    const float mean[3] = {0.485f, 0.456f, 0.406f}, stdev[3] = {0.229f, 0.224f, 0.225f};
    struct Case {
        const char* image;
        double (*pixel)(int64_t row, int64_t column);
        double energy;
    } cases[] = {
        {"flat grey", [](int64_t, int64_t) { return 0.5; }, 0.0},
        // Columns alternate black and white: every horizontal step is 1, every vertical one 0.
        {"vertical stripes", [](int64_t, int64_t column) { return double(column % 2); }, 0.5},
    };
    for (const Case& c : cases) {
        std::vector<float> input(3 * side * side);
        for (int channel = 0; channel < 3; ++channel)
            for (int64_t row = 0; row < side; ++row)
                for (int64_t column = 0; column < side; ++column)
                    input[(channel * side + row) * side + column] =
                        static_cast<float>((c.pixel(row, column) - mean[channel]) / stdev[channel]);
        const int64_t shape[4] = {1, 3, side, side};
        Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
        Ort::Value tensor =
            Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape, 4);
        const char* input_name = "pixel_values";
        const char* output_name = "logit";
        std::vector<Ort::Value> outputs =
            session.Run(Ort::RunOptions{nullptr}, &input_name, &tensor, 1, &output_name, 1);
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_NEAR(outputs[0].GetTensorData<float>()[0], veridane_logit(c.energy), 1e-4)
            << c.image;
    }
}

TEST(OnnxRuntime, ReportsAMissingModel) {
    const OrtApi* api = runtime_api();
    ASSERT_NE(api, nullptr);
    Ort::InitApi(api);
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "windeps");
    const std::wstring model = smoke::data("no-such-model.onnx").wstring();
    EXPECT_THROW(Ort::Session(env, model.c_str(), Ort::SessionOptions{}), Ort::Exception);
}

}  // namespace
