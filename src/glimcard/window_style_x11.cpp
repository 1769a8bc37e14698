#include "glimcard/window_style.h"

namespace glimcard {

void apply_passive_style(tk::Tk&, const std::string&) {
    // Override-redirect already keeps the window manager from activating the card.
}

}  // namespace glimcard
