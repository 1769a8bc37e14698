// Screen-region capture: the desktop frozen on one borderless, topmost overlay per display,
// a drag in desktop pixels across all of them, and the selected pixels scanned onto the card.
#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "glimcard/glimcard.h"
#include "norvane_app/app/desktop_platform.h"
#include "norvane_app/app/macos_integration.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

using Point = std::pair<int, int>;

// One display's overlay: its canvas, the selection rectangle on it, its box, and the photo it
// shows (held for as long as the canvas shows it).
struct OverlayView {
    std::string canvas;
    std::string rectangle;
    // In desktop pixels: subtracting left and top turns a desktop point into this canvas's
    // coordinates, adding them turns it back.
    PixelBox bounds;
    std::unique_ptr<tk::Photo> image;
};

// The application's capture_state is the lasting owner; handlers lock it only for the length of
// one call. Resetting that pointer is therefore what ends the capture for every handler still
// bound or scheduled.
struct TamselApp::CaptureState {
    std::vector<snapwell::DisplayFrame> frames;
    std::vector<OverlayView> views;
    // Empty until the first press, so motion or a release without a press is ignored.
    std::optional<Point> start;
    // Set only while a timer is pending: watch_layout clears it on firing, and cleanup cancels
    // what is left.
    std::optional<std::string> layout_timer;
    std::string active_window;
    std::string active_canvas;
};

namespace {

constexpr int OVERLAY_DELAY_MS = 140;
constexpr int LAYOUT_WATCH_MS = 800;
constexpr const char* OUTLINE = "#ffbf78";

std::vector<PixelBox> bounds_of(const std::vector<snapwell::DisplayFrame>& frames) {
    std::vector<PixelBox> boxes;
    for (const snapwell::DisplayFrame& frame : frames) boxes.push_back(frame.bounds);
    return boxes;
}

// Measures the shorter side of the raw drag: from (100, 100) to (400, 110) the sides are 300 and
// 10, and 10 is compared. It only picks the card's title; selected_pixels decides whether the
// selection is usable.
bool image_is_short(Point a, Point b) {
    return std::min(std::abs(a.first - b.first), std::abs(a.second - b.second)) <
           snapwell::MIN_SELECTION;
}

// The handlers of one capture. Each holds the capture's state weakly: once the capture has
// ended (or the application closed), a late timer or event finds nothing and does nothing.
class CaptureHandlers {
  public:
    CaptureHandlers(TamselApp& app, std::weak_ptr<TamselApp::CaptureState> state)
        : app_(app), state_(std::move(state)) {}

    // Ends the capture on every path: release, Escape, a display change and a failed set-up. The
    // locked pointer keeps the state alive until the function returns, even after capture_state is
    // reset. Callers must take what they need from the frames first, because they are cleared
    // here.
    void cleanup() {
        std::shared_ptr<TamselApp::CaptureState> state = state_.lock();
        tk::Tk& tk = *app_.tk;
        if (state && state->layout_timer) {
            tk.after_cancel(*state->layout_timer);
            state->layout_timer.reset();
        }
        app_.overlay.reset();
        app_.capturing = false;
        // The windows go before the photos below, so no canvas is left showing an image that has
        // been freed.
        for (const std::string& window : app_.overlay_windows) tk.destroy(window);
        app_.overlay_windows.clear();
        if (state) {
            for (OverlayView& view : state->views) view.image.reset();
            state->views.clear();
            state->frames.clear();
        }
        if (app_.capture_state == state) app_.capture_state.reset();
        // Taken out and cleared first, so the application no longer holds a target when the
        // foreground is handed back.
        std::optional<snapwell::WindowHandle> target = app_.capture_target;
        app_.capture_target.reset();
        snapwell::restore_foreground(target);
    }

    // The main window comes back only if it was not already withdrawn when the capture began.
    void cancel() {
        if (state_.expired()) return;
        cleanup();
        if (!app_.quiet_capture) app_.open_window();
    }

    // The event's position in desktop pixels, whichever overlay received it.
    Point point(const TamselApp::CaptureState& state, const tk::Event& event) const {
        // During a drag the grabbing canvas reports positions relative to itself, even outside its
        // edges. With its left at 1920, an x of -20 becomes 1900, a point on the display to its
        // left.
        for (const OverlayView& view : state.views)
            if (view.canvas == event.widget)
                return {view.bounds.left + event.x, view.bounds.top + event.y};
        return {event.x_root, event.y_root};
    }

    // Every display shows the part of the selection that lies on it, in its own coordinates.
    void draw(const TamselApp::CaptureState& state, Point end) {
        // Needs start to be set. A drag from x 1900 to 2000 is drawn from -20 to 80 on a display
        // whose left is 1920, and the canvas clips what falls outside it.
        for (const OverlayView& view : state.views) {
            const int left = view.bounds.left, top = view.bounds.top;
            app_.tk->call({view.canvas, "coords", view.rectangle, state.start->first - left,
                           state.start->second - top, end.first - left, end.second - top});
        }
    }

    void down(const tk::Event& event) {
        std::shared_ptr<TamselApp::CaptureState> state = state_.lock();
        if (!state) return;
        state->start = point(*state, event);
        // Motion and release then come to this canvas wherever the pointer goes.
        app_.tk->grab_set(event.widget);
        // Start and end are the same point here, which also collapses the rectangle left by an
        // earlier press.
        draw(*state, *state->start);
    }

    void move(const tk::Event& event) {
        std::shared_ptr<TamselApp::CaptureState> state = state_.lock();
        if (!state || !state->start) return;
        draw(*state, point(*state, event));
    }

    void up(const tk::Event& event) {
        std::shared_ptr<TamselApp::CaptureState> state = state_.lock();
        if (!state || !state->start) return;
        const Point start = *state->start;
        const Point end = point(*state, event);
        // The display where the drag ended gets the card. This and the pixels below are worked out
        // before cleanup, which empties the frames.
        const PixelBox destination = snapwell::monitor_at(bounds_of(state->frames), end);
        std::optional<Image> image;
        try {
            image = snapwell::selected_pixels(state->frames, start, end);
            // An empty result joins the path of a ValueError thrown by selected_pixels, so both
            // end on the card with a text.
            if (!image)
                throw host::ValueError("Drag an area at least 24 × 24 pixels on a display.");
        } catch (const host::ValueError& error) {
            std::string text = error.what();
            cleanup();
            app_.show_card(destination);
            app_.card->complete(
                image_is_short(start, end) ? "Try a larger selection" : "Selection unavailable",
                text, false);
            return;
        }
        // The overlays are topmost and cover the displays, so they go before the card is shown.
        cleanup();
        app_.show_card(destination);
        app_.begin_scan(*image);
    }

    // Checks that the displays still match the frozen frames, then schedules itself again. A
    // change ends the capture, since the overlays and the drag's coordinates rest on the old
    // boxes.
    void watch_layout() {
        std::shared_ptr<TamselApp::CaptureState> state = state_.lock();
        if (!state) return;
        state->layout_timer.reset();
        if (!app_.overlay) return;
        std::vector<PixelBox> current;
        try {
            current = snapwell::display_boxes();
        } catch (const host::OSError&) {
            // A failed query leaves no boxes, which differs from the captured set and so ends the
            // capture like a real change.
            current.clear();
        } catch (const host::RuntimeError&) {
            current.clear();
        }
        // Compared as sets, so the same displays listed in another order do not count as a change.
        std::unordered_set<PixelBox> now(current.begin(), current.end());
        std::vector<PixelBox> framed = bounds_of(state->frames);
        std::unordered_set<PixelBox> then(framed.begin(), framed.end());
        if (now != then) {
            cleanup();
            app_.show_card(snapwell::pointer_display(*app_.tk));
            app_.card->complete("Your displays changed", "Start a new crop on the current desktop.",
                                false);
            return;
        }
        state->layout_timer =
            app_.tk->after(LAYOUT_WATCH_MS, [self = *this]() mutable { self.watch_layout(); });
    }

    // Called directly, when idle and on each visibility event, because the canvas may not be
    // viewable at the first attempt. Attempts that come too early return without effect, and
    // repeated ones are harmless.
    void activate() {
        std::shared_ptr<TamselApp::CaptureState> state = state_.lock();
        if (!state || app_.overlay != state->active_window) return;
        tk::Tk& tk = *app_.tk;
        if (!tk.exists(state->active_canvas) || tk.winfo_int("viewable", state->active_canvas) == 0)
            return;
        // Escape is bound on the window, so it arrives only while the keyboard focus is inside it.
        tk.focus_force(state->active_canvas);
        // Keyboard and pointer stay with the overlay until the drag's own grab takes over.
        if (desktop_platform().name.starts_with("linux") && !state->start)
            tk.grab_set_global(state->active_canvas);
    }

  private:
    TamselApp& app_;
    std::weak_ptr<TamselApp::CaptureState> state_;
};

}  // namespace

void TamselApp::capture() {
    if (busy || capturing || overlay) return;
    // Read before anything of the application is hidden, as hiding windows can move the foreground
    // elsewhere.
    capture_target = snapwell::foreground();
    hide_card();
    // Must be read before the withdraw below, after which the answer would always be yes.
    quiet_capture = tk->wm_state(".") == "withdrawn";
    const DesktopPlatform& platform = desktop_platform();
    // Asked before capturing is set, so this early return does not block a later attempt. The
    // permission call is reached on macOS only.
    if (platform.name == "darwin" && !platform.import_quillhook().screen_permission()) {
        show_card(snapwell::pointer_display(*tk));
        card->complete("Screen permission needed",
                       "Allow Norvane in System Settings → Privacy & Security → Screen Recording, "
                       "then reopen it.",
                       false);
        return;
    }
    // Set before the delay, so a second request in that interval is refused although no overlay
    // exists yet.
    capturing = true;
    // The screenshots are taken after the main window and the card have gone from the screen.
    tk->withdraw(".");
    tk->after(OVERLAY_DELAY_MS, [this] { show_capture_overlay(); });
}

void TamselApp::show_capture_overlay() {
    auto state = std::make_shared<CaptureState>();
    capture_state = state;
    CaptureHandlers handlers(*this, state);
    try {
        state->frames = snapwell::desktop_frames();
        const std::vector<PixelBox> boxes = bounds_of(state->frames);
        // The display under the pointer; its overlay becomes the active one, which receives the
        // keyboard focus.
        const PixelBox active = snapwell::monitor_at(boxes, tk->pointer_xy());

        for (const snapwell::DisplayFrame& frame : state->frames) {
            const PixelBox& bounds = frame.bounds;
            const std::string window = tk->unique_path(".", "capture");
            tk->call({"toplevel", window});
            // Recorded as soon as it exists, so cleanup destroys it even if a later step of the
            // set-up throws.
            overlay_windows.push_back(window);
            tk->withdraw(window);
            tk->wm_title(window, "Norvane | Select area");
            tk->overrideredirect(window, true);
            tk->topmost(window, true);

            OverlayView view{window + ".canvas", {}, bounds, nullptr};
            tk->call({"canvas", view.canvas, "-highlightthickness", 0, "-bd", 0, "-cursor",
                      "crosshair"});
            tk->call({"pack", view.canvas, "-fill", "both", "-expand", 1});

            // The shot is shown as it is unless its size differs from the display's box; the
            // pixels are copied out only long enough to fill the photo.
            const int width = bounds.width(), height = bounds.height();
            // Brings the picture to one image pixel per desktop pixel: a 2880 × 1800 shot of a
            // 1440 × 900 box is shown at half size. The frame keeps its own shot, from which the
            // selection is later read.
            Image picture =
                frame.shot.width() == width && frame.shot.height() == height
                    ? frame.shot
                    : imaging::resize(frame.shot, width, height, imaging::Filter::Bilinear);
            // The photo is given three or four bands; a picture with another count, such as one
            // grey band, is converted first.
            if (picture.bands() != 3 && picture.bands() != 4) picture = imaging::to_rgb(picture);
            {
                std::vector<std::uint8_t> rgb = imaging::pixels(picture);
                view.image = std::make_unique<tk::Photo>(*tk, rgb.data(), picture.width(),
                                                         picture.height(), picture.bands());
            }
            tk->call({view.canvas, "create", "image", 0, 0, "-image", view.image->name(), "-anchor",
                      "nw"});
            // Created after the image, so it lies above it; the returned id is what draw uses to
            // move it.
            view.rectangle = tk->call(
                {view.canvas, "create", "rectangle", 0, 0, 0, 0, "-outline", OUTLINE, "-width", 3});

            // Each binding holds its own copy of the handlers, and with it only a weak reference
            // to the state.
            tk->bind(view.canvas, "<ButtonPress-1>",
                     [handlers](const tk::Event& e) mutable { handlers.down(e); });
            tk->bind(view.canvas, "<B1-Motion>",
                     [handlers](const tk::Event& e) mutable { handlers.move(e); });
            tk->bind(view.canvas, "<ButtonRelease-1>",
                     [handlers](const tk::Event& e) mutable { handlers.up(e); });
            tk->bind(window, "<Escape>",
                     [handlers](const tk::Event&) mutable { handlers.cancel(); });
            // Moved last, as the calls above still use view; the photo's ownership passes along
            // with it.
            state->views.push_back(std::move(view));

            snapwell::position(*tk, window, bounds);
            tk->deiconify(window);
            snapwell::position(*tk, window, bounds);
            if (bounds == active) overlay = window;
        }

        tk->update_idletasks();
        // Thrown inside the try, so the overlays already made are removed and the text reaches the
        // card.
        if (!overlay) throw host::RuntimeError("No display is under the pointer.");
        state->active_window = *overlay;
        std::vector<std::string> children = tk->split_list(tk->winfo("children", *overlay));
        if (children.empty()) throw host::RuntimeError("The capture window has no canvas.");
        state->active_canvas = children.front();

        tk->bind(
            state->active_canvas, "<Visibility>",
            [handlers](const tk::Event&) mutable { handlers.activate(); }, true);
        tk->after_idle([handlers]() mutable { handlers.activate(); });
        handlers.activate();
        // The watch starts only once the set-up has succeeded; later rounds are scheduled by
        // watch_layout itself.
        state->layout_timer =
            tk->after(LAYOUT_WATCH_MS, [handlers]() mutable { handlers.watch_layout(); });
    } catch (const std::exception& error) {
        // Any failure of the set-up ends the capture with its text on the card.
        std::string text = error.what();
        // Removes whatever part of the set-up was done and clears capturing, so that a new capture
        // can be started.
        handlers.cleanup();
        show_card(snapwell::pointer_display(*tk));
        card->complete("Screen capture unavailable", text, false);
    }
}

}  // namespace app
