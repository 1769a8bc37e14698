#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/export.h"

struct Tcl_Interp;

// A thin layer over Tk 8.6's C API. Every Tk command goes through an argument vector, one Tcl
// word per element, so no outside text (paths, recognised text, error texts) is ever parsed as
// Tcl script. Everything here except Poster::post runs on the GUI thread, the thread that made
// the Tk object. A Tcl error becomes host::TkError with Tk's own message.
namespace tk {

// One word of a Tk command: a text, a number, or a list of words (e.g. -pady {2 0}).
class NV_EXPORT Word {
  public:
    Word(const char* text) : text_(text ? text : "") {}
    Word(std::string text) : text_(std::move(text)) {}
    Word(std::string_view text) : text_(text) {}
    Word(int value) : text_(std::to_string(value)) {}
    Word(long value) : text_(std::to_string(value)) {}
    Word(long long value) : text_(std::to_string(value)) {}
    Word(unsigned value) : text_(std::to_string(value)) {}
    Word(unsigned long value) : text_(std::to_string(value)) {}
    Word(double value);  // shortest form that reads back as the same double
    Word(bool value) : text_(value ? "1" : "0") {}
    // A Tcl list of the given words, passed as one word.
    static Word list(std::vector<Word> items);

    bool is_list() const { return is_list_; }
    const std::string& text() const { return text_; }
    const std::vector<Word>& items() const { return items_; }

  private:
    Word() = default;
    std::string text_;
    std::vector<Word> items_;
    bool is_list_ = false;
};

using Argv = std::vector<Word>;

// The fields of a Tk event as a binding receives them. Fields that do not apply to the event's
// kind are 0 or empty.
struct Event {
    std::string widget;          // %W, path of the window the event is for
    int x = 0, y = 0;            // %x %y, relative to that window
    int x_root = 0, y_root = 0;  // %X %Y, desktop pixels
    int width = 0, height = 0;   // %w %h (Configure, Expose)
    int button = 0;              // %b
    int delta = 0;               // %D (MouseWheel)
    int state = 0;               // %s, modifier mask
    std::string keysym;          // %K
    std::string character;       // %A
    std::string type;            // %T, numeric event type as text
};

using Command = std::function<void(const std::vector<std::string>& args)>;
using EventHandler = std::function<void(const Event&)>;

struct Shared;

// A handle that hands work to the GUI thread from any thread. Copyable; it outlives the Tk
// object safely.
class NV_EXPORT Poster {
  public:
    // Queues fn to run on the GUI thread inside its event loop; work posted runs in posting
    // order. RuntimeError "the Tk interpreter is gone" once the Tk object has been destroyed.
    void post(std::function<void()> fn) const;
    // Whether the interpreter still exists (a later post may still fail).
    bool alive() const;

  private:
    friend class Tk;
    explicit Poster(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

class NV_EXPORT Tk {
  public:
    // Creates a Tcl interpreter with Tk on the calling thread, which becomes the GUI thread; the
    // root window "." exists when this returns (Tk maps it when idle unless it is withdrawn).
    // TkError when Tcl's or Tk's library scripts cannot be found or no display can be opened.
    explicit Tk(const std::string& app_name = "norvane");
    // Destroys the root window if it still exists and deletes the interpreter; posts queued
    // and not yet run are dropped, later posts fail.
    ~Tk();
    Tk(const Tk&) = delete;
    Tk& operator=(const Tk&) = delete;

    // Runs one Tk command, argv[0] being its name; returns its result. TkError on failure.
    std::string call(const Argv& argv);
    std::vector<std::string> call_list(const Argv& argv);  // result read as a Tcl list
    int call_int(const Argv& argv);
    double call_double(const Argv& argv);
    bool call_bool(const Argv& argv);

    // Conversions of Tk results; TkError when the text is no such value.
    int to_int(const std::string& text);
    double to_double(const std::string& text);
    bool to_bool(const std::string& text);
    std::vector<std::string> split_list(const std::string& text);

    // A fresh widget path under parent ("." or a path), e.g. unique_path(".", "card") -> ".card3".
    std::string unique_path(const std::string& parent, std::string_view stem);

    // --- commands and callbacks ---
    // Registers fn as a Tcl command under a generated unique name and returns that name (to pass
    // as -command and the like). The command receives its Tcl arguments as strings. With an
    // owner widget path, it is deleted when that widget is destroyed; otherwise it lives until
    // delete_command or the interpreter's end. A C++ exception thrown by fn goes to the
    // callback error handler, never through Tcl.
    std::string command(Command fn, const std::string& owner = {});
    std::string command(std::function<void()> fn, const std::string& owner = {});
    // Creates a command under a fixed name (e.g. for a name Tk itself calls); replaces any
    // command of that name.
    void create_named_command(const std::string& name, Command fn);
    void delete_command(const std::string& name);
    bool command_exists(const std::string& name);

    // Called with every exception that escapes a callback (commands, bindings, timers, posts);
    // the default writes "Exception in Tk callback: <text>" to standard error and goes on.
    void set_callback_error_handler(std::function<void(std::exception_ptr)> handler);

    // --- timers ---
    // Runs fn once after ms milliseconds / when the loop is next idle; returns Tk's timer id.
    // The callback's command is deleted when the timer fires or is cancelled.
    std::string after(int ms, std::function<void()> fn);
    std::string after_idle(std::function<void()> fn);
    // Cancels a pending timer; a fired, cancelled or unknown id is ignored.
    void after_cancel(const std::string& id);
    // Whether the timer is still pending.
    bool after_pending(const std::string& id);

    // --- bindings ---
    // Binds sequence (e.g. "<Escape>", "<ButtonPress-1>") on tag (a widget path, a class or
    // "all"). Each event field reaches fn as a separate argument, never through script text.
    // Without add, replaces the tag's earlier binding of that sequence (its command is deleted).
    // For a widget path the command is deleted with the widget.
    void bind(const std::string& tag, const std::string& sequence, EventHandler fn,
              bool add = false);
    void unbind(const std::string& tag, const std::string& sequence);

    // --- windows ---
    bool exists(const std::string& path);   // winfo exists
    void destroy(const std::string& path);  // no-op when it no longer exists
    std::string winfo(const std::string& what, const std::string& path);
    int winfo_int(const std::string& what, const std::string& path);
    std::pair<int, int> pointer_xy();  // winfo pointerxy of the root, desktop pixels
    void withdraw(const std::string& path);
    void deiconify(const std::string& path);
    void lift(const std::string& path);
    std::string wm_state(const std::string& path);
    void wm_title(const std::string& path, const std::string& title);
    void overrideredirect(const std::string& path, bool on);
    void topmost(const std::string& path, bool on);
    void geometry(const std::string& path, int width, int height, int x, int y);
    std::string geometry(const std::string& path);
    void update_idletasks();
    void update();  // processes every pending event, including idle work
    // Draws what is waiting to be drawn (windows exposed or resized, e.g. where a dialog just
    // closed, and the idle redisplays), and nothing else: input events and timers wait, so no
    // command can run meanwhile. For the GUI thread just before it works for a while.
    void repaint();
    void focus(const std::string& path);
    void focus_force(const std::string& path);
    std::string focus_current();  // path with the focus in this application, or empty
    void grab_set(const std::string& path);
    void grab_set_global(const std::string& path);  // pointer and keyboard of the whole desktop
    void grab_release(const std::string& path);
    // The X display (a Display*) and the X window id of a mapped-or-not widget; TkError when
    // the path names no window.
    void* x_display();
    unsigned long x_window_id(const std::string& path);
    // The X window of the toplevel's frame as the window manager sees it (wm frame).
    unsigned long x_frame_id(const std::string& path);

    // --- dialogs (modal; options as words, e.g. {"-title", title, "-parent", "."}) ---
    // Path chosen or empty when cancelled.
    std::string get_open_file(const Argv& options);
    // The name of the button pressed ("ok", "yes", ...).
    std::string message_box(const Argv& options);

    // --- main loop and posting ---
    // Runs the event loop until the root window is destroyed.
    void main_loop();
    bool root_alive();
    // Handles one event (waiting when block is true); false when there was none.
    bool do_one_event(bool block);
    Poster poster() const { return Poster(shared_); }
    void post(std::function<void()> fn) const { poster().post(std::move(fn)); }

    // The raw interpreter, for the platform layers (screen geometry) that need Tk's C API.
    Tcl_Interp* interp() const { return interp_; }

    // Internal: runs a callback with exception capture (used by the layer's own files).
    void run_guarded(const std::function<void()>& fn);
    struct Book;  // internal: the commands, timers and bindings the layer owns

  private:
    friend struct TkAccess;
    Tcl_Interp* interp_ = nullptr;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Book> book_;
    std::function<void(std::exception_ptr)> error_handler_;
    unsigned long next_id_ = 0;
    [[noreturn]] void fail();
};

// A Tcl global variable with a generated name, unset when this object goes (which must be
// before its Tk object). Widgets take its name as -textvariable / -variable.
class NV_EXPORT StringVar {
  public:
    explicit StringVar(Tk& tk, std::string_view value = {});
    ~StringVar();
    StringVar(const StringVar&) = delete;
    StringVar& operator=(const StringVar&) = delete;
    const std::string& name() const { return name_; }
    std::string get() const;
    void set(std::string_view value);
    // fn runs after every write (by Tk or by set) until this object goes.
    void on_write(std::function<void()> fn);

  private:
    Tk& tk_;
    std::string name_;
    std::function<void()> on_write_;
    bool traced_ = false;
    friend struct VarAccess;
    friend class BoolVar;
};

class NV_EXPORT BoolVar {
  public:
    explicit BoolVar(Tk& tk, bool value = false);
    const std::string& name() const { return var_.name(); }
    bool get() const;  // a text Tcl does not read as a boolean counts as false
    void set(bool value);
    void on_write(std::function<void()> fn) { var_.on_write(std::move(fn)); }

  private:
    StringVar var_;
};

// A Tk photo image made from 8-bit pixels; deleted when this object goes (which must be before
// its Tk object). Use name() as the -image of a label or canvas item.
class NV_EXPORT Photo {
  public:
    // bands is 3 (RGB) or 4 (RGBA), rows packed; ValueError on other bands or a short buffer.
    Photo(Tk& tk, const std::uint8_t* pixels, int width, int height, int bands);
    ~Photo();
    Photo(const Photo&) = delete;
    Photo& operator=(const Photo&) = delete;
    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The photo's pixels as RGBA, rows packed, read back from Tk.
    std::vector<std::uint8_t> rgba() const;

  private:
    Tk& tk_;
    std::string name_;
    int width_, height_;
};

}  // namespace tk
