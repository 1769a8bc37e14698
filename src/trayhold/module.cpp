/*
 * Fills one table of constants and function pointers and hands it out through a C entry point.
 * trayhold_module_init has to run first; until it has, trayhold_api returns null.
 */
#include "trayhold/internal.h"
#include "trayhold/session.h"

namespace trayhold {

const char* const VERSION = "0.9.4";
const char* const DOWNLOAD_PAGE = "https://" NORVANE_RELEASE_HOST "/norvane/download/";

std::unique_ptr<Session> make_session(const std::string& command) {
    return open_session(command);
}

namespace {

Api table{};
bool initialised = false;

}  // namespace
}  // namespace trayhold

extern "C" void trayhold_module_init() {
    using namespace trayhold;
    // Comes before the table is published because release_version dereferences the state allocated
    // here. A repeated init keeps the existing state.
    prepare_release_check();
    // Bound in the module's documented order.
    Api api{};
    api.version = VERSION;
    api.download_page = DOWNLOAD_PAGE;
    api.config_dir = &config_dir;
    api.release_version = &release_version;
    api.make_updates = &make_updates;
    api.newer = &newer;
    api.make_session = &make_session;
    api.make_desktop_tray = &make_desktop_tray;
    api.x11_has_tray = &x11_has_tray;
    api.make_linux_hotkey = &make_linux_hotkey;
    table = api;
    initialised = true;
}

extern "C" const trayhold::Api* trayhold_api() {
    return trayhold::initialised ? &trayhold::table : nullptr;
}
