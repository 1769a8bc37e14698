#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "host/export.h"
#include "host/fifo.h"
#include "imaging/imaging.h"
#include "norvane_app/engine/engine.h"
#include "paperwit/paperwit.h"

// A scan's fixed costs, started before the scan needs them so that they run beside other work
// (the toolkit's start, building the window, the decode, the preparation of the image): the
// reader's engine, the inference sessions of a first scan and, for the file a run was started
// for, its decode and then the reading of the document in it (for a large file, before the
// sessions are opened, as its scan reads before it scores). Each part runs on a thread of its
// own that touches nothing of the application and hands its result over through a FIFO, so
// whoever takes it sees it complete. A part that fails hands over nothing, and the scan does
// that part itself, meeting the failure as it would have without a head start.
namespace app {

// One piece of work on a thread of its own; its result is taken once, waiting for it.
template <typename T>
class Ahead {
  public:
    explicit Ahead(std::function<T()> work)
        : thread_([this, work = std::move(work)] { ready_.put(work()); }) {}
    ~Ahead() { thread_.join(); }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    T take() {
        for (;;)
            if (std::optional<T> item = ready_.get_for(std::chrono::seconds(1)))
                return std::move(*item);
    }

  private:
    host::Fifo<T> ready_;
    std::thread thread_;  // after the queue, which it writes to
};

struct NV_EXPORT ScanHeadStart {
    // `file`: the file the run will scan, decoded and read ahead when not empty.
    explicit ScanHeadStart(bool open_sessions, std::filesystem::path file = {});
    ~ScanHeadStart();
    ScanHeadStart(const ScanHeadStart&) = delete;
    ScanHeadStart& operator=(const ScanHeadStart&) = delete;

    // The reader's engine, once started; empty when it could not start, and for every call
    // after the first: one reading takes it, whichever thread that reading runs on.
    paperwit::StartedEngine take_engine();
    // The sessions opened ahead, once open; empty when none were to be opened.
    engine::Sessions take_sessions() { return sessions_ ? sessions_->take() : engine::Sessions(); }
    // The upright RGB copy of `file` as the scan decodes it, once the first time the scan asks
    // for that file; nothing otherwise, and nothing when the ahead decode failed or the file is
    // too large to be decoded.
    std::optional<imaging::Image> take_decoded(const std::filesystem::path& file);
    // Whether the document in `image` is read here: true once, when `image` is the very copy
    // take_decoded handed out (a scan of anything else reads its own image). The scan that was
    // told so then takes the reading with take_reading, which waits for it.
    bool claim_reading(const imaging::Image& image);
    paperwit::DocumentResult take_reading();

  private:
    Ahead<paperwit::StartedEngine> engine_;
    std::atomic<bool> engine_taken_{false};
    // Given once the sessions may be opened: at once, or for a large file after its reading.
    host::Fifo<bool> sessions_may_open_;  // before the sessions, whose thread waits on it
    std::unique_ptr<Ahead<engine::Sessions>> sessions_;
    std::filesystem::path file_;
    std::optional<imaging::Image> handed_out_;  // the copy take_decoded gave the scan
    host::Fifo<std::optional<imaging::Image>> decoded_;
    host::Fifo<paperwit::DocumentResult>
        read_;             // the reading of the decoded copy, when there is one
    std::thread decoder_;  // decodes, then reads; after the queues it writes to
};

}  // namespace app
