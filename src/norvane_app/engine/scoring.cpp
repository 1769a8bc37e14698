#include <cmath>
#include <mutex>
#include <thread>

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>

#include "host/errors.h"
#include "host/module.h"
#include "host/paths.h"
#include "norvane_app/engine/engine.h"

namespace engine {

class ModelSession {
  public:
    ModelSession(Ort::Session session, std::string input_name, std::vector<std::string> outputs)
        : session(std::move(session)),
          input_name(std::move(input_name)),
          output_names(std::move(outputs)) {}
    Ort::Session session;
    std::string input_name;                 // the model's input 0, fed with the tensor
    std::vector<std::string> output_names;  // all of them, so that every output is produced
};

namespace {

// The runtime's file name on this system, chosen by the build (libonnxruntime.so.1,
// onnxruntime.dll).
constexpr const char* RUNTIME_FILE = NORVANE_ORT_FILE;

// Every call into ONNX Runtime goes through here: its exceptions become the host's runtime
// error with the runtime's own text.
template <typename Call>
decltype(auto) ort(Call&& call) {
    try {
        return call();
    } catch (const Ort::Exception& error) {
        throw host::RuntimeError(error.what());
    }
}

// The runtime is opened on first use, never when the module loads, so that the application
// starts (and reports a missing runtime as an import error) without it.
Ort::Env& runtime() {
    static std::mutex loading;
    static Ort::Env* env = nullptr;  // one per process, kept until the process ends
    std::lock_guard lock(loading);
    if (env) return *env;
    const std::filesystem::path beside =
        host::library_directory(reinterpret_cast<const void*>(&runtime)) / RUNTIME_FILE;
    std::error_code error;
    const host::Library library = host::Library::open(
        std::filesystem::exists(beside, error) ? beside.string() : RUNTIME_FILE);
    auto get_api_base = library.function<const OrtApiBase*()>("OrtGetApiBase");
    const OrtApiBase* base = get_api_base();
    const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (!api)
        throw host::ImportError(std::string("ONNX Runtime ") +
                                (base ? base->GetVersionString() : "") +
                                " does not offer API version " + std::to_string(ORT_API_VERSION));
    Ort::InitApi(api);
    env = ort([] { return new Ort::Env(ORT_LOGGING_LEVEL_ERROR, "norvane"); });
    // Off before any session exists; evaluate turns it off again on every call.
    ort([] { env->DisableTelemetryEvents(); });
    // One arena for every session, grown by what a run asks for: each session's own arena
    // would double in size at every step and keep its peak for the life of the process, two
    // of them side by side, about 12 MiB for these models where the shared one holds 7.
    constexpr int SAME_AS_REQUESTED = 1;
    ort([] {
        env->CreateAndRegisterAllocator(
            Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault),
            Ort::ArenaCfg(0, SAME_AS_REQUESTED, -1, -1));
    });
    return *env;
}

int intra_op_threads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : static_cast<int>(std::min(4u, processors));
}

// The one element of output 0 as a double, or nothing when it holds no real number.
std::optional<double> element_as_double(const Ort::Value& value) {
    const auto info = value.GetTensorTypeAndShapeInfo();
    switch (info.GetElementType()) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
            return *value.GetTensorData<float>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
            return *value.GetTensorData<double>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
            return value.GetTensorData<Ort::Float16_t>()->ToFloat();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16:
            return value.GetTensorData<Ort::BFloat16_t>()->ToFloat();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
            return *value.GetTensorData<std::int8_t>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
            return *value.GetTensorData<std::uint8_t>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
            return *value.GetTensorData<std::int16_t>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
            return *value.GetTensorData<std::uint16_t>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
            return *value.GetTensorData<std::int32_t>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32:
            return *value.GetTensorData<std::uint32_t>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
            return static_cast<double>(*value.GetTensorData<std::int64_t>());
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64:
            return static_cast<double>(*value.GetTensorData<std::uint64_t>());
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
            return *value.GetTensorData<bool>() ? 1.0 : 0.0;
        default:
            return std::nullopt;
    }
}

// The logit of one model on the tensor, checked against the model contract.
double logit(const ModelSpec& spec, ModelSession& model, Tensor& tensor) {
    const std::string name(spec.display_name);
    return ort([&] {
        const Ort::MemoryInfo memory =
            Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
        Ort::Value input =
            Ort::Value::CreateTensor<float>(memory, tensor.values.data(), tensor.values.size(),
                                            Tensor::shape.data(), Tensor::shape.size());
        const char* input_name = model.input_name.c_str();
        std::vector<const char*> output_names;
        for (const auto& output : model.output_names) output_names.push_back(output.c_str());
        std::vector<Ort::Value> outputs =
            model.session.Run(Ort::RunOptions{nullptr}, &input_name, &input, 1, output_names.data(),
                              output_names.size());
        if (outputs.empty() || !outputs[0].IsTensor() ||
            outputs[0].GetTensorTypeAndShapeInfo().GetElementCount() != 1)
            throw host::RuntimeError(name + " returned an unexpected output shape");
        const std::optional<double> value = element_as_double(outputs[0]);
        if (!value || !std::isfinite(*value))
            throw host::RuntimeError(name + " returned an invalid score");
        return *value;
    });
}

}  // namespace

std::shared_ptr<ModelSession> open_session(const std::filesystem::path& model) {
    Ort::Env& env = runtime();
    return ort([&] {
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(intra_op_threads());
        // Idle intra-op threads sleep, so an open session does not keep the processor busy.
        options.AddConfigEntry("session.intra_op.allow_spinning", "0");
        // A memory pattern gives each session a block of its own for the tensors of a run,
        // kept while the session lives (from the first scan to the end of the process); without
        // it the runs draw on the one arena that the environment holds for every session, as
        // quickly for these small graphs. An arena it is: allocating each run's tensors afresh
        // costs each scan a fifth of its scoring time.
        options.DisableMemPattern();
        options.AddConfigEntry("session.use_env_allocators", "1");
        // The CPU provider is the default and only provider; nothing else is appended.
        Ort::Session session(env, model.c_str(), options);
        if (session.GetInputCount() == 0)
            throw host::RuntimeError(model.filename().string() + " declares no input");
        Ort::AllocatorWithDefaultOptions allocator;
        std::string input_name = session.GetInputNameAllocated(0, allocator).get();
        std::vector<std::string> outputs;
        for (std::size_t i = 0; i < session.GetOutputCount(); ++i)
            outputs.emplace_back(session.GetOutputNameAllocated(i, allocator).get());
        return std::make_shared<ModelSession>(std::move(session), std::move(input_name),
                                              std::move(outputs));
    });
}

Scores scores(const Image& image, const Sessions& sessions) {
    Tensor tensor = preprocess(image);  // one tensor for both models
    Scores probabilities{};
    for (std::size_t i = 0; i < MODEL_COUNT; ++i) {
        const ModelSpec& spec = MODEL_SPECS[i];
        const auto found = sessions.find(std::string(spec.file_name));
        if (found == sessions.end() || !found->second)
            throw host::KeyError(std::string(spec.file_name));
        probabilities[i] = sigmoid(logit(spec, *found->second, tensor) + spec.logit_offset);
    }
    return probabilities;
}

Sessions open_sessions_ahead(const std::filesystem::path& model_folder) {
    Sessions opened;
    try {
        for (const ModelSpec& spec : MODEL_SPECS)
            opened.emplace(std::string(spec.file_name),
                           open_session(bundled_model(spec, model_folder)));
    } catch (const std::exception&) {
        // Nothing is lost: evaluate meets the same failure and reports it as its own.
    }
    return opened;
}

Evaluation evaluate(const Image& image, const Announce& announce, Sessions& sessions,
                    const std::filesystem::path& model_folder, Sessions* opened_ahead) {
    // An image that cannot be scored is refused before anything is loaded or announced.
    check_pixel_count({image.width(), image.height()});
    auto say = [&](const std::string& text) {
        if (announce) announce(text);
    };
    Ort::Env& env = runtime();
    ort([&] { env.DisableTelemetryEvents(); });
    for (const ModelSpec& spec : MODEL_SPECS) {
        const std::string key(spec.file_name);
        if (sessions.count(key)) continue;
        say("Loading " + std::string(spec.display_name) + "\u2026");
        if (opened_ahead) {
            if (auto ready = opened_ahead->extract(key); ready && ready.mapped()) {
                sessions.insert(std::move(ready));
                continue;
            }
        }
        sessions.emplace(key, open_session(bundled_model(spec, model_folder)));
    }
    say("Analyzing selected image on this computer...");

    Evaluation result;
    result.scores = scores(image, sessions);

    std::vector<PixelBox> candidates;
    if (auto photo = framed_photo_box(image)) candidates.push_back(*photo);
    const int width = image.width(), height = image.height();
    if (std::min(width, height) >= 480) {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                candidates.push_back(
                    {width * x / 2, height * y / 2, width * (x + 1) / 2, height * (y + 1) / 2});
    }
    for (const PixelBox& box : candidates) {
        const Scores region = scores(imaging::crop(image, box), sessions);
        bool flagged = true;
        for (std::size_t i = 0; i < MODEL_COUNT; ++i)
            flagged = flagged && region[i] >= MODEL_SPECS[i].threshold;
        if (flagged) result.regions.push_back(box);
    }
    return result;
}

}  // namespace engine
