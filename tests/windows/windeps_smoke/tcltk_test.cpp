// tcl86.dll and tk86.dll with their script libraries in lib/ beside the executable.
#include <gtest/gtest.h>
#include <tcl.h>
#include <tk.h>

#include <filesystem>
#include <memory>
#include <string>

#include "windeps_smoke/smoke.h"

namespace fs = std::filesystem;

namespace {

struct InterpDeleter {
    void operator()(Tcl_Interp* interp) const { Tcl_DeleteInterp(interp); }
};
using Interp = std::unique_ptr<Tcl_Interp, InterpDeleter>;

std::string eval(Tcl_Interp* interp, const char* script) {
    if (Tcl_Eval(interp, script) != TCL_OK)
        return std::string("error: ") + Tcl_GetStringResult(interp);
    return Tcl_GetStringResult(interp);
}

// Once per process, before the first interpreter: Tcl finds its own DLL and encodings.
void find_executable() {
    static const bool found = (Tcl_FindExecutable(nullptr), true);
    (void)found;
}

// The distribution keeps the script libraries in lib/ beside the executable, where Tcl does
// not look by itself (it looks in the folder above): the host names the folder.
Interp initialised_interp() {
    find_executable();
    Interp interp(Tcl_CreateInterp());
    const std::string library = (smoke::here() / "lib" / "tcl8.6").generic_string();
    Tcl_SetVar(interp.get(), "tcl_library", library.c_str(), TCL_GLOBAL_ONLY);
    return interp;
}

TEST(TclTk, TclFindsItsScriptLibrary) {
    Interp interp = initialised_interp();
    ASSERT_EQ(Tcl_Init(interp.get()), TCL_OK) << Tcl_GetStringResult(interp.get());
    EXPECT_EQ(eval(interp.get(), "info patchlevel"), "8.6.13");
    // Commands that live in the script library, not in the DLL; clock needs the msgcat module
    // from lib/tcl8 as well.
    EXPECT_EQ(eval(interp.get(), "llength [info procs auto_load]"), "1");
    EXPECT_EQ(eval(interp.get(), "clock format 0 -format %Y -gmt 1"), "1970");
    // The DLL's own zlib (no zlib1.dll beside it).
    EXPECT_EQ(eval(interp.get(), "zlib decompress [zlib compress norvane]"), "norvane");
}

TEST(TclTk, TclWithoutItsLibraryFailsToInitialise) {
    find_executable();
    Interp interp(Tcl_CreateInterp());
    Tcl_SetVar(interp.get(), "tcl_library",
               (smoke::here() / "no-such-folder").generic_string().c_str(), TCL_GLOBAL_ONLY);
    // The folder above the test folder must not hold a library either, for this to fail.
    if (fs::exists(smoke::here().parent_path() / "lib" / "tcl8.6" / "init.tcl"))
        GTEST_SKIP() << "a Tcl library lies in the folder above";
    EXPECT_EQ(Tcl_Init(interp.get()), TCL_ERROR);
    EXPECT_NE(std::string(Tcl_GetStringResult(interp.get())).find("init.tcl"), std::string::npos);
}

TEST(TclTk, TkStartsAWindowsWindow) {
    Interp interp = initialised_interp();
    ASSERT_EQ(Tcl_Init(interp.get()), TCL_OK) << Tcl_GetStringResult(interp.get());
    ASSERT_EQ(Tk_Init(interp.get()), TCL_OK) << Tcl_GetStringResult(interp.get());
    EXPECT_EQ(eval(interp.get(), "tk windowingsystem"), "win32");
    EXPECT_EQ(eval(interp.get(), "ttk::label .l -text Norvane; pack .l; update; winfo exists .l"),
              "1");
    EXPECT_EQ(eval(interp.get(), "destroy ."), "");
}

}  // namespace
