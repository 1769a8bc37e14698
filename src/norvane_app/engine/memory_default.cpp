#include "norvane_app/engine/internal.h"

namespace engine {

// Other C libraries return large blocks to the system on their own.
void keep_scan_memory_bounded() {}

}  // namespace engine
