#include "host/export.h"
#include "host/paths.h"
#include "norvane_app/app/module_init.h"
#include "norvane_app/engine/internal.h"

// The core module's initialisation entry, run once by the host when it loads the module.
extern "C" NV_EXPORT void norvane_app_module_init() {
    // The model files lie in "models" beside this library's own file, wherever it is linked from.
    engine::set_bundled_models(
        host::library_directory(reinterpret_cast<const void*>(&norvane_app_module_init)) / "models");
    engine::keep_scan_memory_bounded();
    app::initialise_application();
}
