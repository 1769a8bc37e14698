// The scan: the window's scanning state, the worker thread and the failed-scan path.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "glimcard/glimcard.h"
#include "norvane_app/app/head_start.h"
#include "norvane_app/app/platform.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

namespace {

// Up to this size the reader and the engine work on the image at the same time, for the
// card's sake: their working buffers are small beside the image and the libraries. Above it,
// up to the 35-megapixel limit, the image's own copy takes 50 to 100 MiB, and holding the
// working buffers of both at once (and, in a run for one file, the inference runtime opened
// ahead beside the reading) would add some 40 MiB more to that for a few hundred milliseconds
// saved: the reading comes first and the scoring after it, as in the plain order.
constexpr std::int64_t SIDE_BY_SIDE_PIXELS = 16'000'000;

bool side_by_side(imaging::Size size) {
    return std::int64_t(size.width) * size.height <= SIDE_BY_SIDE_PIXELS;
}

}  // namespace

ScanHeadStart::ScanHeadStart(bool open_sessions, std::filesystem::path file)
    : engine_([] {
          try {
              return paperwit::start_engine();
          } catch (const std::exception&) {
              // The reading starts its own engine and fails there with its own error.
              return paperwit::StartedEngine();
          }
      }),
      file_(std::move(file)) {
    if (open_sessions)
        sessions_ = std::make_unique<Ahead<engine::Sessions>>([this] {
            // A large file is read before the runtime is loaded, as its scan reads first.
            while (!sessions_may_open_.get_for(std::chrono::seconds(1))) {
            }
            return engine::open_sessions_ahead();
        });
    if (file_.empty()) {
        sessions_may_open_.put(true);
        return;
    }
    decoder_ = std::thread([this, file = file_] {
        // The sessions open as soon as the file is known to be no large one, and otherwise
        // once there is nothing left to read before them.
        bool sessions_told = false;
        auto let_sessions_open = [this, &sessions_told] {
            if (std::exchange(sessions_told, true)) return;
            sessions_may_open_.put(true);
        };
        std::optional<Image> decoded;
        try {
            // As the scan decodes it, and only a file that it would decode. The run will
            // scan, so its image-library workers are those of a scan from the start.
            imaging::Size size = imaging::stored_size(file);
            if (std::int64_t(size.width) * size.height <= engine::MAX_PIXELS) {
                if (side_by_side(size)) let_sessions_open();  // a turn keeps the pixel count
                imaging::set_worker_threads(imaging::scan_threads());
                decoded = imaging::upright_rgb(Image::open(file, imaging::Access::Sequential));
                // What the decoder freed goes back before a large file's reading, whose own
                // buffers would otherwise come on top of it.
                if (!side_by_side(size)) release_free_memory();
            }
        } catch (const std::exception&) {
            // The scan opens the file itself and shows its error.
        }
        decoded_.put(decoded);
        if (!decoded) {
            let_sessions_open();
            return;
        }
        // The scan's reading, done on the image the scan will get: the reader keeps nothing
        // between readings and never changes its image, so it reads the same here as in the
        // worker, while the toolkit starts and the window is built.
        paperwit::DocumentResult document;
        try {
            document = paperwit::read_document(*decoded, [this] { return take_engine(); });
        } catch (...) {
            // As in the worker: whatever went wrong in the reader, the scan goes on with its
            // error record.
            document = paperwit::Document::reading_error();
        }
        read_.put(std::move(document));
        // After a large file's reading, what it freed goes back before the runtime is loaded.
        if (!sessions_told) release_free_memory();
        let_sessions_open();
    });
}

ScanHeadStart::~ScanHeadStart() {
    if (decoder_.joinable()) decoder_.join();
}

paperwit::StartedEngine ScanHeadStart::take_engine() {
    if (engine_taken_.exchange(true)) return {};
    return engine_.take();
}

std::optional<Image> ScanHeadStart::take_decoded(const std::filesystem::path& file) {
    if (!decoder_.joinable() || file_.empty() || file != file_) return std::nullopt;
    file_.clear();  // taken once
    for (;;) {
        if (std::optional<std::optional<Image>> item = decoded_.get_for(std::chrono::seconds(1))) {
            handed_out_ = *item;
            return std::move(*item);
        }
    }
}

bool ScanHeadStart::claim_reading(const Image& image) {
    if (!handed_out_ || &handed_out_->vips() != &image.vips()) return false;
    handed_out_.reset();  // claimed once
    return true;
}

paperwit::DocumentResult ScanHeadStart::take_reading() {
    for (;;)
        if (std::optional<paperwit::DocumentResult> item = read_.get_for(std::chrono::seconds(1)))
            return std::move(*item);
}

namespace {

// Detached workers are counted so that the end of main can wait for them: a worker cut off by
// the process's exit would unwind the model runtime's and the recogniser's state under it.
struct ScanCount {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

ScanCount& scan_count() {
    static ScanCount* count = new ScanCount;  // never destroyed: workers may outlive main
    return *count;
}

class RunningScan {
  public:
    RunningScan() {
        std::lock_guard lock(scan_count().mutex);
        ++scan_count().running;
    }
    ~RunningScan() {
        std::lock_guard lock(scan_count().mutex);
        if (--scan_count().running == 0) scan_count().idle.notify_all();
    }
};

// Everything the worker uses, owned by the worker itself: the window may be closed and the
// application object gone while it runs. The application is reached only from posted work,
// which runs on the GUI thread while the interpreter (and so the application) exists.
struct Job {
    Job(Image image, tk::Poster poster, std::shared_ptr<engine::Sessions> sessions, TamselApp* app,
        std::shared_ptr<ScanHeadStart> head_start)
        : image(std::move(image)),
          poster(std::move(poster)),
          sessions(std::move(sessions)),
          app(app),
          head_start(std::move(head_start)) {}
    Image image;
    tk::Poster poster;
    std::shared_ptr<engine::Sessions> sessions;
    TamselApp* app;
    std::shared_ptr<ScanHeadStart> head_start;
};

// Queues the setting of the status line; the only thing announce does, from any thread.
void post_status(const tk::Poster& poster, TamselApp* app, const std::string& text) {
    poster.post([app, text] {
        if (app->tk->root_alive()) app->status_var->set(text);
    });
}

// The reader and the engine work on the same image, at the same time or one after the other:
// neither reads what the other makes, and nothing is handed back before both are done, so the
// GUI thread sees the progress texts and then the result exactly as if they had run in turn.
void run_worker(std::unique_ptr<Job> owned) {
    Job& job = *owned;
    DocumentResult document;
    // A run for one file reads this very image ahead, beside the toolkit's start.
    const bool read_ahead = job.head_start->claim_reading(job.image);
    auto read_here = [&document, &job] {
        try {
            document = paperwit::read_document(job.image,
                                               [&job] { return job.head_start->take_engine(); });
        } catch (...) {
            // Whatever went wrong in the reader, the scan goes on with its error record.
            document = paperwit::Document::reading_error();
        }
    };
    // A system out of threads still gets its scan: the reading then follows the scoring here.
    std::optional<std::thread> reader;
    bool have_document = false;
    if (!side_by_side({job.image.width(), job.image.height()})) {
        // A reading done ahead is waited for here too: its buffers are gone before the scoring.
        if (read_ahead) {
            document = job.head_start->take_reading();
        } else {
            release_free_memory();  // what the decoding freed, before the reading
            read_here();
            release_free_memory();  // what the reading freed, before the scoring
        }
        have_document = true;
    } else if (!read_ahead) {
        try {
            reader.emplace(read_here);
        } catch (const std::system_error&) {
        }
    }
    TamselApp* app = job.app;
    std::optional<engine::Evaluation> evaluation;
    std::optional<engine::Verdict> verdict;
    std::string failure;
    try {
        // announce, without reading the application object on this thread.
        engine::Announce announce = [&job, app](const std::string& text) {
            post_status(job.poster, app, text);
        };
        engine::Sessions opened_ahead = job.head_start->take_sessions();
        evaluation = engine::evaluate(job.image, announce, *job.sessions, engine::BUNDLED_MODELS,
                                      &opened_ahead);
        // While the reader still works: the assessment looks for the framed photo again, which
        // would otherwise hold the GUI thread just before the result shows. One that fails is
        // left to finish_scan, where it fails as before.
        try {
            verdict = engine::assessment(evaluation->scores, evaluation->regions, job.image);
        } catch (const std::exception&) {
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (reader)
        reader->join();
    else if (read_ahead && !have_document)
        document = job.head_start->take_reading();
    else if (!have_document)
        read_here();
    try {
        if (evaluation) {
            job.poster.post([app, image = job.image, evaluation = *evaluation, document, verdict] {
                if (app->tk->root_alive())
                    app->finish_scan(image, evaluation.scores, evaluation.regions, document,
                                     verdict);
            });
            return;
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    try {
        job.poster.post([app, failure, document] {
            if (app->tk->root_alive()) app->fail_scan(failure, document);
        });
    } catch (const host::RuntimeError&) {
        // The window was closed during the scan: nobody is left to tell.
    }
}

}  // namespace

int running_scans() {
    std::lock_guard lock(scan_count().mutex);
    return scan_count().running;
}

bool wait_for_scans(double timeout_seconds) {
    std::unique_lock lock(scan_count().mutex);
    return scan_count().idle.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                                      [] { return scan_count().running == 0; });
}

void TamselApp::begin_scan(const Image& image, bool from_preview) {
    if (busy) return;
    if (std::int64_t(image.width()) * image.height() > engine::MAX_PIXELS) {
        tk->message_box({"-icon", "warning", "-title", "Image too large", "-message",
                         "Please select an area under 35 megapixels.", "-parent", "."});
        return;
    }
    busy = true;
    show_document(std::nullopt);
    set_buttons("disabled");
    score_var->set("Scanning on this computer…");
    detail_var->set("");
    preview_original = image;
    if (from_preview) {
        tk->call({"pack", full_button, "-side", "right"});
        caption_var->set("SELECTED REGION");
    } else {
        full_frame = image;
        tk->call({"pack", "forget", full_button});
        caption_var->set("SELECTED IMAGE");
    }
    preview_source = image;
    // Before the worker starts: nothing else runs image operations at this moment of the
    // first scan, and later scans, like a run for one file whose head start set it, find the
    // count already set.
    imaging::set_worker_threads(imaging::scan_threads());
    schedule_preview();

    // The reader's engine starts beside the preparation of the image, unless it already has.
    std::shared_ptr<ScanHeadStart> head_start = std::exchange(head_start_, nullptr);
    if (!head_start) head_start = std::make_shared<ScanHeadStart>(false);
    // The scan counts as running from here, so a close right after begin_scan waits too, until
    // the last thing the worker held is gone (the sessions may be the last reference to the
    // runtime's, and are released on the worker's thread) and the memory the scan freed has
    // been given back.
    std::thread([counted = std::make_unique<RunningScan>(),
                 job = std::make_unique<Job>(image, tk->poster(), sessions, this,
                                             std::move(head_start))]() mutable {
        run_worker(std::move(job));
        release_free_memory();
    }).detach();
}

void TamselApp::announce(const std::string& text) {
    post_status(tk->poster(), this, text);
}

void TamselApp::fail_scan(const std::string& error, const DocumentResult& document) {
    show_document(document);
    busy = false;
    set_buttons("normal");
    score_var->set("Could not complete analysis");
    status_var->set(error);
    if (card) {
        card->complete("Image detection incomplete", error, document.has_value(),
                       paperwit::card_text(document));
    } else if (tk->wm_state(".") != "withdrawn") {
        tk->message_box(
            {"-icon", "warning", "-title", "Scan incomplete", "-message", error, "-parent", "."});
    } else if (external_file) {
        close();
    }
}

}  // namespace app
