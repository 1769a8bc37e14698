#include "norvane_app/app/module_init.h"

#include "glimcard/glimcard.h"
#include "host/module.h"
#include "paperwit/paperwit.h"

namespace app {

void initialise_application() {
    // A process that already loaded the reader (a test, a tool) keeps its initialisation.
    if (!host::module_initialised("paperwit"))
        host::initialise_module("paperwit", &paperwit_module_init);
    if (!host::module_initialised("glimcard"))
        host::initialise_module("glimcard", &glimcard_module_init);
}

}  // namespace app
