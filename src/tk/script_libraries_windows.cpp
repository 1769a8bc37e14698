#include "host/paths.h"
#include "host/windows_error.h"
#include "tk/internal.h"

namespace tk {

// The distribution carries its own script libraries in lib/ beside the executable; Tcl's own
// search looks one folder up from its DLL and would miss them.
ScriptLibraryDirs script_library_dirs() {
    const std::filesystem::path lib = host::executable_path().parent_path() / "lib";
    return {
        .tcl = {host::utf8((lib / "tcl8.6").wstring())},
        .tk = {host::utf8((lib / "tk8.6").wstring())},
        .before_own_search = true,
    };
}

}  // namespace tk
