/*
 * Turns C++ functions into Tcl commands under generated or given names, and builds timers and
 * event bindings on them. Tcl holds the CommandData of each command and gives it back to
 * forget_command when the command is deleted, so deleting by name is enough to free the function.
 * The book records which commands belong to which widget, timer or binding; when a widget is
 * destroyed, owner_event deletes the commands it owns. While the book is closing, these callbacks
 * leave its records alone.
 */
#include <algorithm>
#include <cstdlib>

#include "tk/internal.h"

namespace tk {

namespace {

// Created together with its command and freed only in forget_command.
struct CommandData {
    Tk* tk;
    // Shared so that a command deleted while it runs (a close button destroying its own
    // window) keeps its function alive until it returns.
    std::shared_ptr<Command> fn;
    std::string name;
    std::string owner;
};

int run_command(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    auto* command = static_cast<CommandData*>(data);
    // Function and Tk pointer are copied out first, because the call may delete this command and
    // the CommandData with it.
    std::shared_ptr<Command> fn = command->fn;
    Tk* tk = command->tk;
    std::vector<std::string> args;
    // objc counts the command's own name, which is not passed on.
    args.reserve(objc > 0 ? objc - 1 : 0);
    for (int i = 1; i < objc; ++i) args.emplace_back(Tcl_GetString(objv[i]));
    // A C++ exception must not unwind through Tcl's C frames, so it goes to the error handler and
    // Tcl is told that all went well.
    tk->run_guarded([&] { (*fn)(args); });
    return TCL_OK;
}

void forget_command(ClientData data) {
    auto* command = static_cast<CommandData*>(data);
    Tk::Book& book = TkAccess::book(*command->tk);
    if (!book.closing && !command->owner.empty()) {
        // When the widget itself is going, owner_event has already taken its list out of the book
        // and nothing is found here.
        auto it = book.owned.find(command->owner);
        if (it != book.owned.end()) std::erase(it->second, command->name);
    }
    delete command;
}

void owner_event(ClientData data, XEvent* event) {
    if (event->type != DestroyNotify) return;
    auto* watch = static_cast<OwnerWatch*>(data);
    Tk& tk = *watch->tk;
    Tk::Book& book = TkAccess::book(tk);
    if (book.closing) return;
    std::string path = watch->path;
    std::vector<std::string> names;
    if (auto it = book.owned.find(path); it != book.owned.end()) {
        // The names leave the book before any command is deleted; otherwise forget_command would
        // erase from the list that the last loop walks.
        names = std::move(it->second);
        book.owned.erase(it);
    }
    // Only the records are dropped here. The commands of these bindings are among the names, since
    // bind makes the widget their owner.
    for (auto it = book.bindings.begin(); it != book.bindings.end();) {
        if (it->first.first == path)
            it = book.bindings.erase(it);
        else
            ++it;
    }
    book.watches.erase(path);
    // The handler has to go before the watch it points to is freed.
    Tk_DeleteEventHandler(watch->window, StructureNotifyMask, owner_event, watch);
    delete watch;
    for (const std::string& name : names) Tcl_DeleteCommand(tk.interp(), name.c_str());
}

}  // namespace

void TkAccess::watch_owner(Tk& tk, const std::string& path) {
    Tk::Book& book = *tk.book_;
    // One watch serves all commands of a path.
    if (book.watches.count(path)) return;
    Tk_Window main = Tk_MainWindow(tk.interp());
    if (!main) tk.fail();
    Tk_Window window = Tk_NameToWindow(tk.interp(), path.c_str(), main);
    if (!window) tk.fail();
    // Tk announces a window's end only to windows that exist on the X side.
    Tk_MakeWindowExist(window);
    auto* watch = new OwnerWatch{&tk, path, window};
    Tk_CreateEventHandler(window, StructureNotifyMask, owner_event, watch);
    book.watches.emplace(path, watch);
}

std::string Tk::command(Command fn, const std::string& owner) {
    // This comes first so that an owner that does not exist throws before any command is made.
    if (!owner.empty()) TkAccess::watch_owner(*this, owner);
    std::string name = TkAccess::new_name(*this, "cb");
    auto* data = new CommandData{this, std::make_shared<Command>(std::move(fn)), name, owner};
    Tcl_CreateObjCommand(interp_, name.c_str(), run_command, data, forget_command);
    if (!owner.empty()) book_->owned[owner].push_back(name);
    return name;
}

std::string Tk::command(std::function<void()> fn, const std::string& owner) {
    return command(Command([fn = std::move(fn)](const std::vector<std::string>&) { fn(); }), owner);
}

void Tk::create_named_command(const std::string& name, Command fn) {
    // Without an owner the command lasts until it is deleted by name, replaced by another of that
    // name, or its interpreter goes.
    auto* data = new CommandData{this, std::make_shared<Command>(std::move(fn)), name, {}};
    Tcl_CreateObjCommand(interp_, name.c_str(), run_command, data, forget_command);
}

void Tk::delete_command(const std::string& name) {
    Tcl_DeleteCommand(interp_, name.c_str());
}

bool Tk::command_exists(const std::string& name) {
    Tcl_CmdInfo info;
    return Tcl_GetCommandInfo(interp_, name.c_str(), &info) != 0;
}

// --- timers ---

namespace {
// Schedules a one-shot command. The id and name are shared strings because the function needs
// both, yet the name is known only once the command exists and the id only once Tk has scheduled
// it.
std::string arm(Tk& tk, const Word& when, std::function<void()> fn) {
    auto id = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    *name =
        tk.command(Command([&tk, id, name, fn = std::move(fn)](const std::vector<std::string>&) {
            // The record goes before fn runs, so inside fn the timer no longer counts as pending,
            // and an exception from fn leaves nothing behind.
            TkAccess::book(tk).timers.erase(*id);
            // Deleting the running command is safe: its function stays alive until it returns.
            tk.delete_command(*name);
            fn();
        }));
    try {
        *id = tk.call({"after", when, *name});
    } catch (...) {
        // Nothing will ever run the command if scheduling failed.
        tk.delete_command(*name);
        throw;
    }
    // The timer cannot have fired yet, as that takes a turn of the event loop.
    TkAccess::book(tk).timers.emplace(*id, *name);
    return *id;
}
}  // namespace

std::string Tk::after(int ms, std::function<void()> fn) {
    return arm(*this, Word(std::max(ms, 0)), std::move(fn));
}

std::string Tk::after_idle(std::function<void()> fn) {
    return arm(*this, "idle", std::move(fn));
}

void Tk::after_cancel(const std::string& id) {
    auto it = book_->timers.find(id);
    // A timer that has run, was cancelled or never existed is ignored.
    if (it == book_->timers.end()) return;
    std::string name = it->second;
    book_->timers.erase(it);
    call({"after", "cancel", id});
    delete_command(name);
}

bool Tk::after_pending(const std::string& id) {
    return book_->timers.count(id) != 0;
}

// --- bindings ---

namespace {

// The event fields a binding passes, in this order, each as its own argument.
constexpr const char* BIND_FIELDS = " %W %x %y %X %Y %w %h %b %D %s %K %A %T";

int field_int(const std::string& text) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0' && !text.empty() ? static_cast<int>(value) : 0;
}

std::string field_text(const std::string& text) {
    return text == "??" ? std::string() : text;
}

}  // namespace

void Tk::bind(const std::string& tag, const std::string& sequence, EventHandler fn, bool add) {
    // Widget paths start with a dot. Other tags, such as class names, have no window to watch, so
    // their commands stay until unbound or replaced.
    bool widget = !tag.empty() && tag[0] == '.';
    std::string name = command(Command([fn = std::move(fn)](const std::vector<std::string>& a) {
                                   // The indexes below follow the order of BIND_FIELDS, which has
                                   // 13 fields; a change there has to be made here too.
                                   if (a.size() < 13) return;
                                   Event event;
                                   event.widget = a[0];
                                   event.x = field_int(a[1]);
                                   event.y = field_int(a[2]);
                                   event.x_root = field_int(a[3]);
                                   event.y_root = field_int(a[4]);
                                   event.width = field_int(a[5]);
                                   event.height = field_int(a[6]);
                                   event.button = field_int(a[7]);
                                   event.delta = field_int(a[8]);
                                   event.state = field_int(a[9]);
                                   event.keysym = field_text(a[10]);
                                   event.character = field_text(a[11]);
                                   event.type = field_text(a[12]);
                                   fn(event);
                               }),
                               widget ? tag : std::string());
    // The script holds only our generated command name and Tk's own % fields, which Tk
    // substitutes as properly quoted words.
    std::string script = (add ? "+" : "") + name + BIND_FIELDS;
    try {
        call({"bind", tag, sequence, script});
    } catch (...) {
        delete_command(name);
        throw;
    }
    // Older commands are deleted only after Tk has accepted the new script, so a failed bind
    // leaves the earlier binding working.
    auto& names = book_->bindings[{tag, sequence}];
    if (!add) {
        for (const std::string& old : names) delete_command(old);
        names.clear();
    }
    names.push_back(name);
}

void Tk::unbind(const std::string& tag, const std::string& sequence) {
    // Tk lets go of the script before its commands are deleted, so no event can call a missing
    // command.
    call({"bind", tag, sequence, ""});
    auto it = book_->bindings.find({tag, sequence});
    if (it == book_->bindings.end()) return;
    for (const std::string& old : it->second) delete_command(old);
    book_->bindings.erase(it);
}

}  // namespace tk
