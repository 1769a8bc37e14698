/*
 * Drives the result card on a live X display through Tk and checks what it shows, where it stands
 * and when it asks to be closed. The fixture holds two connections to the display: Tk's own, and a
 * second one that plays the mouse, the desktop's panels and other applications. A test builds a
 * card, usually moves it to its result state with complete, which starts the expiry timer, and
 * lets both connections settle before reading geometry. The card only reports through its
 * callbacks; removing it is left to the owner, here the test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "glimcard/glimcard.h"
#include "host/module.h"
#include "snapwell/snapwell.h"
#include "tk/tk.h"

// Xlib's macros (None, Bool, Status) clash with names in other headers; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using imaging::PixelBox;
using Clock = std::chrono::steady_clock;

// Right and bottom are exclusive: a card 16 pixels from the corner ends at 1904 and 1064.
const PixelBox SCREEN{0, 0, 1920, 1080};

class CardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(x_, nullptr);
        // Set explicitly so that widths do not follow the real screen's density.
        tk.call({"tk", "scaling", 4.0 / 3.0});  // 96 pixels per inch
    }
    void TearDown() override {
        // The card goes first, while Tk is still there to remove its window. The work area is a
        // property of the root window and would outlast this connection, moving the cards of later
        // tests; deleting it is harmless where no test has set it.
        card.reset();
        XDeleteProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_WORKAREA", False));
        XCloseDisplay(x_);
    }

    // The callbacks only count, and the counts live in the fixture, so they can still be read
    // after the card is gone. An earlier card still held is dropped once the new one has been
    // built.
    void make_card(const PixelBox& display = SCREEN) {
        card = std::make_unique<glimcard::ResultCard>(
            tk, display, [this] { ++details_calls; }, [this] { ++close_calls; });
        settle();
    }
    // The first update carries out Tk's pending work, XSync waits until the server has handled the
    // requests, and the second update takes in the events that came back. After a single update,
    // sizes and positions could still be the old ones.
    void settle() {
        tk.update();
        XSync(static_cast<Display*>(tk.x_display()), False);
        tk.update();
    }
    // Coordinates are absolute, as the target is the root window. The sync matters because Tk asks
    // over another connection: without it, Tk could still be told the old position.
    void warp(int px, int py) {
        XWarpPointer(x_, None, DefaultRootWindow(x_), 0, 0, 0, 0, px, py);
        XSync(x_, False);
    }
    // Runs the event loop for ms milliseconds of real time.
    void run_for(int ms) {
        // The callback is itself an event, so the loop ends even when nothing else happens, and
        // the local flag outlives its use.
        bool done = false;
        tk.after(ms, [&] { done = true; });
        while (!done) tk.do_one_event(true);
    }
    std::string text(const std::string& path) { return tk.call({path, "cget", "-text"}); }
    std::string state(const std::string& path) { return tk.call({path, "cget", "-state"}); }
    // Screen coordinates with exclusive right and bottom, so the card's last column is right - 1.
    PixelBox on_screen() {
        const std::string& w = card->window;
        int left = tk.winfo_int("rootx", w), top = tk.winfo_int("rooty", w);
        return {left, top, left + tk.winfo_int("width", w), top + tk.winfo_int("height", w)};
    }
    // Tk lists the children in packing order, so comparing the whole list checks the order too.
    std::vector<std::string> packed(const std::string& path) {
        return tk.call_list({"pack", "slaves", path});
    }
    // The picture is taken from the desktop and not from the widget, so the card must be drawn
    // first. A fatal failure in here leaves only this helper; the calling test goes on.
    void save_screenshot(const std::string& name) {
        settle();
        auto frames = snapwell::desktop_frames();
        auto shot = snapwell::selected_pixels(frames, {on_screen().left, on_screen().top},
                                              {on_screen().right, on_screen().bottom});
        ASSERT_TRUE(shot.has_value());
        std::filesystem::create_directories(NORVANE_SCREENSHOT_DIR);
        imaging::save_png(*shot, std::filesystem::path(NORVANE_SCREENSHOT_DIR) / name);
    }

    // Separate from Tk's connection, so what is done through it reaches Tk as another program's
    // actions would.
    Display* x_ = XOpenDisplay(nullptr);
    tk::Tk tk;
    std::unique_ptr<glimcard::ResultCard> card;
    int details_calls = 0, close_calls = 0;
};

TEST_F(CardTest, ScanningStateAsBuilt) {
    make_card();
    const std::string& w = card->window;
    const std::string content = w + ".content";
    EXPECT_EQ(tk.wm_state(w), "normal");
    EXPECT_TRUE(tk.call_bool({"winfo", "viewable", w}));
    EXPECT_EQ(tk.call({"wm", "title", w}), "Norvane | Scanning");
    // The window manager leaves such a window alone, so the place and size the card chooses are
    // the ones it gets.
    EXPECT_TRUE(tk.call_bool({"wm", "overrideredirect", w}));
    EXPECT_TRUE(tk.call_bool({"wm", "attributes", w, "-topmost"}));
    EXPECT_EQ(tk.call({w, "cget", "-background"}), "#485158");

    EXPECT_EQ(text(content + ".header.brand"), "NORVANE");
    EXPECT_EQ(text(content + ".header.close"), "×");
    EXPECT_EQ(text(card->title), "Scanning on this computer…");
    EXPECT_EQ(text(card->message), "Analyzing the selected pixels.");
    EXPECT_EQ(text(card->document), "");
    EXPECT_EQ(text(card->details), "Details");
    EXPECT_EQ(state(card->details), "disabled");
    EXPECT_FALSE(card->timer.has_value());

    // Packing order of the table; the document line is not shown yet.
    EXPECT_EQ(packed(w), std::vector<std::string>{content});
    EXPECT_EQ(packed(content), (std::vector<std::string>{content + ".header", card->title,
                                                         card->message, card->details}));
    // An empty manager means that the label exists but is not packed and takes no room.
    EXPECT_EQ(tk.winfo("manager", card->document), "");
    EXPECT_EQ(tk.call({card->title, "cget", "-font"}), "{Segoe UI} 12 bold");
    EXPECT_EQ(tk.call({card->message, "cget", "-font"}), "{Segoe UI} 9");
    for (const auto& path : {content, card->title, card->message, card->document, card->details})
        EXPECT_EQ(tk.call({path, "cget", "-background"}), "#181c1f") << path;
    EXPECT_EQ(tk.call({card->title, "cget", "-foreground"}), "#f4f4ef");
    EXPECT_EQ(tk.call({card->message, "cget", "-foreground"}), "#c9cece");
    EXPECT_EQ(tk.call({card->document, "cget", "-foreground"}), "#f0c692");
    EXPECT_EQ(tk.call({card->details, "cget", "-foreground"}), "#f2ba76");
    EXPECT_EQ(tk.call({card->title, "cget", "-anchor"}), "w");
    EXPECT_EQ(tk.call({card->title, "cget", "-justify"}), "left");
    // The options come as a flat list of names and values; a lone "e" can only be the anchor, the
    // right-hand side.
    auto details_pack = tk.call_list({"pack", "info", card->details});
    EXPECT_NE(std::find(details_pack.begin(), details_pack.end(), "e"), details_pack.end());
    // A card in its scanning state has nothing pending: it never expires.
    EXPECT_TRUE(tk.call_list({"after", "info"}).empty());
    save_screenshot("card_scanning.png");
}

TEST_F(CardTest, ResultStateShowsTextsAndDocumentLine) {
    make_card();
    const std::string content = card->window + ".content";
    // Brackets, dollar and the unmatched brace are Tcl syntax. Evaluated as a script, "[exit]"
    // would end the process, so the text has to travel as data.
    card->complete("Likely AI-generated", "[exit] $x { stays text", true, "Passport · 3 fields");
    settle();
    EXPECT_EQ(tk.call({"wm", "title", card->window}), "Norvane | Scan result");
    EXPECT_EQ(text(card->title), "Likely AI-generated");
    EXPECT_EQ(text(card->message), "[exit] $x { stays text");
    EXPECT_EQ(text(card->document), "Passport · 3 fields");
    EXPECT_EQ(state(card->details), "normal");
    EXPECT_EQ(packed(content),
              (std::vector<std::string>{content + ".header", card->title, card->message,
                                        card->document, card->details}));
    auto info = tk.call_list({"pack", "info", card->document});
    auto pady = std::find(info.begin(), info.end(), "-pady");
    // Fatal, because the value is read from the element after the name.
    ASSERT_NE(pady, info.end());
    // Three pixels above the line and none below.
    EXPECT_EQ(*(pady + 1), "3 0");
    ASSERT_TRUE(card->timer.has_value());
    EXPECT_TRUE(tk.after_pending(*card->timer));
    save_screenshot("card_result.png");

    // A later result without a summary keeps the line; Details follows each call.
    card->complete("Camera photo", "No signs found.", false);
    EXPECT_EQ(text(card->document), "Passport · 3 fields");
    EXPECT_EQ(tk.winfo("manager", card->document), "pack");
    EXPECT_EQ(state(card->details), "disabled");
    // An empty summary counts as no summary: the earlier line stays and is not blanked.
    card->complete("Camera photo", "No signs found.", true, "");
    EXPECT_EQ(text(card->document), "Passport · 3 fields");
    EXPECT_EQ(state(card->details), "normal");
    EXPECT_EQ(close_calls, 0);
}

TEST(Module, LoadsThroughItsInitialisationEntry) {
    host::Library library =
        host::load_module("glimcard", reinterpret_cast<const void*>(&glimcard::card_width));
    EXPECT_TRUE(host::module_initialised("glimcard"));
    // Loading has already run the entry, so initialising the same name a second time is refused.
    EXPECT_THROW(host::initialise_module("glimcard", glimcard_module_init), host::ImportError);
}

TEST(CardWidth, FollowsTheScreensPixelsPerInch) {
    struct Case {
        double ppi;
        int area;
        int width;
    };
    // The width is 335 × ppi / 96, rounded half to even, raised to 270 and then held to the area
    // less 8. At 144.3 ppi that is 503.55, so 504. The area has the last word: 100 gives 92,
    // although that is under the minimum.
    const Case cases[] = {
        {96, 1920, 335},    {72, 1920, 270},  // 251 raised to the minimum
        {144, 1920, 502},                     // 502.5, half to even
        {144.2, 1920, 503}, {144.3, 1920, 504}, {96, 300, 292}, {200, 500, 492}, {96, 100, 92},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glimcard::card_width(c.ppi, c.area), c.width) << c.ppi << " " << c.area;
}

TEST_F(CardTest, LayoutPlacesTheCardInTheWorkAreaCorner) {
    struct Case {
        double scaling;  // Tk's pixels per point; 72 points per inch
        PixelBox display;
        int width;
        int pad;
    };
    // The gap is 16 pixels unless the width was held to the area: in 300 pixels a card of 292
    // leaves 8, shared as 4 on each side.
    const Case cases[] = {
        {4.0 / 3.0, SCREEN, 335, 16},
        {1.0, SCREEN, 270, 16},
        {2.0, SCREEN, 502, 16},  // Tk reports 143.86 ppi here: 502.0
        {4.0 / 3.0, {0, 0, 300, 1080}, 292, 4},
        {4.0 / 3.0, {960, 0, 1920, 1080}, 335, 16},  // a second display to the right
    };
    for (const Case& c : cases) {
        tk.call({"tk", "scaling", c.scaling});
        make_card(c.display);
        card->complete("Title",
                       "A message long enough to wrap across the card's width at least once.");
        settle();
        PixelBox box = on_screen();
        EXPECT_EQ(box.width(), c.width) << c.scaling;
        EXPECT_EQ(box.right, c.display.right - c.pad) << c.scaling;
        EXPECT_EQ(box.bottom, c.display.bottom - c.pad) << c.scaling;
        // The card has the height its contents ask for, so no line is cut off.
        EXPECT_EQ(box.height(), tk.winfo_int("reqheight", card->window));
        for (const auto& label : {card->title, card->message, card->document})
            EXPECT_EQ(tk.call_int({label, "cget", "-wraplength"}), c.width - 35);
        card->destroy();
        card.reset();
    }
}

TEST_F(CardTest, LayoutKeepsToThePublishedWorkArea) {
    // The property holds x, y, width and height, not edges. Xlib takes 32-bit property data as an
    // array of long, even where long has 64 bits.
    long area[] = {0, 24, 1920, 1016};  // panels at the top and the bottom
    XChangeProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    // Without this, Tk's connection could ask for the property before the server has stored it.
    XSync(x_, False);
    make_card(SCREEN);
    // Left, top, right and bottom: the published height has become an edge, 24 + 1016 = 1040.
    EXPECT_EQ(card->bounds, (std::array<int, 4>{0, 24, 1920, 1040}));
    PixelBox box = on_screen();
    EXPECT_EQ(box.right, 1920 - 16);
    EXPECT_EQ(box.bottom, 1040 - 16);
}

TEST_F(CardTest, CardTallerThanItsWorkAreaGetsTheAreasHeightAndStaysInside) {
    make_card({0, 0, 1920, 60});
    PixelBox box = on_screen();
    // Makes sure that the contents really want more than the 60 - 8 = 52 pixels available;
    // otherwise the limit would not be tested.
    EXPECT_GT(tk.winfo_int("reqheight", card->window), 52);
    EXPECT_EQ(box.height(), 52);
    EXPECT_EQ(box.top, 4) << "the 8 pixels left over, shared above and below";
    EXPECT_EQ(box.bottom, 56);
    EXPECT_EQ(box.right, 1920 - 16) << "the right-hand gap is the usual one";
}

TEST_F(CardTest, ALongErrorLeavesTheCardInItsWorkAreaShowingTheErrorsBeginning) {
    // A missing file whose path is 4,295 bytes long, as the opening of the file reports it.
    const std::size_t folders_end = 4295 - std::string("xxxxx/shot.png").size();
    // Built to an exact byte count. Each folder takes 10 bytes, as é is two, and 11 + 427 × 10 =
    // 4281; five x's and the 9 bytes of the file name make 4295. Stopping at whole folders means
    // that resize only pads and never cuts an é in half.
    std::string path = "/home/user/";
    while (path.size() + std::string("folder-é/").size() <= folders_end) path += "folder-é/";
    path.resize(4295 - std::string("/shot.png").size(), 'x');
    path += "/shot.png";
    ASSERT_EQ(path.size(), 4295u);
    const std::string error = "File name too long: '" + path + "'";
    // The usual display, one with little height, and a narrow one where the text wraps into more
    // lines.
    const PixelBox displays[] = {SCREEN, {0, 0, 1920, 260}, {0, 0, 300, 1080}};
    for (const PixelBox& display : displays) {
        make_card(display);
        card->complete("Cannot open this image", error, false);
        settle();
        const PixelBox box = on_screen();
        EXPECT_GE(box.left, display.left);
        EXPECT_GE(box.top, display.top);
        EXPECT_LE(box.right, display.right);
        EXPECT_LE(box.bottom, display.bottom);

        // The message keeps the error's words and the path's two ends, and all of it is on
        // the card: the label has the height its text needs, inside the card.
        const std::string shown = text(card->message);
        // The quoted path has no white space, so it counts as one overlong word: its middle is
        // dropped, while its start and the file name stay.
        EXPECT_TRUE(shown.starts_with("File name too long: '/home/user/folder-é/")) << shown;
        EXPECT_TRUE(shown.ends_with("xxx/shot.png'")) << shown;
        EXPECT_NE(shown.find("…"), std::string::npos);
        const int label_top = tk.winfo_int("rooty", card->message);
        const int label_height = tk.winfo_int("height", card->message);
        // Tk squeezes a label that lacks room without any error, cutting off its text; comparing
        // with the requested height reveals that.
        EXPECT_GE(label_height, tk.winfo_int("reqheight", card->message)) << display.bottom;
        EXPECT_GE(label_top, box.top);
        EXPECT_LE(label_top + label_height, box.bottom);
        // Details is packed last, so it is the first to vanish when the labels above use up the
        // height: the packer unmaps what has no room left.
        EXPECT_TRUE(tk.call_bool({"winfo", "ismapped", card->details}));
        if (display == SCREEN) save_screenshot("card_long_error.png");
        card->destroy();
        card.reset();
    }
}

TEST(CardMessage, LongWordsLoseTheirMiddleAndLongTextsTheirEnd) {
    using glimcard::card_message;
    const std::string sixty(60, 'a'), path = "/" + std::string(100, 'p') + "/end.png";
    struct Case {
        std::string text, shown;
    };
    // An overlong word comes out at 60 characters: the first 29, the ellipsis and the last 30.
    // Quotes belong to the word, so the quoted path keeps 28 of its own characters in front and 29
    // behind.
    const Case cases[] = {
        {"Choose an image under 35 megapixels.", "Choose an image under 35 megapixels."},
        {"", ""},
        // A word of exactly the limit stays; one more character and its middle goes.
        {sixty, sixty},
        {sixty + "b", std::string(29, 'a') + "…" + std::string(29, 'a') + "b"},
        {"No such file: '" + path + "' here",
         "No such file: '" + path.substr(0, 28) + "…" + path.substr(path.size() - 29) + "' here"},
        // Characters, not bytes: a multi-byte character is kept or dropped whole.
        {std::string(30, 'a') + std::string(40, 'e') + "é",
         std::string(29, 'a') + "…" + std::string(29, 'e') + "é"},
        {std::string(61, 'e').replace(0, 1, "é"),
         "é" + std::string(28, 'e') + "…" + std::string(30, 'e')},
        // White space stays as it was.
        {"two  spaces\nand a line", "two  spaces\nand a line"},
    };
    for (const Case& c : cases) EXPECT_EQ(card_message(c.text), c.shown) << c.text;

    // Past the limit the text keeps its first 319 characters and ends in "…".
    std::string words;
    while (words.size() < 400) words += "word ";
    const std::string cut = card_message(words);
    EXPECT_EQ(cut, words.substr(0, 319) + "…");
    std::string accented, first_319;
    // Each pair is two characters but three bytes. The expected 319 characters are 160 é and 159
    // spaces, 479 bytes, so counting bytes would cut too early.
    for (int i = 0; i < 400; ++i) accented += "é ";
    for (int i = 0; i < 319; ++i) first_319 += i % 2 ? " " : "é";
    EXPECT_EQ(card_message(accented), first_319 + "…");
}

TEST_F(CardTest, ExpiryStaysWhilePointerIsOnTheCardEdgesIncluded) {
    make_card();
    card->complete("Title", "Message", true);
    settle();
    const PixelBox box = on_screen();
    struct Case {
        const char* where;
        int px, py;
        bool stays;
    };
    // Each outside point is one pixel beyond a single edge. As right and bottom are exclusive,
    // right - 1 is still on the card and right is not.
    const Case cases[] = {
        {"top-left corner", box.left, box.top, true},
        {"left edge", box.left, box.top + 10, true},
        {"top edge", box.left + 10, box.top, true},
        {"last pixel", box.right - 1, box.bottom - 1, true},
        {"just left", box.left - 1, box.top + 10, false},
        {"just above", box.left + 10, box.top - 1, false},
        {"just right", box.right, box.top + 10, false},
        {"just below", box.left + 10, box.bottom, false},
    };
    for (const Case& c : cases) {
        // Leaves no earlier timer pending, so only the direct call to expire below decides the
        // outcome, with no 14 seconds to wait.
        if (card->timer) tk.after_cancel(*card->timer);
        warp(c.px, c.py);
        int before = close_calls;
        card->expire();
        if (c.stays) {
            EXPECT_EQ(close_calls, before) << c.where;
            ASSERT_TRUE(card->timer.has_value()) << c.where;
            // card->timer may still hold the cancelled id, so having a value is not enough; a
            // pending timer shows that expire set a new one.
            EXPECT_TRUE(tk.after_pending(*card->timer)) << c.where;
        } else {
            EXPECT_EQ(close_calls, before + 1) << c.where;
            EXPECT_FALSE(card->timer.has_value()) << c.where;
        }
    }
    EXPECT_TRUE(tk.exists(card->window));  // closing is the owner's business
}

TEST_F(CardTest, DestroyCancelsTheExpiryAndDoesNotClose) {
    make_card();
    card->destroy();  // scanning state: nothing to cancel
    EXPECT_FALSE(tk.exists(card->window));
    EXPECT_EQ(close_calls, 0);

    // The previous card is dropped here after its destroy, so its destructor has to cope with a
    // window that is already gone.
    make_card();
    card->complete("Title", "Message");
    ASSERT_TRUE(card->timer.has_value());
    // Copied, because destroy empties card->timer and the id is needed to ask Tk about it.
    std::string id = *card->timer;
    card->destroy();
    EXPECT_FALSE(card->timer.has_value());
    EXPECT_FALSE(tk.after_pending(id));
    EXPECT_TRUE(tk.call_list({"after", "info"}).empty());
    EXPECT_FALSE(tk.exists(card->window));
    EXPECT_EQ(close_calls, 0);
    card.reset();

    // Dropping a completed card without destroy removes it the same way.
    make_card();
    card->complete("Title", "Message");
    // Copied, because the name goes away with the card.
    std::string window = card->window;
    card.reset();
    EXPECT_FALSE(tk.exists(window));
    EXPECT_TRUE(tk.call_list({"after", "info"}).empty());
}

TEST_F(CardTest, CloseButtonAndEscapeCallOnClose) {
    make_card();
    tk.call({card->window + ".content.header.close", "invoke"});
    EXPECT_EQ(close_calls, 1);
    // Escape reaches the card when it holds the keyboard focus (the card never takes it itself).
    tk.focus_force(card->window);
    // The focus change comes back from the server as an event. Until Tk has handled it, a
    // generated key press might not reach the card.
    settle();
    tk.call({"event", "generate", card->window, "<KeyPress>", "-keysym", "Escape"});
    EXPECT_EQ(close_calls, 2);
    EXPECT_EQ(details_calls, 0);
}

TEST_F(CardTest, OwnerMayDestroyTheCardFromOnClose) {
    // The owner's close action destroys the card while the card's own command runs.
    card = std::make_unique<glimcard::ResultCard>(
        tk, SCREEN, [] {},
        [this] {
            // Dropping the card also drops the on_close it holds, yet this function still uses its
            // captured pointer afterwards. That requires the card to run a callback that outlives
            // it, and to leave its own members alone once the call returns.
            card->destroy();
            card.reset();
            ++close_calls;
        });
    tk.call({card->window + ".content.header.close", "invoke"});
    // The count rises in the last statement, so it shows that the callback ran to its end.
    EXPECT_EQ(close_calls, 1);
    EXPECT_EQ(card, nullptr);

    card = std::make_unique<glimcard::ResultCard>(
        tk, SCREEN, [] {},
        [this] {
            card->destroy();
            card.reset();
            ++close_calls;
        });
    card->complete("Title", "Message");
    // The card stands in the bottom right corner, so the pointer is off it and expire closes at
    // once instead of waiting again.
    warp(0, 0);
    card->expire();
    EXPECT_EQ(close_calls, 2);
    EXPECT_EQ(card, nullptr);
}

TEST_F(CardTest, DetailsOnlyWhenEnabled) {
    make_card();
    // Tk ignores invoke on a disabled button, so the button's state is what holds the callback
    // back.
    tk.call({card->details, "invoke"});
    EXPECT_EQ(details_calls, 0);
    card->complete("Title", "Message", false);
    tk.call({card->details, "invoke"});
    EXPECT_EQ(details_calls, 0);
    card->complete("Title", "Message", true);
    tk.call({card->details, "invoke"});
    EXPECT_EQ(details_calls, 1);
    EXPECT_EQ(close_calls, 0);
}

TEST_F(CardTest, AppearingTakesNoFocus) {
    // Another application's window holds the keyboard focus.
    Window other = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 50, 50, 200, 100, 0, 0, 0);
    // Must come before mapping: a notification sent before it was selected is lost, and the loop
    // below would wait for ever.
    XSelectInput(x_, other, StructureNotifyMask);
    XMapWindow(x_, other);
    for (XEvent event;
         XWindowEvent(x_, other, StructureNotifyMask, &event), event.type != MapNotify;) {
    }
    // X refuses the focus to a window that is not yet viewable, hence the wait for MapNotify
    // first.
    XSetInputFocus(x_, other, RevertToParent, CurrentTime);
    XSync(x_, False);
    make_card();
    card->complete("Title", "Message", true, "Summary");
    settle();
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(x_, &focused, &revert);
    EXPECT_EQ(focused, other);
    // The server's answer shows that the other window kept the focus; this shows that Tk does not
    // believe it has it either.
    EXPECT_EQ(tk.focus_current(), "");
    XDestroyWindow(x_, other);
    XSync(x_, False);
}

// Real time: the expiry is 14 s after the last completion, then every 1.5 s while the pointer
// rests on the card.
TEST_F(CardTest, ExpiryTimingFollowsTheLastCompletion) {
    make_card();
    warp(0, 0);
    card->complete("First", "Message");
    run_for(2000);
    const PixelBox box = on_screen();
    warp(box.left, box.top);  // resting on the card's corner
    // Taken before the second completion, so the measured time cannot come out shorter than the
    // real delay.
    auto second = Clock::now();
    card->complete("Second", "Message");
    Clock::time_point closed{};
    // Refers to a local of this test, which holds because dropping the card in TearDown does not
    // call on_close.
    card->on_close = [&] {
        ++close_calls;
        closed = Clock::now();
    };
    // Counted from the second completion, the check at 14 s finds the pointer on the card and sets
    // the next for 15.5 s. Had the first timer survived, it would check at about 12, 13.5 and 15
    // s, and close the card before the lower bound below.
    run_for(14500);  // the first completion's 14 s have long passed
    EXPECT_EQ(close_calls, 0);
    ASSERT_TRUE(card->timer.has_value());  // checked at 14 s and re-armed
    warp(box.left - 1, box.top);
    while (close_calls == 0 && Clock::now() - second < std::chrono::seconds(20))
        tk.do_one_event(true);
    // Fatal, because closed keeps its zero value unless the handler has run, and the difference
    // would mean nothing.
    ASSERT_EQ(close_calls, 1);
    double after = std::chrono::duration<double>(closed - second).count();
    // 14 + 1.5 = 15.5 s is expected, with a tenth of a second allowed below and a whole second
    // above for a slow machine.
    EXPECT_GE(after, 15.4);
    EXPECT_LE(after, 16.5);
    EXPECT_FALSE(card->timer.has_value());
}

}  // namespace
