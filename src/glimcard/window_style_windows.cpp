#include "glimcard/window_style.h"
#include "tk/tk.h"

namespace glimcard {

void apply_passive_style(tk::Tk& tk, const std::string& window) {
    // A tool window stays out of the task bar and the Alt+Tab list; Tk keeps the attribute
    // for every frame it makes for the card. That the card is never activated is set on the
    // frame itself when the card is placed (snapwell's position with passive).
    tk.call({"wm", "attributes", window, "-toolwindow", true});
}

}  // namespace glimcard
