#pragma once

#include "trayhold/trayhold.h"

// The desktop services module as the review application reaches it: loaded beside the core
// module on first use; ImportError when it cannot be.
namespace app {

const trayhold::Api& desktop_services();

}  // namespace app
