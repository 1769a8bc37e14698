#pragma once

#include <tcl.h>
#include <tk.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tk/tk.h"

// Shared between the Tk layer's own files; nothing outside src/tk includes this.
namespace tk {

// What other threads may touch: whether the interpreter exists, and the GUI thread to wake.
struct Shared {
    std::mutex mutex;
    bool alive = false;
    Tcl_ThreadId thread{};
    Tk* tk = nullptr;
};

struct Tk::Book {
    bool closing = false;
    bool root_gone = false;
    // Commands whose lifetime follows a widget, by the widget's path.
    std::unordered_map<std::string, std::vector<std::string>> owned;
    std::unordered_map<std::string, struct OwnerWatch*> watches;
    // Pending timers: Tk's id -> the command that runs them.
    std::unordered_map<std::string, std::string> timers;
    // Commands of bindings, by (tag, sequence).
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> bindings;
};

struct OwnerWatch {
    Tk* tk;
    std::string path;
    Tk_Window window;
};

struct TkAccess {
    static Tk::Book& book(Tk& tk) { return *tk.book_; }
    static void watch_owner(Tk& tk, const std::string& path);
    static std::string new_name(Tk& tk, std::string_view stem) {
        return "::nv_" + std::string(stem) + std::to_string(++tk.next_id_);
    }
    [[noreturn]] static void fail(Tk& tk) { tk.fail(); }
};

Tcl_Obj* to_obj(const Word& word);

// Where this system's Tcl and Tk script libraries may lie (script_libraries_*.cpp). A bundled
// copy is tried before Tcl's own search, so that a Tcl installed elsewhere on the machine is
// never mixed with ours; the system's usual places are tried after it, for a Tcl whose
// compiled-in paths miss its scripts.
struct ScriptLibraryDirs {
    std::vector<std::string> tcl;
    std::vector<std::string> tk;
    bool before_own_search = false;
};
ScriptLibraryDirs script_library_dirs();

}  // namespace tk
