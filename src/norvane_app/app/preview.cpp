// The preview: the shown image fitted into the canvas and centred, redrawn once per idle moment.
#include "norvane_app/app/platform.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

void TamselApp::schedule_preview() {
    if (preview_job) tk->after_cancel(*preview_job);
    preview_job = tk->after_idle([this] { draw_preview(); });
}

void TamselApp::draw_preview() {
    preview_job.reset();
    tk->call({preview, "delete", "all"});
    const int w = tk->winfo_int("width", preview);
    const int h = tk->winfo_int("height", preview);
    if (!preview_source || std::min(w, h) < 2) return;
    Image display = imaging::contain(*preview_source, w, h, imaging::Filter::Lanczos);
    const int left = (w - display.width()) / 2;
    const int top = (h - display.height()) / 2;
    preview_bounds = PreviewBounds{left, top, display.width(), display.height()};
    preview_drag.reset();
    std::vector<std::uint8_t> rgb = imaging::pixels(imaging::to_rgb(display));
    image_ref = std::make_unique<tk::Photo>(*tk, rgb.data(), display.width(), display.height(), 3);
    tk->call({preview, "create", "image", left, top, "-anchor", "nw", "-image", image_ref->name()});
    tk->call({preview, "configure", "-cursor", "crosshair"});
    // The fitting's buffers, in the image library's worker threads' heaps among others, are
    // freed by now; an instance that then sits idle does not keep them.
    release_free_memory();
}

}  // namespace app
