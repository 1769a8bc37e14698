#include "glimcard/window_style.h"
#include "tk/tk.h"

namespace glimcard {

void apply_passive_style(tk::Tk& tk, const std::string& window) {
    // A help-style window that never activates; older Tk builds lack the command.
    try {
        tk.call({"::tk::unsupported::MacWindowStyle", "style", window, "help", "noActivates"});
    } catch (const host::TkError&) {
    }
}

}  // namespace glimcard
