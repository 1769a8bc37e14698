#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <memory>
#include <mutex>
#include <string>

#include "host/errors.h"
#include "paperwit/language_data.h"
#include "paperwit/recognise.h"

// Tesseract, everywhere but macOS. A new engine per reading, so no state of one page reaches
// the next; the engine is ended on every way out by its owner, the reading it was handed to.
namespace paperwit {
namespace {

constexpr int SOURCE_DPI = 200;

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

}  // namespace

class RecognitionEngine {
  public:
    explicit RecognitionEngine(const std::string& data_folder) {
        // Leptonica reports recoverable page-layout oddities on standard error ("Error in
        // boxClipToRectangle"); they are no failure of the reading and nobody reads them.
        static std::once_flag quiet;
        std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); });
        if (api_.Init(data_folder.c_str(), "eng", tesseract::OEM_DEFAULT) != 0)
            throw host::RuntimeError("The local text reader could not start.");
        api_.SetPageSegMode(tesseract::PSM_AUTO);
    }
    ~RecognitionEngine() {
        api_.End();
        // The language's dictionaries outlive the engine in a process-wide cache, 3.6 MiB that
        // would sit through the scoring of the scan and then idle; every reading starts its own
        // engine, which loads them again in a few milliseconds.
        tesseract::TessBaseAPI::ClearPersistentCache();
    }
    RecognitionEngine(const RecognitionEngine&) = delete;
    RecognitionEngine& operator=(const RecognitionEngine&) = delete;

    tesseract::TessBaseAPI& api() { return api_; }

  private:
    tesseract::TessBaseAPI api_;
};

StartedEngine start_engine() {
    return std::make_shared<RecognitionEngine>(model_directory());
}

Recognition recognise(imaging::Image gray, const std::function<StartedEngine()>& engine_of) {
    // The page in the recogniser's own image form, as its byte-buffer entry would build it (a
    // new 8-bit picture, each byte set in turn), made before the engine is asked for. Each
    // copy of the page goes as soon as the next one holds it: on a large scan the recogniser
    // works beside the image's own copy, and its working buffers are the reading's peak.
    const int width = gray.width(), height = gray.height();
    std::unique_ptr<Pix, PixDeleter> page;
    {
        const std::vector<std::uint8_t> pixels = imaging::pixels(gray);
        gray = imaging::Image();
        page.reset(pixCreate(width, height, 8));
        if (!page) throw host::RuntimeError("The local text reader could not start.");
        l_uint32* data = pixGetData(page.get());
        const l_int32 words_per_line = pixGetWpl(page.get());
        for (int y = 0; y < height; ++y) {
            l_uint32* line = data + std::size_t(y) * words_per_line;
            const std::uint8_t* row = pixels.data() + std::size_t(y) * width;
            for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, row[x]);
        }
    }
    StartedEngine engine = engine_of ? engine_of() : nullptr;
    if (!engine) engine = start_engine();
    // The recogniser takes a copy of its own (its documented contract), so ours can go.
    engine->api().SetImage(page.get());
    page.reset();
    engine->api().SetSourceResolution(SOURCE_DPI);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(recognition_deadline_ms());
    if (engine->api().Recognize(&monitor) != 0) return {};
    std::unique_ptr<char[]> tsv(engine->api().GetTSVText(0));
    return {true, lines_from_tsv(tsv ? std::string_view(tsv.get()) : std::string_view())};
}

}  // namespace paperwit
