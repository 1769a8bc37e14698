#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/export.h"
#include "imaging/imaging.h"
#include "norvane_app/engine/engine.h"
#include "paperwit/paperwit.h"
#include "snapwell/snapwell.h"
#include "tk/tk.h"
#include "trayhold/trayhold.h"

namespace glimcard {
class ResultCard;
}

// The review application: the main window with its preview and drag-to-select, the scan
// worker and the presentation of results. One TamselApp per process; everything in it runs on
// the GUI thread (the thread that built it) except announce, which any thread may call.
namespace app {

using imaging::Image;
using imaging::PixelBox;
using paperwit::DocumentResult;

struct ScanHeadStart;

// The title and guide text of one verdict.
struct VerdictCopy {
    std::string_view title;
    std::string_view guide;
};

// Each verdict's copy, in the order "elevated", "regional", "mixed", "limited", "low".
NV_EXPORT extern const std::array<std::pair<std::string_view, VerdictCopy>, 5> RESULT_COPY;
// The copy of one verdict; KeyError for a word that is none of the five.
NV_EXPORT const VerdictCopy& result_copy(std::string_view verdict);

// One probability as the score line shows it: "<1%", ">99%" or a whole percentage.
NV_EXPORT std::string format_score(double value);

struct AppOptions {
    bool quick_launch = false;             // a run for one job: one image file, or the self-test
    bool background = false;               // the start asked to stay in the tray
    trayhold::Session* session = nullptr;  // owned by main
    bool external_file = false;  // the result goes to the card and the window stays hidden
    bool start_crop = false;     // the run begins with a screen capture
    // The file an external-file run will scan, when known; decoded while the window is built.
    std::filesystem::path external_path{};
};

// Where the window keeps the state of one drag on the preview and of the drawn image.
struct PreviewBounds {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PreviewBounds&) const = default;
};

class NV_EXPORT TamselApp {
  public:
    // Builds the window (withdrawn until the visibility rule shows it). The Tk and image
    // library errors of building it propagate.
    explicit TamselApp(AppOptions options = {});
    ~TamselApp();
    TamselApp(const TamselApp&) = delete;
    TamselApp& operator=(const TamselApp&) = delete;

    // Runs the GUI loop until the root window is destroyed.
    void run();

    // Window and card lifecycle.
    void show_card(const PixelBox& bounds);
    void hide_card();
    void review_card();
    void dismiss_card();
    void open_window();
    void dismiss();
    void check_background();
    void close();

    // Scans.
    void begin_scan(const Image& image, bool from_preview = false);
    void announce(const std::string& text);  // any thread
    void fail_scan(const std::string& error, const DocumentResult& document = std::nullopt);
    // `verdict`: the assessment of these scores, regions and image when the worker has already
    // made it; made here otherwise.
    void finish_scan(const Image& image, const engine::Scores& scores,
                     const std::vector<PixelBox>& regions,
                     const DocumentResult& document = std::nullopt,
                     const std::optional<engine::Verdict>& verdict = std::nullopt);
    void show_document(const DocumentResult& document);

    // The preview and drag-to-select.
    void schedule_preview();
    void draw_preview();
    void clear_preview_drag();
    void preview_down(const tk::Event& event);
    void preview_move(const tk::Event& event);
    void preview_up(const tk::Event& event);
    void scan_full_frame();

    // Image files.
    void open_file();
    void scan_file(const std::filesystem::path& path);

    // Screen-region capture.
    void capture();

    // The Explorer right-click entries (Windows, installed build): the menu items' command.
    void set_explorer(bool enabled);

    // --- state, read and changed on the GUI thread only ---
    std::unique_ptr<tk::Tk> tk;  // the interpreter; its root window "." is `root`
    std::unique_ptr<trayhold::DesktopTray> tray;
    std::shared_ptr<trayhold::DesktopEvents> desktop_events;
    trayhold::Session* session = nullptr;
    bool quiet_capture = false;
    bool external_file = false;
    std::unique_ptr<glimcard::ResultCard> card;
    std::vector<std::string> overlay_windows;
    std::optional<std::string> overlay;
    bool capturing = false;
    std::unique_ptr<tk::Photo> image_ref;
    bool busy = false;
    // The cache of open inference sessions; shared with the worker of the running scan, so a
    // scan that outlives the window still has it.
    std::shared_ptr<engine::Sessions> sessions;
    std::unique_ptr<tk::StringVar> status_var;
    std::unique_ptr<tk::StringVar> score_var;
    std::unique_ptr<tk::StringVar> detail_var;
    std::string screen_button;
    std::string open_button;
    std::string preview;
    std::optional<Image> preview_source;
    std::optional<Image> preview_original;
    std::optional<Image> full_frame;
    std::optional<PreviewBounds> preview_bounds;
    std::optional<std::pair<int, int>> preview_drag;
    std::optional<std::string> preview_job;
    std::unique_ptr<tk::StringVar> caption_var;
    std::filesystem::path sample_path;
    std::optional<std::string> sample_button;
    std::string full_button;
    std::string result_heading;
    std::string score_line;
    std::string status_line;
    DocumentResult document;
    std::string document_frame;
    std::string document_header;
    std::string document_body;
    std::string menubar;
    std::unique_ptr<trayhold::HotkeySource> hotkey;
    std::shared_ptr<trayhold::Updates> updates;
    const bool quick_launch;

    // --- Desktop integration: the resident instance's start-up, the desktop, shortcut and
    // update events (desktop_startup.cpp, desktop_events.cpp) and screen-region capture
    // (capture.cpp) ---
    // The constructor's desktop start-up: the platform's shortcut and, outside quick-launch
    // mode, the update checker, the "Norvane" menu, the update button, the tray, a background
    // start and the timers. The import of the desktop services and the X11 shortcut's errors
    // propagate; a tray that cannot be built is left out.
    void start_desktop(bool background);
    // Builds the overlays of a capture that capture() started; run by its 140 ms timer.
    void show_capture_overlay();
    // The re-arming timers: session words and desktop events (120 ms), shortcut events
    // (40 ms), the automatic release check (4 hours).
    void poll_desktop();
    void poll_hotkey();
    void periodic_updates();
    // "Check automatically": switches automatic checks and has the check marks follow.
    void toggle_updates();
    // "View desktop update": the download page in the system's web browser.
    void open_release_page();

    // The window that was in front when the running capture began.
    std::optional<snapwell::WindowHandle> capture_target;
    // The "Check automatically" variable and the "View desktop update" button; set only
    // outside quick-launch mode.
    std::unique_ptr<tk::BoolVar> update_opt;
    std::string update_button;
    // The running capture's overlays, photos and drag; gone at its end.
    struct CaptureState;
    std::shared_ptr<CaptureState> capture_state;

  private:
    std::unique_ptr<glimcard::ResultCard> retired_card_;
    bool hotkey_stopped_ = false;  // close() stopped the shortcut object
    // The sample photo until the window first shows it; not valid when there is no sample or
    // once it is shown.
    std::future<Image> sample_decode_;
    // What the next scan takes instead of starting it itself (head_start.h); empty once a scan
    // has taken it.
    std::shared_ptr<ScanHeadStart> head_start_;
    // Puts the sample into the preview the first time the window shows, unless a scan did.
    void show_sample();
    void build_header();
    void build_body();
    void build_stage();
    void build_results();
    void build_document_panel();
    void set_buttons(const char* state);
    // Runs fn on the GUI thread later, unless the window is gone by then.
    void post(std::function<void()> fn);
};

// Scan workers still running (they are detached); main waits for them before the process ends,
// so none is cut off inside the model runtime or the recogniser while their state unwinds.
NV_EXPORT int running_scans();
// Waits until no scan runs or the timeout passes; whether none runs.
NV_EXPORT bool wait_for_scans(double timeout_seconds);

// The reference photo beside the core module, or where it would be.
NV_EXPORT std::filesystem::path sample_photo_path();
// The caption shown under the reference photo.
inline constexpr std::string_view SAMPLE_CREDIT = "Earthrise  ·  NASA photograph, public domain";

}  // namespace app
