#pragma once

// The review application's part of the core module's load: the modules it uses are initialised
// here, once, in the order the application needs them.
namespace app {

void initialise_application();

}  // namespace app
