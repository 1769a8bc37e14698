// Screen-region capture is not part of this build yet. Until it is, "Crop screen" and --crop
// bring the window forward with a status text instead of leaving a run without any window.
#include "norvane_app/app/tamsel_app.h"

namespace app {

void TamselApp::capture() {
    if (busy || capturing || overlay) return;
    open_window();
    status_var->set("Screen capture is not available in this build. Use Open image.");
}

}  // namespace app
