/*
 * Drives the C++ wrapper around Tcl/Tk against a real display and compares what it reports with
 * what Tk itself answers. Most tests get a fresh interpreter from the fixture, create widgets
 * through call, trigger them by invoke, generated events or timers, and then inspect both the C++
 * side and Tcl's own state. A recurring rule is that arguments travel as separate words and are
 * never read as script. Another is that Tcl commands, variables and images made for C++ objects
 * disappear with their owner.
 */
#include "tk/tk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so widgets, commands and timers from one
// test cannot leak into the next.
class TkTest : public ::testing::Test {
  protected:
    std::unique_ptr<tk::Tk> tk = std::make_unique<tk::Tk>();
};

// Each text has characters Tcl treats specially or is empty. Were it pasted into a script,
// "[exit]" would run as a command and the lone brace would break parsing.
TEST_F(TkTest, HostileTextReachesWidgetsUnchanged) {
    const std::vector<std::string> texts = {"[exit] $x {",   "}",          "\\",    "a\nb;c",
                                            "{*}[list a b]", "\"quoted\"", "%W %x", ""};
    for (const std::string& text : texts) {
        tk->call({"label", ".hostile", "-text", text});
        EXPECT_EQ(tk->call({".hostile", "cget", "-text"}), text);
        tk::StringVar var(*tk, text);
        // From here the label shows the variable's value, so the next check covers the route
        // through a variable instead of a direct option.
        tk->call({".hostile", "configure", "-textvariable", var.name()});
        EXPECT_EQ(tk->call({".hostile", "cget", "-text"}), text);
        EXPECT_EQ(var.get(), text);
        // Frees the path for the next round, and removes the label before the variable it is
        // linked to goes out of scope.
        tk->destroy(".hostile");
    }
    EXPECT_TRUE(tk->root_alive());
}

TEST_F(TkTest, ListWordsStayOneWordEach) {
    tk->call({"frame", ".f"});
    // The padding pair must arrive as one word. Spread over two, the 0 would be taken for the next
    // option name.
    tk->call({"pack", ".f", "-pady", tk::Word::list({2, 0}), "-padx", 1});
    auto info = tk->call_list({"pack", "info", ".f"});
    // pack info answers with a flat list of alternating names and values, so the value is the
    // element after the name.
    auto at = std::find(info.begin(), info.end(), "-pady");
    ASSERT_NE(at, info.end());
    EXPECT_EQ(tk->split_list(*(at + 1)), (std::vector<std::string>{"2", "0"}));
    // Tcl's list command wraps its single argument once more. Splitting removes just that layer
    // and leaves one element, which is itself the two-item list.
    EXPECT_EQ(tk->split_list(tk->call({"list", tk::Word::list({"a b", "[c]"})})),
              (std::vector<std::string>{"{a b} {[c]}"}));
}

TEST_F(TkTest, TclErrorsBecomeTkErrorWithTkMessage) {
    try {
        tk->call({"no_such_command", "x"});
        FAIL() << "no error";
    } catch (const host::TkError& e) {
        EXPECT_STREQ(e.what(), "invalid command name \"no_such_command\"");
    }
    try {
        tk->call({"label", ".l", "-nosuchoption", "1"});
        FAIL() << "no error";
    } catch (const host::TkError& e) {
        EXPECT_STREQ(e.what(), "unknown option \"-nosuchoption\"");
    }
    // Conversion and window lookup fail with the same exception type as a failed command, so
    // callers need one handler for all three.
    EXPECT_THROW(tk->to_int("twelve"), host::TkError);
    EXPECT_EQ(tk->to_int("12"), 12);
    EXPECT_THROW(tk->x_window_id(".missing"), host::TkError);
}

// A command may name an owning widget. Destroying a window takes the commands owned by it and by
// its descendants, bindings included, while one without an owner stays until delete_command.
TEST_F(TkTest, CommandsGoWithTheirWidget) {
    tk->call({"toplevel", ".top"});
    tk->call({"frame", ".top.inner"});
    int pressed = 0;
    std::string own = tk->command([&] { ++pressed; }, ".top");
    std::string child = tk->command([&] { ++pressed; }, ".top.inner");
    std::string free = tk->command([&] { ++pressed; });
    tk->call({"button", ".top.b", "-command", own});
    tk->bind(".top.inner", "<Enter>", [](const tk::Event&) {});
    tk->call({".top.b", "invoke"});
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(tk->command_exists(own));
    EXPECT_TRUE(tk->command_exists(child));
    auto bound = tk->call({"bind", ".top.inner", "<Enter>"});
    // The binding's script starts with the name of the generated command, so its first word can be
    // looked up like the others.
    std::string bound_command = tk->split_list(bound).at(0);
    EXPECT_TRUE(tk->command_exists(bound_command));

    tk->destroy(".top");
    EXPECT_FALSE(tk->command_exists(own));
    EXPECT_FALSE(tk->command_exists(child));
    EXPECT_FALSE(tk->command_exists(bound_command));
    EXPECT_TRUE(tk->command_exists(free));
    tk->delete_command(free);
    EXPECT_FALSE(tk->command_exists(free));
}

TEST_F(TkTest, CommandMayDestroyItsOwnWidget) {
    tk->call({"toplevel", ".card"});
    bool after_destroy = false;
    // The closure destroys the owner of the very command that is running. It then writes through a
    // captured reference, which works only if the callable outlives the deletion of its command
    // until the call returns.
    std::string close = tk->command(
        [&] {
            tk->destroy(".card");
            after_destroy = true;  // still running after its command was deleted
        },
        ".card");
    tk->call({"button", ".card.close", "-command", close});
    tk->call({".card.close", "invoke"});
    EXPECT_TRUE(after_destroy);
    EXPECT_FALSE(tk->exists(".card"));
    EXPECT_FALSE(tk->command_exists(close));
}

TEST_F(TkTest, CommandArgumentsArriveAsWords) {
    std::vector<std::string> got;
    // The explicit tk::Command picks the form that receives arguments; the plain closures
    // elsewhere in these tests take none.
    std::string name =
        tk->command(tk::Command([&](const std::vector<std::string>& a) { got = a; }));
    tk->call({name, "[exit]", "$x {", ""});
    EXPECT_EQ(got, (std::vector<std::string>{"[exit]", "$x {", ""}));
}

// An exception in a callback ends at the handler, and the Tcl call that triggered it returns
// normally. Unwinding through Tcl's C frames would not be sound.
TEST_F(TkTest, CallbackErrorsGoToTheHandler) {
    std::vector<std::string> errors;
    tk->set_callback_error_handler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const host::Error& error) {
            errors.push_back(error.what());
        }
    });
    std::string bad = tk->command([] { throw host::ValueError("bad value"); });
    EXPECT_NO_THROW(tk->call({bad}));
    // Here the failure starts in Tcl, becomes a C++ exception in the inner call and leaves the
    // callback, so it reaches the handler by the same path as the one thrown directly.
    std::string tcl_bad = tk->command([&] { tk->call({"error", "from tcl"}); });
    EXPECT_NO_THROW(tk->call({tcl_bad}));
    EXPECT_EQ(errors, (std::vector<std::string>{"bad value", "from tcl"}));
}

TEST_F(TkTest, TimersFireOnceAndCancelledOnesNever) {
    std::vector<std::string> fired;
    std::string late = tk->after(30, [&] { fired.push_back("late"); });
    std::string cancelled = tk->after(10, [&] { fired.push_back("cancelled"); });
    std::string idle = tk->after_idle([&] { fired.push_back("idle"); });
    EXPECT_TRUE(tk->after_pending(late));
    tk->after_cancel(cancelled);
    EXPECT_FALSE(tk->after_pending(cancelled));
    tk->after_cancel(cancelled);  // twice is harmless
    // An id that was never issued is ignored as well, so callers may cancel without knowing
    // whether a timer still exists.
    tk->after_cancel("after#99999");
    std::string commands_before = tk->call({"info", "commands", "::nv_cb*"});
    // Three timers were made and one cancelled, so two commands remain: cancelling deletes the
    // command as well as the timer.
    EXPECT_EQ(tk->split_list(commands_before).size(), 2u);

    // Ends the loop well after the 30 ms timer is due. Without it main_loop would not return.
    tk->after(80, [&] { tk->destroy("."); });
    tk->main_loop();
    // Each once. Their order is Tcl's and not fixed: on a loaded machine the 30 ms can be up
    // before the loop first goes idle.
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(fired, (std::vector<std::string>{"idle", "late"}));
    EXPECT_FALSE(tk->after_pending(late));
    EXPECT_FALSE(tk->after_pending(idle));
    // Each timer's command is deleted once it has fired, including that of the timer which
    // destroyed the root. The interpreter still answers after its windows are gone.
    EXPECT_TRUE(tk->split_list(tk->call({"info", "commands", "::nv_cb*"})).empty());
}

TEST_F(TkTest, BindingsReceiveEventFields) {
    tk->call({"frame", ".pad", "-width", 200, "-height", 100});
    tk->call({"pack", ".pad"});
    // Lets Tk create and map the frame before focus and events are aimed at it.
    tk->update();
    std::vector<tk::Event> events;
    tk->bind(".pad", "<ButtonPress-1>", [&](const tk::Event& e) { events.push_back(e); });
    tk->bind(".pad", "<KeyPress>", [&](const tk::Event& e) { events.push_back(e); });
    tk->focus_force(".pad");  // key events go to the focus window
    tk->update();
    // Generated events are handled before the call returns by default, so both are recorded
    // without another update.
    tk->call({"event", "generate", ".pad", "<ButtonPress-1>", "-x", 12, "-y", 34});
    tk->call({"event", "generate", ".pad", "<KeyPress>", "-keysym", "Escape"});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].widget, ".pad");
    EXPECT_EQ(events[0].x, 12);
    EXPECT_EQ(events[0].y, 34);
    EXPECT_EQ(events[0].button, 1);
    // Root coordinates depend on where the window was placed, so the frame's own root position is
    // subtracted to get back the 12 that was sent.
    EXPECT_EQ(events[0].x_root - tk->winfo_int("rootx", ".pad"), 12);
    EXPECT_EQ(events[1].keysym, "Escape");
    EXPECT_EQ(events[1].button, 0);  // "??" for a key event

    // Replacing a binding deletes the old command; adding keeps both.
    int first = 0, second = 0;
    // Replaces the recording closure, which is why events stays at 2 below. The next bind passes
    // true and adds to this one, so a single press moves both counters once.
    tk->bind(".pad", "<ButtonPress-1>", [&](const tk::Event&) { ++first; });
    tk->bind(
        ".pad", "<ButtonPress-1>", [&](const tk::Event&) { ++second; }, true);
    tk->call({"event", "generate", ".pad", "<ButtonPress-1>"});
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // Removes everything bound to the event, so the following press leaves the counter at 1.
    tk->unbind(".pad", "<ButtonPress-1>");
    tk->call({"event", "generate", ".pad", "<ButtonPress-1>"});
    EXPECT_EQ(first, 1);
}

TEST_F(TkTest, VariablesReadWriteAndTrace) {
    tk::StringVar text(*tk, "one");
    int writes = 0;
    // The trace fires for writes from either side: the Tcl set makes one and the C++ set makes
    // two.
    text.on_write([&] { ++writes; });
    tk->call({"set", text.name(), "two"});
    EXPECT_EQ(text.get(), "two");
    text.set("three");
    EXPECT_EQ(tk->call({"set", text.name()}), "three");
    EXPECT_EQ(writes, 2);

    tk::BoolVar flag(*tk, true);
    tk->call({"checkbutton", ".c", "-variable", flag.name()});
    EXPECT_TRUE(flag.get());
    tk->call({".c", "deselect"});
    EXPECT_FALSE(flag.get());
    tk->call({".c", "invoke"});
    EXPECT_TRUE(flag.get());
    // Tcl variables accept any text, so a script can store something that is no boolean. Reading
    // it gives false instead of throwing.
    tk->call({"set", flag.name(), "not a boolean"});
    EXPECT_FALSE(flag.get());

    std::string name = text.name();
    {
        // Leaving the scope must unset the Tcl variable; only the copied name remains for the
        // check.
        tk::StringVar gone(*tk, "x");
        name = gone.name();
    }
    EXPECT_FALSE(tk->call_bool({"info", "exists", name}));
}

TEST_F(TkTest, PhotoPixelsRoundTrip) {
    const int w = 3, h = 2;
    std::vector<std::uint8_t> rgb;
    // Pixel i is (40i, 255 - i, 7i), so each band differs and swapped bands or rows are noticed.
    // Pixel (1, 0) has i = 1 and reads 40, 254, 7.
    for (int i = 0; i < w * h; ++i)
        rgb.insert(rgb.end(), {std::uint8_t(i * 40), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    tk::Photo photo(*tk, rgb.data(), w, h, 3);
    EXPECT_EQ(tk->call_int({"image", "width", photo.name()}), w);
    EXPECT_EQ(tk->call_int({"image", "height", photo.name()}), h);
    // Always four bytes per pixel, though three went in, so the loop steps by 4 on one side and 3
    // on the other and expects the added alpha to be opaque.
    auto back = photo.rgba();
    ASSERT_EQ(back.size(), std::size_t(w * h * 4));
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(back[i * 4 + 0], rgb[i * 3 + 0]);
        EXPECT_EQ(back[i * 4 + 1], rgb[i * 3 + 1]);
        EXPECT_EQ(back[i * 4 + 2], rgb[i * 3 + 2]);
        EXPECT_EQ(back[i * 4 + 3], 255);
    }
    // Tk's own view of a pixel agrees.
    EXPECT_EQ(tk->call_list({photo.name(), "get", 1, 0}),
              (std::vector<std::string>{"40", "254", "7"}));

    // One opaque and one fully transparent pixel, enough to show that alpha reaches Tk's own
    // transparency flag.
    std::vector<std::uint8_t> rgba = {10, 20, 30, 255, 40, 50, 60, 0};
    tk::Photo clear(*tk, rgba.data(), 2, 1, 4);
    EXPECT_FALSE(tk->call_bool({clear.name(), "transparency", "get", 0, 0}));
    EXPECT_TRUE(tk->call_bool({clear.name(), "transparency", "get", 1, 0}));
    EXPECT_EQ(clear.rgba()[0], 10);

    // Two bytes per pixel is not an accepted layout, and the constructor refuses it.
    EXPECT_THROW(tk::Photo(*tk, rgb.data(), w, h, 2), host::ValueError);
    std::string name = photo.name();
    {
        tk::Photo temp(*tk, rgb.data(), w, h, 3);
        name = temp.name();
    }
    auto names = tk->split_list(tk->call({"image", "names"}));
    // The image goes with its C++ object, while the photo still in scope keeps its own.
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), photo.name()), names.end());
}

TEST_F(TkTest, WindowStateAndQueries) {
    tk->call({"toplevel", ".w"});
    // Takes the window out of the window manager's hands, which could otherwise move or resize it
    // and make the exact geometry checks fail.
    tk->overrideredirect(".w", true);
    tk->topmost(".w", true);
    tk->geometry(".w", 120, 80, 30, 40);
    // Size and position are reported as real values only after Tk has processed the pending
    // geometry.
    tk->update();
    EXPECT_EQ(tk->wm_state(".w"), "normal");
    EXPECT_EQ(tk->winfo_int("width", ".w"), 120);
    EXPECT_EQ(tk->winfo_int("rootx", ".w"), 30);
    EXPECT_EQ(tk->winfo_int("rooty", ".w"), 40);
    EXPECT_TRUE(tk->call_bool({"wm", "attributes", ".w", "-topmost"}));
    EXPECT_NE(tk->x_window_id(".w"), 0ul);
    EXPECT_NE(tk->x_display(), nullptr);
    tk->withdraw(".w");
    EXPECT_EQ(tk->wm_state(".w"), "withdrawn");
    tk->deiconify(".w");
    EXPECT_EQ(tk->wm_state(".w"), "normal");
    auto [x, y] = tk->pointer_xy();
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
}

TEST(TkStart, WithoutADisplayIsATkError) {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":987", 1);
    try {
        tk::Tk tk;
        // Records the failure without returning, unlike FAIL, so DISPLAY is put back for the tests
        // that follow.
        ADD_FAILURE() << "Tk started without a display";
    } catch (const host::TkError& e) {
        EXPECT_STREQ(e.what(), "couldn't connect to display \":987\"");
    }
    setenv("DISPLAY", display.c_str(), 1);
    tk::Tk works;  // a failed start leaves nothing behind that blocks the next one
    EXPECT_TRUE(works.root_alive());
}

TEST(TkStart, FindsItsLibraryScriptsDespiteAWrongEnvironment) {
    setenv("TCL_LIBRARY", "/nonexistent/tcl", 1);
    setenv("TK_LIBRARY", "/nonexistent/tk", 1);
    std::unique_ptr<tk::Tk> started;
    // A non-fatal check, so the two variables are removed even when the start fails. The fatal
    // check on the pointer waits until after that clean-up.
    EXPECT_NO_THROW(started = std::make_unique<tk::Tk>());
    unsetenv("TCL_LIBRARY");
    unsetenv("TK_LIBRARY");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->call({"winfo", "class", "."}), "Norvane");
    EXPECT_NO_THROW(started->call({"ttk::label", ".themed", "-text", "library scripts loaded"}));
}

TEST_F(TkTest, GrabsAndFocus) {
    tk->call({"toplevel", ".g"});
    tk->call({"canvas", ".g.c"});
    tk->call({"pack", ".g.c"});
    // A grab needs a viewable window, so the canvas has to be mapped first.
    tk->update();
    tk->grab_set(".g.c");
    EXPECT_EQ(tk->call({"grab", "current"}), ".g.c");
    // A local grab confines events within this application only; a global one takes them from the
    // whole display. The first is released before the second is set, so each status is read on its
    // own.
    EXPECT_EQ(tk->call({"grab", "status", ".g.c"}), "local");
    tk->grab_release(".g.c");
    tk->grab_set_global(".g.c");
    EXPECT_EQ(tk->call({"grab", "status", ".g.c"}), "global");
    tk->grab_release(".g.c");
    EXPECT_EQ(tk->call({"grab", "current"}), "");
    tk->focus_force(".g.c");
    tk->update();
    EXPECT_EQ(tk->focus_current(), ".g.c");
}

TEST_F(TkTest, DialogsTakeTheirTextsAsWords) {
    const std::string hostile = "[exit 3] $env(HOME) {";
    std::string shown;
    // message_box does not return until it is answered, so the answer is scheduled beforehand. The
    // timer fires inside the dialog's own event loop, reads the displayed text and presses Yes.
    tk->after(200, [&] {
        shown = tk->call({".__tk__messagebox.msg", "cget", "-text"});
        tk->call({".__tk__messagebox.yes", "invoke"});
    });
    std::string pressed =
        tk->message_box({"-title", hostile, "-message", hostile, "-type", "yesno", "-parent", "."});
    EXPECT_EQ(pressed, "yes");
    EXPECT_EQ(shown, hostile);
    EXPECT_THROW(tk->message_box({"-type", "nonsense"}), host::TkError);
}

// The first path is put to use before the second is requested, so the second must avoid a live
// window.
TEST_F(TkTest, UniquePathsDoNotCollide) {
    std::string a = tk->unique_path(".", "card");
    tk->call({"toplevel", a});
    std::string b = tk->unique_path(".", "card");
    EXPECT_NE(a, b);
    // rfind with position 0 matches only at the start, which makes it a prefix test; the unique
    // ending is left open.
    EXPECT_EQ(a.rfind(".card", 0), 0u);
    // Under the root the separator is not doubled, giving ".card", while any other parent gets a
    // dot before the child's name.
    EXPECT_EQ(tk->unique_path(a, "x").rfind(a + ".x", 0), 0u);
}

}  // namespace
