// Opening image files: the "Open image" dialog, the sample, and files handed in from outside.
#include "glimcard/glimcard.h"
#include "norvane_app/app/head_start.h"
#include "norvane_app/app/tamsel_app.h"
#include "snapwell/snapwell.h"

namespace app {

void TamselApp::open_file() {
    if (busy) return;
    std::string path = tk->get_open_file(
        {"-title", "Choose an image for local analysis", "-parent", ".", "-filetypes",
         tk::Word::list({tk::Word::list({"Image files", "*.png *.jpg *.jpeg *.bmp *.webp"}),
                         tk::Word::list({"All files", "*.*"})})});
    if (!path.empty()) scan_file(path);
}

void TamselApp::scan_file(const std::filesystem::path& path) {
    if (busy || capturing) return;
    try {
        // Only the header is read here (its stored size refuses a huge file at the cost of a
        // few kilobytes); the decode below streams the file once, top to bottom, into the one
        // RGB copy the scan works on, and nothing reads the file again.
        imaging::Size stored_size = imaging::stored_size(path);
        if (std::int64_t(stored_size.width) * stored_size.height > engine::MAX_PIXELS)
            throw host::ValueError("Choose an image under 35 megapixels.");
        Image stored = Image::open(path, imaging::Access::Sequential);
        if (external_file) show_card(snapwell::pointer_display(*tk));
        // A large file keeps this thread for a moment: the window where the file dialog was,
        // and the card just shown, are drawn first.
        tk->repaint();
        std::optional<Image> decoded;
        if (head_start_) decoded = head_start_->take_decoded(path);
        begin_scan(decoded ? *decoded : imaging::upright_rgb(stored));
    } catch (const std::exception& error) {
        // Every failure of opening ends here, whatever its kind: the user sees its text.
        std::string text = error.what();
        if (external_file) {
            show_card(snapwell::pointer_display(*tk));
            card->complete("Cannot open this image", text, false);
        } else {
            tk->message_box({"-icon", "error", "-title", "Cannot open image", "-message", text,
                             "-parent", "."});
        }
    }
}

}  // namespace app
