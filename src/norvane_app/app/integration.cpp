// The window's command for the Explorer right-click entries.
#include "host/host_info.h"
#include "norvane_app/app/platform.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

void TamselApp::set_explorer(bool enabled) {
    try {
        // Entries change one by one with no rollback: if the third fails, the first two stay
        // changed and the shell is not notified.
        set_explorer_entries(enabled, host::host_info().executable);
    } catch (const host::OSError& error) {
        tk->message_box({"-icon", "error", "-title", "Explorer setup incomplete", "-message",
                         error.what(), "-parent", "."});
        // Skips the status text below, which would otherwise report success after the error box.
        return;
    }
    status_var->set(enabled ? "Enabled. In Explorer use Scan with Norvane. On the desktop use "
                              "Crop screen with Norvane."
                            : "Norvane right-click entries removed.");
}

}  // namespace app
