// The application object and its main window.
#include <system_error>

#include "glimcard/glimcard.h"
#include "host/paths.h"
#include "norvane_app/app/desktop_platform.h"
#include "norvane_app/app/head_start.h"
#include "norvane_app/app/palette.h"
#include "norvane_app/app/platform.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

using tk::Word;

namespace {

// Builds the main window and starts the work that can go on beside it. The constructor begins
// decoding the sample picture, creates the interpreter, lays out the widgets while the window is
// hidden, starts the desktop services and then decides whether to show the window. Widgets are
// kept as Tk path names and their changing texts as string variables, so later updates go through
// a path or a variable and need no rebuilding. Button, drag and close events return as callbacks
// into the same object while run() is in the main loop.
Word font(const char* family, int size) {
    return Word::list({family, size});
}
Word pad(int before, int after) {
    return Word::list({before, after});
}

// The error_code overload keeps a missing or unreadable path from throwing; such a path simply
// counts as no file.
bool is_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Looks beside the binary that contains this very function, found through the function's own
// address, not beside the working directory. Only the first candidate is tested. The second is
// returned untested, so a caller must check that the file exists.
std::filesystem::path sample_photo_path() {
    std::filesystem::path here =
        host::library_directory(reinterpret_cast<const void*>(&sample_photo_path));
    std::filesystem::path beside = here / "assets" / "earthrise.jpg";
    if (is_file(beside)) return beside;
    return here / "site" / "assets" / "earthrise.jpg";
}

// The order of steps matters: sample_decode_ must be set before build_body(), because
// build_stage() reads it; the interpreter must exist before the string variables; and those must
// exist before the labels that take their names.
TamselApp::TamselApp(AppOptions options) : quick_launch(options.quick_launch) {
    // The sample is decoded once, when the window first shows (the file is not read again
    // while the window shows it): a run for one file or a capture, or a resident instance in
    // the tray, never loads the image library for it. When the window shows at once, starting
    // the image library and decoding take about as long as starting the toolkit and need
    // nothing of it, so they run beside it.
    sample_path = sample_photo_path();
    // Without the file sample_decode_ stays invalid. That is the signal build_stage() and
    // show_sample() use to do without a sample.
    if (is_file(sample_path)) {
        // A deferred decode runs inside get(), on the thread that calls it, and not at all if the
        // future is dropped. For example, a background start that ends up without a tray still
        // shows the window, and show_sample() then decodes on the spot.
        sample_decode_ =
            std::async(options.external_file || options.start_crop || options.background
                           ? std::launch::deferred
                           : std::launch::async,
                       [path = sample_path] {
                           // The task owns a copy of the path and touches no member, so it can run
                           // while the constructor goes on filling the object.
                           return imaging::in_memory(imaging::to_rgb(Image::open(path)));
                       });
    }
    // A run for one file will scan it: the file's decode, the reader's engine and the
    // inference sessions start now, beside the toolkit's start and the window, instead of
    // after them.
    if (options.external_file)
        head_start_ = std::make_shared<ScanHeadStart>(true, options.external_path);
    tk = std::make_unique<tk::Tk>("norvane");
    // Hidden until everything is laid out, so the window never appears half built; the deiconify
    // at the end of the constructor undoes this.
    tk->withdraw(".");
    tk->wm_title(".", "Norvane  |  Image review");
    set_window_icon(*tk);
    tk->call({"wm", "geometry", ".", "870x690"});
    tk->call({"wm", "minsize", ".", 535, 510});
    tk->call({".", "configure", "-background", palette::PAPER});

    desktop_events = std::make_shared<trayhold::DesktopEvents>();
    session = options.session;
    external_file = options.external_file;
    sessions = std::make_shared<engine::Sessions>();
    // build_results() binds its labels to these three variables by name, so they have to exist
    // before build_body() runs.
    status_var = std::make_unique<tk::StringVar>(*tk, "Ready to scan on this computer.");
    score_var = std::make_unique<tk::StringVar>(*tk, "Awaiting an image");
    detail_var = std::make_unique<tk::StringVar>(*tk, "");

    build_header();
    tk->call({"frame", ".rule", "-height", 1, "-bg", palette::LINE});
    tk->call({"pack", ".rule", "-fill", "x"});
    build_body();

    // The desktop start-up: the shortcut and, outside quick-launch mode, the update checker,
    // the "Norvane" menu, the tray and the timers.
    start_desktop(options.background);

    // Replaces Tk's default for the close button, which would destroy the window and with it the
    // application; dismiss() decides instead.
    tk->call({"wm", "protocol", ".", "WM_DELETE_WINDOW", tk->command([this] { dismiss(); })});

    // Tested after start_desktop() because the tray is part of that start-up. A background start
    // with a tray stays hidden, while one without a tray is shown, since the user would otherwise
    // have no window or icon to reach it by.
    if (!options.external_file && !options.start_crop && (!options.background || !tray)) {
        show_sample();
        tk->deiconify(".");
    }
}

// Works at most once: get() waits for a decode still running, rethrows its error if it failed, and
// leaves the future invalid, so a later call returns at the first test.
void TamselApp::show_sample() {
    if (!sample_decode_.valid()) return;
    // Dropping the future waits for a decode already running on its own thread, but discards a
    // deferred one without ever reading the file.
    if (preview_source) {
        // A scan shown meanwhile keeps the preview; the sample stays one click away.
        sample_decode_ = {};
        return;
    }
    Image sample = sample_decode_.get();
    preview_source = sample;
    full_frame = sample;
    preview_original = sample;
    // The canvas draws it when the window's first layout gives it its size.
}

TamselApp::~TamselApp() {
    // A shortcut listener that close() never stopped ends with the object, so its key grab is
    // released before another listener may want it. One that close() stopped is not stopped
    // again: the macOS object is not ours, and its stop is meant to run once.
    if (hotkey && !hotkey_stopped_) hotkey->stop();
    // The card's window belongs to the interpreter, which goes last.
    card.reset();
    retired_card_.reset();
    image_ref.reset();
}

void TamselApp::run() {
    tk->main_loop();
}

void TamselApp::build_header() {
    tk->call({"frame", ".header", "-bg", palette::PAPER, "-padx", 24, "-pady", 16});
    tk->call({"pack", ".header", "-fill", "x"});
    tk->call({"label", ".header.name", "-text", "Norvane", "-fg", palette::WHITE, "-bg",
              palette::PAPER, "-font", font("Segoe UI Semibold", 22)});
    tk->call({"pack", ".header.name", "-side", "left"});
    tk->call({"label", ".header.platform", "-text",
              std::string(platform_label(desktop_platform().name)) + " BETA", "-fg", palette::MUTED,
              "-bg", palette::PAPER, "-font", font("Consolas", 9)});
    tk->call({"pack", ".header.platform", "-side", "right"});
}

// Children are packed from top to bottom in the order of creation. Of the rows in .body only the
// stage expands, so extra window height goes to the preview.
void TamselApp::build_body() {
    tk->call({"frame", ".body", "-bg", palette::PAPER, "-padx", 24, "-pady", 15});
    tk->call({"pack", ".body", "-fill", "both", "-expand", 1});
    tk->call({"label", ".body.heading", "-text", "Image review", "-fg", palette::WHITE, "-bg",
              palette::PAPER, "-font", font("Segoe UI Semibold", 25)});
    tk->call({"pack", ".body.heading", "-anchor", "w"});
    tk->call({"label", ".body.lead", "-text",
              "Drag across the image preview, or use Crop screen to select an area in another app.",
              "-fg", palette::MUTED, "-bg", palette::PAPER, "-font", font("Segoe UI", 10)});
    tk->call({"pack", ".body.lead", "-anchor", "w", "-pady", pad(1, 12)});

    tk->call({"frame", ".body.actions", "-bg", palette::PAPER});
    tk->call({"pack", ".body.actions", "-fill", "x"});
    // Options common to both action buttons, appended to each button's own list before the call
    // that creates it.
    const tk::Argv shared = {"-relief",
                             "flat",
                             "-borderwidth",
                             0,
                             "-padx",
                             13,
                             "-pady",
                             8,
                             "-cursor",
                             "hand2",
                             "-font",
                             font("Segoe UI Semibold", 10),
                             "-highlightthickness",
                             1,
                             "-highlightcolor",
                             palette::ACCENT};
    screen_button = ".body.actions.screen";
    tk::Argv screen = {"button",
                       screen_button,
                       "-text",
                       "Crop screen",
                       "-bg",
                       palette::ACCENT,
                       "-fg",
                       palette::INK,
                       "-activebackground",
                       "#ffcd94",
                       "-activeforeground",
                       palette::INK,
                       "-command",
                       tk->command([this] { capture(); })};
    screen.insert(screen.end(), shared.begin(), shared.end());
    tk->call(screen);
    tk->call({"pack", screen_button, "-side", "left", "-padx", pad(0, 8)});
    open_button = ".body.actions.open";
    tk::Argv open = {"button",
                     open_button,
                     "-text",
                     "Open image",
                     "-bg",
                     "#2b3033",
                     "-fg",
                     palette::WHITE,
                     "-activebackground",
                     palette::LINE,
                     "-activeforeground",
                     palette::WHITE,
                     "-command",
                     tk->command([this] { open_file(); })};
    open.insert(open.end(), shared.begin(), shared.end());
    tk->call(open);
    tk->call({"pack", open_button, "-side", "left"});
    // The label is left out in quick-launch mode even on a platform that would show it.
    if (shortcut_label_shown(desktop_platform().name) && !quick_launch) {
        tk->call({"label", ".body.actions.shortcut", "-text", "Ctrl + Shift + A", "-fg",
                  palette::MUTED, "-bg", palette::PAPER, "-font", font("Consolas", 10)});
        tk->call({"pack", ".body.actions.shortcut", "-side", "left", "-padx", 12});
    }

    // The menu bar is attached only once a cascade is added to it.
    menubar = ".menubar";
    tk->call({"menu", menubar});
    add_platform_menus(*tk, menubar, [this](bool enabled) { set_explorer(enabled); });

    build_stage();
    build_results();
    build_document_panel();
}

// Must run before show_sample(), both because it clears the preview images that method sets and
// because it tests the future that method uses up.
void TamselApp::build_stage() {
    tk->call({"frame", ".body.stage", "-bg", palette::PANEL, "-highlightbackground", palette::LINE,
              "-highlightthickness", 1});
    tk->call({"pack", ".body.stage", "-fill", "both", "-expand", 1, "-pady", pad(14, 10)});
    preview = ".body.stage.preview";
    // The small requested size is a floor, not the real one: fill and expand stretch the canvas,
    // while the low request leaves room for the rows packed after it when the window is small.
    tk->call({"canvas", preview, "-bg", "#101213", "-highlightthickness", 0, "-width", 20,
              "-height", 70});
    tk->call({"pack", preview, "-fill", "both", "-expand", 1});
    preview_source.reset();
    preview_original.reset();
    full_frame.reset();
    preview_bounds.reset();
    preview_drag.reset();
    // Press, motion with the button held and release make up one drag. Escape is a key event, so
    // it reaches this binding only while the canvas has the keyboard focus.
    tk->bind(preview, "<ButtonPress-1>", [this](const tk::Event& e) { preview_down(e); });
    tk->bind(preview, "<B1-Motion>", [this](const tk::Event& e) { preview_move(e); });
    tk->bind(preview, "<ButtonRelease-1>", [this](const tk::Event& e) { preview_up(e); });
    tk->bind(preview, "<Escape>", [this](const tk::Event&) { clear_preview_drag(); });
    preview_job.reset();
    // Configure arrives for the first layout as well as for each later resize, so this one binding
    // covers the first drawing and the redrawing.
    tk->bind(preview, "<Configure>", [this](const tk::Event&) { schedule_preview(); });

    tk->call({"frame", ".body.stage.caption", "-bg", palette::PANEL, "-padx", 10, "-pady", 4});
    tk->call({"pack", ".body.stage.caption", "-fill", "x", "-side", "bottom"});
    // Created before the label that takes its name, and kept in a member so that the caption can
    // be changed later. The credit is replaced below when there is no sample.
    caption_var = std::make_unique<tk::StringVar>(*tk, SAMPLE_CREDIT);
    tk->call({"label", ".body.stage.caption.text", "-textvariable", caption_var->name(), "-fg",
              palette::MUTED, "-bg", palette::PANEL, "-font", font("Segoe UI", 9)});
    tk->call({"pack", ".body.stage.caption.text", "-side", "left"});

    // valid() is true for a running, finished or deferred decode alike, so this asks only whether
    // the sample file was found, without waiting for it.
    if (sample_decode_.valid()) {
        sample_button = ".body.stage.caption.sample";
        tk->call({"button",
                  *sample_button,
                  "-text",
                  "Scan sample",
                  "-bg",
                  palette::PANEL,
                  "-fg",
                  palette::ACCENT,
                  "-activebackground",
                  palette::PANEL,
                  "-activeforeground",
                  palette::WHITE,
                  "-relief",
                  "flat",
                  "-cursor",
                  "hand2",
                  "-font",
                  font("Segoe UI Semibold", 9),
                  "-command",
                  tk->command([this] { scan_file(sample_path); })});
        tk->call({"pack", *sample_button, "-side", "right"});
    } else {
        caption_var->set("Image preview");
    }

    // Created but not packed here, so the button takes no space until it is packed.
    full_button = ".body.stage.caption.full";
    tk->call({"button", full_button, "-text", "Scan full image", "-bg", palette::PANEL, "-fg",
              palette::ACCENT, "-activebackground", palette::PANEL, "-activeforeground",
              palette::WHITE, "-relief", "flat", "-cursor", "hand2", "-command",
              tk->command([this] { scan_full_frame(); })});
}

// The first three labels follow their string variables, so setting a variable is enough to change
// what is shown.
void TamselApp::build_results() {
    result_heading = ".body.verdict";
    tk->call({"label", result_heading, "-textvariable", score_var->name(), "-fg", palette::WHITE,
              "-bg", palette::PAPER, "-anchor", "w", "-font", font("Segoe UI Semibold", 13)});
    tk->call({"pack", result_heading, "-fill", "x"});
    score_line = ".body.scores";
    tk->call({"label", score_line, "-textvariable", detail_var->name(), "-fg", palette::ACCENT,
              "-bg", palette::PAPER, "-anchor", "w", "-font", font("Consolas", 9)});
    tk->call({"pack", score_line, "-fill", "x"});
    status_line = ".body.status";
    // The wrap length is in pixels: at the minimum window width of 535, the two side pads of 24
    // leave 487, so lines of 485 still fit.
    tk->call({"label", status_line, "-textvariable", status_var->name(), "-fg", palette::MUTED,
              "-bg", palette::PAPER, "-anchor", "w", "-font", font("Segoe UI", 9), "-wraplength",
              485, "-justify", "left"});
    tk->call({"pack", status_line, "-fill", "x"});
    tk->call({"label", ".body.note", "-text",
              "Model scores indicate when to review the original. Authenticity requires "
              "independent verification.",
              "-fg", palette::MUTED, "-bg", palette::PAPER, "-anchor", "w", "-wraplength", 490,
              "-justify", "left", "-font", font("Segoe UI", 9)});
    tk->call({"pack", ".body.note", "-fill", "x", "-pady", pad(4, 0)});
}

// The outer frame is left unpacked, so the whole panel stays out of the layout until
// document_frame is packed; its children are already arranged inside it.
void TamselApp::build_document_panel() {
    document.reset();
    document_frame = ".body.document";
    tk->call({"frame", document_frame, "-bg", palette::PANEL, "-padx", 10, "-pady", 5});
    document_header = ".body.document.header";
    tk->call({"label", document_header, "-anchor", "w", "-bg", palette::PANEL, "-fg",
              palette::ACCENT, "-font", font("Segoe UI Semibold", 10)});
    tk->call({"pack", document_header, "-fill", "x"});
    tk->call({"frame", ".body.document.row", "-bg", palette::PANEL});
    tk->call({"pack", ".body.document.row", "-fill", "x"});
    document_body = ".body.document.row.text";
    const std::string scrollbar = ".body.document.row.scroll";
    // A disabled text widget ignores inserts and deletes from the program as well as from the
    // user, so its state must be set to normal while its content changes.
    tk->call({"text",
              document_body,
              "-height",
              4,
              "-wrap",
              "word",
              "-font",
              font("Segoe UI", 10),
              "-bg",
              palette::PANEL,
              "-fg",
              palette::WHITE,
              "-selectbackground",
              "#486473",
              "-relief",
              "flat",
              "-highlightthickness",
              0,
              "-state",
              "disabled"});
    // Scrollbar and text are linked both ways. Each command is a list prefix to which Tk appends
    // its arguments, such as "moveto 0.5" for the text's yview.
    tk->call({"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command",
              Word::list({document_body, "yview"})});
    tk->call({document_body, "configure", "-yscrollcommand", Word::list({scrollbar, "set"})});
    // Packed before the text so that the scrollbar keeps its width when space is short.
    tk->call({"pack", scrollbar, "-side", "right", "-fill", "y"});
    tk->call({"pack", document_body, "-side", "left", "-fill", "both", "-expand", 1});
}

// Takes a Tk state such as "normal" or "disabled". The sample and full-image buttons are not
// touched.
void TamselApp::set_buttons(const char* state) {
    tk->call({open_button, "configure", "-state", state});
    tk->call({screen_button, "configure", "-state", state});
}

// The root is tested when the queued call runs, not when it is posted, so work that arrives after
// the window is destroyed is dropped. The queued call holds a plain pointer to this object, which
// must still exist by then.
void TamselApp::post(std::function<void()> fn) {
    tk->post([this, fn = std::move(fn)] {
        if (tk->root_alive()) fn();
    });
}

}  // namespace app
