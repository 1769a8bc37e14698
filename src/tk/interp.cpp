/*
 * Sets up and tears down the Tcl interpreter with Tk in it, and carries calls and values between
 * C++ and Tcl. A call turns its words into Tcl objects, evaluates them and returns the result as
 * text, which the typed variants then convert through Tcl's own parsers; failures on this path end
 * in fail(), which throws the interpreter's message. Callbacks go the other way through
 * run_guarded, which hands their exceptions to a replaceable handler. The book's root_gone flag,
 * set when the main window is destroyed, ends the main loop.
 */
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "tk/internal.h"

namespace tk {

Word::Word(double value) {
    char buffer[32];
    // Writes the shortest text that reads back as the same double, whatever the locale: 0.1
    // becomes "0.1".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    text_.assign(buffer, ec == std::errc() ? end : buffer);
}

Word Word::list(std::vector<Word> items) {
    Word word;
    word.items_ = std::move(items);
    word.is_list_ = true;
    return word;
}

// The new object has no reference yet; the caller takes one, or the list it is appended to does.
Tcl_Obj* to_obj(const Word& word) {
    if (!word.is_list())
        return Tcl_NewStringObj(word.text().data(), static_cast<int>(word.text().size()));
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const Word& item : word.items()) Tcl_ListObjAppendElement(nullptr, list, to_obj(item));
    return list;
}

namespace {

std::once_flag tcl_process_setup;

// Tcl and Tk find their library scripts through compiled-in paths and $TCL_LIBRARY /
// $TK_LIBRARY; where this system's candidates come first (a bundled copy), they are tried before
// that search, otherwise after it fails.
template <typename Init>
bool init_with_fallback(Tcl_Interp* interp, Init init, const char* variable,
                        const std::vector<std::string>& dirs, bool dirs_first, const char* marker) {
    if (!dirs_first && init(interp) == TCL_OK) return true;
    for (const std::string& dir : dirs) {
        std::error_code ec;
        // Directories without the marker file are skipped, and the error code keeps an unreadable
        // one from throwing.
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(dir) / marker, ec)) continue;
        Tcl_SetVar(interp, variable, dir.c_str(), TCL_GLOBAL_ONLY);
        if (init(interp) == TCL_OK) return true;
    }
    if (dirs_first) {
        // Otherwise the last directory tried would still steer Tcl's or Tk's own search.
        Tcl_UnsetVar(interp, variable, TCL_GLOBAL_ONLY);
        return init(interp) == TCL_OK;
    }
    return false;
}

void root_destroyed(ClientData data, XEvent* event) {
    if (event->type == DestroyNotify) static_cast<Tk::Book*>(data)->root_gone = true;
}

}  // namespace

void drop_posts_of(Shared* shared);  // post.cpp

Tk::Tk(const std::string& app_name)
    : shared_(std::make_shared<Shared>()), book_(std::make_unique<Book>()) {
    // This setup belongs to the process, not to one interpreter, so a second Tk must not repeat
    // it.
    std::call_once(tcl_process_setup, [] { Tcl_FindExecutable(nullptr); });
    error_handler_ = [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Exception in Tk callback: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Exception in Tk callback\n");
        }
    };
    interp_ = Tcl_CreateInterp();
    // Keeps the interpreter's memory valid until the matching Tcl_Release, even after it has been
    // deleted.
    Tcl_Preserve(interp_);
    // Tk takes the application's name and class from argv0.
    Tcl_SetVar(interp_, "argv0", app_name.c_str(), TCL_GLOBAL_ONLY);
    const ScriptLibraryDirs dirs = script_library_dirs();
    // Tcl has to be ready before Tk_Init runs, and the || stops at the first failure, so the
    // result holds that step's message.
    if (!init_with_fallback(interp_, Tcl_Init, "tcl_library", dirs.tcl, dirs.before_own_search,
                            "init.tcl") ||
        !init_with_fallback(interp_, Tk_Init, "tk_library", dirs.tk, dirs.before_own_search,
                            "tk.tcl")) {
        // The message is copied before the interpreter goes. The destructor does not run when a
        // constructor throws, so the cleanup is done here.
        std::string message = Tcl_GetStringResult(interp_);
        Tcl_DeleteInterp(interp_);
        Tcl_Release(interp_);
        interp_ = nullptr;
        throw host::TkError(message);
    }
    Tk_CreateEventHandler(Tk_MainWindow(interp_), StructureNotifyMask, root_destroyed, book_.get());
    // Tcl creates a thread's event queue lock on first use; taking it here, before any other
    // thread can post, keeps that lazy creation off the posting threads.
    drop_posts_of(shared_.get());
    // The shared state is filled in last, so other threads see alive only once the interpreter is
    // ready.
    std::lock_guard lock(shared_->mutex);
    shared_->alive = true;
    shared_->thread = Tcl_GetCurrentThread();
    shared_->tk = this;
}

Tk::~Tk() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->alive = false;
    }
    drop_posts_of(shared_.get());
    if (!interp_) return;
    // Must be set before the windows go: destroying them fires owner_event, which then leaves the
    // book and its watches alone.
    book_->closing = true;
    if (!book_->root_gone) {
        Tk_Window main = Tk_MainWindow(interp_);
        if (main) Tk_DestroyWindow(main);
    }
    // The watches of widgets that lived until now are still here, because owner_event returned
    // early for them.
    for (auto& [path, watch] : book_->watches) delete watch;
    book_->watches.clear();
    // This deletes the remaining commands and so runs forget_command, which still reads the book;
    // members are destroyed only after this body.
    Tcl_DeleteInterp(interp_);
    Tcl_Release(interp_);
}

// Reads the interpreter's current result, so it has to be called before another Tcl call replaces
// it.
void Tk::fail() {
    throw host::TkError(Tcl_GetStringResult(interp_));
}

std::string Tk::call(const Argv& argv) {
    std::vector<Tcl_Obj*> objs;
    objs.reserve(argv.size());
    for (const Word& word : argv) {
        Tcl_Obj* obj = to_obj(word);
        // Our own reference keeps each object alive through the evaluation, whatever the command
        // does with it.
        Tcl_IncrRefCount(obj);
        objs.push_back(obj);
    }
    // The words go in as separate objects and are not parsed again, so spaces, brackets or dollar
    // signs in a text need no quoting.
    int code = Tcl_EvalObjv(interp_, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
    // Released before the result code is checked, so a throw from fail() leaks nothing.
    for (Tcl_Obj* obj : objs) Tcl_DecrRefCount(obj);
    if (code != TCL_OK) fail();
    return Tcl_GetStringResult(interp_);
}

std::vector<std::string> Tk::call_list(const Argv& argv) {
    return split_list(call(argv));
}
int Tk::call_int(const Argv& argv) {
    return to_int(call(argv));
}
double Tk::call_double(const Argv& argv) {
    return to_double(call(argv));
}
bool Tk::call_bool(const Argv& argv) {
    return to_bool(call(argv));
}

namespace {
// Holds a reference for one conversion and drops it also when fail() throws.
struct TempObj {
    Tcl_Obj* obj;
    explicit TempObj(const std::string& text)
        : obj(Tcl_NewStringObj(text.data(), static_cast<int>(text.size()))) {
        Tcl_IncrRefCount(obj);
    }
    ~TempObj() { Tcl_DecrRefCount(obj); }
};
}  // namespace

// Tcl's rules for integers apply: "0x10" gives 16, and text that is not an integer throws.
int Tk::to_int(const std::string& text) {
    TempObj obj(text);
    int value = 0;
    if (Tcl_GetIntFromObj(interp_, obj.obj, &value) != TCL_OK) fail();
    return value;
}

double Tk::to_double(const std::string& text) {
    TempObj obj(text);
    double value = 0;
    if (Tcl_GetDoubleFromObj(interp_, obj.obj, &value) != TCL_OK) fail();
    return value;
}

// Besides numbers, Tcl takes words such as yes, no, on and off.
bool Tk::to_bool(const std::string& text) {
    TempObj obj(text);
    int value = 0;
    if (Tcl_GetBooleanFromObj(interp_, obj.obj, &value) != TCL_OK) fail();
    return value != 0;
}

std::vector<std::string> Tk::split_list(const std::string& text) {
    TempObj obj(text);
    int count = 0;
    Tcl_Obj** items = nullptr;
    // The elements belong to the list object, so they are copied out while obj still holds it. The
    // text a {b c} gives two elements, "a" and "b c".
    if (Tcl_ListObjGetElements(interp_, obj.obj, &count, &items) != TCL_OK) fail();
    std::vector<std::string> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out.emplace_back(Tcl_GetString(items[i]));
    return out;
}

std::string Tk::unique_path(const std::string& parent, std::string_view stem) {
    // The root's path already ends in the separating dot: "." stays ".", while ".a" becomes ".a.".
    std::string base = parent == "." ? "." : parent + ".";
    for (;;) {
        // The counter is shared with the generated command names, so numbers may skip; a path
        // already in use just moves on to the next.
        std::string path = base + std::string(stem) + std::to_string(++next_id_);
        if (!exists(path)) return path;
    }
}

void Tk::set_callback_error_handler(std::function<void(std::exception_ptr)> handler) {
    error_handler_ = std::move(handler);
}

void Tk::run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        // With an empty handler the exception is dropped.
        if (error_handler_) error_handler_(std::current_exception());
    }
}

void Tk::main_loop() {
    while (root_alive()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

bool Tk::root_alive() {
    return !book_->root_gone;
}

bool Tk::do_one_event(bool block) {
    // Without block it returns false at once when no event is ready.
    return Tcl_DoOneEvent(block ? TCL_ALL_EVENTS : TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0;
}

}  // namespace tk
