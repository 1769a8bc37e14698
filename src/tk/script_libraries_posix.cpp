#include "tk/internal.h"

namespace tk {

// A relocated or oddly packaged installation misses its scripts: the places Debian and
// upstream builds put them.
ScriptLibraryDirs script_library_dirs() {
    return {
        .tcl = {"/usr/share/tcltk/tcl8.6", "/usr/share/tcl8.6", "/usr/lib/tcl8.6",
                "/usr/local/lib/tcl8.6"},
        .tk = {"/usr/share/tcltk/tk8.6", "/usr/share/tk8.6", "/usr/lib/tk8.6",
               "/usr/local/lib/tk8.6"},
        .before_own_search = false,
    };
}

}  // namespace tk
