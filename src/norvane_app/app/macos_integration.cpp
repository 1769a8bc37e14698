// Loading quillhook: an ordinary module of the host, opened on first use.
#include "norvane_app/app/macos_integration.h"

#include "host/errors.h"
#include "host/module.h"

namespace app {

MacIntegration& import_quillhook() {
    host::Library library =
        host::load_module("quillhook", reinterpret_cast<const void*>(&import_quillhook));
    MacIntegration* integration = library.function<MacIntegration*()>("quillhook_integration")();
    if (!integration) throw host::ImportError("quillhook is not initialised");
    return *integration;
}

}  // namespace app
