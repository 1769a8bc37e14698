/*
 * Builds the card's widgets and takes it from scanning to result to closing. The constructor fixes
 * the work area, creates the toplevel and lets build fill, place and show it. Later, complete
 * swaps in the result's texts, has layout measure the card again and starts the expiry timer. That
 * timer runs expire, which either re-arms itself or calls the owner's on_close. The widget paths
 * and the one pending timer id are shared by these steps, and destroy cancels the timer because
 * its callback holds a plain pointer to the card.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "glimcard/glimcard.h"
#include "glimcard/window_style.h"
#include "snapwell/snapwell.h"
#include "tk/tk.h"

namespace glimcard {

namespace {

constexpr const char* CARD = "#181c1f";
constexpr const char* EDGE = "#485158";
constexpr const char* ACTIVE = "#373e42";

// Passed as a Tcl list so that the family name, which contains a space, stays one element. Tk
// reads positive sizes as points, so the text scales with the screen.
tk::Word font(int size, bool bold = false) {
    return bold ? tk::Word::list({"Segoe UI", size, "bold"}) : tk::Word::list({"Segoe UI", size});
}

// ASCII white space only. No byte of a multi-byte UTF-8 character matches, so splitting at these
// bytes never cuts a character in two.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The byte offsets at which the UTF-8 characters of text begin.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

// A word of more than LONG_WORD characters: its first and last characters around "…".
std::string shortened_word(std::string_view word) {
    const std::vector<std::size_t> starts = char_starts(word);
    if (starts.size() <= LONG_WORD) return std::string(word);
    // One of the 60 characters goes to the "…", leaving 29 for the head and 30 for the tail. A
    // word of 100 characters keeps its first 29 and those from index 70 on.
    const std::size_t keep = LONG_WORD - 1, head = keep / 2, tail = keep - head;
    return std::string(word.substr(0, starts[head])) + "…" +
           std::string(word.substr(starts[starts.size() - tail]));
}

int floor_div(int a, int b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

// Walks the text in alternating runs of white space and non-space, copying the former unchanged.
// Long words shrink first, so the total limit applies to the text that will be shown.
std::string card_message(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        const bool space = is_space(text[i]);
        while (end < text.size() && is_space(text[end]) == space) ++end;
        out +=
            space ? std::string(text.substr(i, end - i)) : shortened_word(text.substr(i, end - i));
        i = end;
    }
    const std::vector<std::size_t> starts = char_starts(out);
    // Keeps 319 characters and adds "…", which makes exactly 320. A text of 320 characters passes
    // uncut.
    if (starts.size() > MESSAGE_LIMIT) out = out.substr(0, starts[MESSAGE_LIMIT - 1]) + "…";
    return out;
}

// 144 ppi gives 502.5, rounded to 502; 72 ppi gives 251, raised to 270. The area's limit is
// applied last and wins over that minimum: an area 270 wide gives 262.
int card_width(double ppi, int area_width) {
    // std::nearbyint rounds halves to even in the default rounding mode.
    return std::min(std::max(270, static_cast<int>(std::nearbyint(335 * ppi / 96))),
                    area_width - 8);
}

ResultCard::ResultCard(tk::Tk& parent, const imaging::PixelBox& display,
                       std::function<void()> on_details, std::function<void()> on_close_)
    : bounds(snapwell::work_area(display)), on_close(std::move(on_close_)), tk_(parent) {
    tk::Tk& tk = tk_;
    window = tk.unique_path(".", "card");
    tk.call({"toplevel", window});
    try {
        build(std::move(on_details));
    } catch (...) {
        // The widgets' commands point at this card, which never came to be.
        try {
            tk.destroy(window);
        } catch (const host::TkError&) {
        }
        // The destructor does not run for a card whose constructor throws, which is why the window
        // is removed above.
        throw;
    }
}

void ResultCard::build(std::function<void()> on_details) {
    tk::Tk& tk = tk_;
    // Hidden until it has its style, contents and position, so the half-built window does not
    // flash up.
    tk.withdraw(window);
    tk.wm_title(window, "Norvane | Scanning");
    // Borderless: no window manager frame, and the window manager never hands it the focus.
    tk.overrideredirect(window, true);
    apply_passive_style(tk, window);
    tk.topmost(window, true);
    tk.call({window, "configure", "-background", EDGE});

    // Each close path copies on_close before calling it: the owner's close destroys this card,
    // and with it the member the call came from.
    auto close = [this] {
        auto fn = on_close;
        if (fn) fn();
    };

    const std::string content = window + ".content";
    tk.call({"frame", content, "-background", CARD, "-padx", 13, "-pady", 9});
    // The one-pixel padding lets the toplevel's EDGE background show around the frame, which draws
    // the card's border.
    tk.call({"pack", content, "-fill", "both", "-expand", true, "-padx", 1, "-pady", 1});

    const std::string header = content + ".header";
    tk.call({"frame", header, "-background", CARD});
    tk.call({"pack", header, "-fill", "x"});
    tk.call({"label", header + ".brand", "-text", "NORVANE", "-background", CARD, "-foreground",
             "#f2ba76", "-font", font(9, true)});
    tk.call({"pack", header + ".brand", "-side", "left"});
    const std::string close_button = header + ".close";
    tk.call({"button",
             close_button,
             "-text",
             "×",
             "-background",
             CARD,
             "-foreground",
             "#ecedea",
             "-activebackground",
             ACTIVE,
             "-activeforeground",
             "white",
             "-padx",
             6,
             "-pady",
             1,
             "-relief",
             "flat",
             "-borderwidth",
             0,
             "-cursor",
             "hand2",
             "-takefocus",
             true,
             "-command",
             tk.command(std::function<void()>(close), window)});
    tk.call({"pack", close_button, "-side", "right"});

    title = content + ".title";
    tk.call({"label", title, "-text", "Scanning on this computer…", "-background", CARD,
             "-foreground", "#f4f4ef", "-font", font(12, true), "-anchor", "w", "-justify",
             "left"});
    tk.call({"pack", title, "-fill", "x", "-pady", tk::Word::list({2, 0})});

    message = content + ".message";
    tk.call({"label", message, "-text", "Analyzing the selected pixels.", "-background", CARD,
             "-foreground", "#c9cece", "-font", font(9), "-anchor", "w", "-justify", "left"});
    tk.call({"pack", message, "-fill", "x", "-pady", tk::Word::list({2, 0})});

    // Created but not packed, so it takes no room until complete has a summary to show.
    document = content + ".document";
    tk.call({"label", document, "-text", "", "-background", CARD, "-foreground", "#f0c692", "-font",
             font(9), "-anchor", "w", "-justify", "left"});

    details = content + ".details";
    tk.call({"button",
             details,
             "-text",
             "Details",
             "-background",
             CARD,
             "-foreground",
             "#f2ba76",
             "-activebackground",
             ACTIVE,
             "-activeforeground",
             "white",
             "-font",
             font(9),
             "-relief",
             "flat",
             "-borderwidth",
             0,
             "-cursor",
             "hand2",
             "-command",
             tk.command(std::move(on_details), window)});
    tk.call({"pack", details, "-anchor", "e"});
    // Keeps on_details from running while the scan is still going; complete sets the final state.
    tk.call({details, "configure", "-state", "disabled"});

    // Key events in the card's widgets also reach bindings on their toplevel, so this one binding
    // covers them all.
    tk.bind(window, "<Escape>", [close](const tk::Event&) { close(); });

    // The first layout sets size and place before the window appears; the second repeats both once
    // it is shown.
    layout();
    tk.deiconify(window);
    layout();
}

ResultCard::~ResultCard() {
    if (destroyed_) return;
    try {
        destroy();
    } catch (const host::TkError&) {
        // The window went with its root already; nothing is left to remove.
    }
}

// Works from the bounds stored at construction and the labels' current texts, so it has to run
// again whenever a text changes.
void ResultCard::layout() {
    const auto [l, t, r, b] = bounds;
    const double ppi = tk_.call_double({"winfo", "fpixels", window, "1i"});
    const int width = card_width(ppi, r - l);
    // The wrap width follows the card's width: 335 leaves lines of 300 pixels. Of the 35, 28 are
    // the frame's 13 and 1 pixels on both sides.
    for (const std::string& label : {title, message, document})
        tk_.call({label, "configure", "-wraplength", width - 35});
    // Tk recomputes requested sizes when idle; without this, reqheight would still describe the
    // old text and wrapping.
    tk_.update_idletasks();
    const int height = std::min(tk_.winfo_int("reqheight", window), b - t - 8);
    // card_width leaves at least 8 pixels free, so pad lies between 4 and 16: a card of 292 in an
    // area 300 wide gets 4, and one of 335 in 1920 gets 16.
    const int pad = std::min(16, std::max(2, floor_div(r - l - width, 2)));
    // A card given the area's height less 8 has room for 4 pixels above and below it, not 16:
    // the bottom gap shrinks so the card stays inside its work area.
    const int bottom_pad = std::min(pad, floor_div(b - t - height, 2));
    snapwell::position(tk_, window,
                       {r - width - pad, b - height - bottom_pad, r - pad, b - bottom_pad}, true);
}

void ResultCard::complete(const std::string& title_text, const std::string& message_text,
                          bool details_enabled,
                          const std::optional<std::string>& document_summary) {
    tk_.wm_title(window, "Norvane | Scan result");
    tk_.call({title, "configure", "-text", title_text});
    tk_.call({message, "configure", "-text", card_message(message_text)});
    if (document_summary && !document_summary->empty()) {
        tk_.call({document, "configure", "-text", *document_summary});
        // Packing before the Details button puts the line between message and button, although it
        // was not packed when the button was.
        tk_.call(
            {"pack", document, "-fill", "x", "-pady", tk::Word::list({3, 0}), "-before", details});
    }
    tk_.call({details, "configure", "-state", details_enabled ? "normal" : "disabled"});
    layout();
    // A second result must not leave the first one's timer running, or the card would expire too
    // early and one id would be lost to destroy.
    if (timer) tk_.after_cancel(*timer);
    timer = tk_.after(EXPIRY_MS, [this] { expire(); });
}

void ResultCard::expire() {
    // This id has just fired; clearing it keeps a destroy called from on_close from cancelling a
    // spent timer.
    timer.reset();
    const auto [x, y] = tk_.pointer_xy();
    const int rootx = tk_.winfo_int("rootx", window);
    const int rooty = tk_.winfo_int("rooty", window);
    const int width = tk_.winfo_int("width", window);
    const int height = tk_.winfo_int("height", window);
    // Right and bottom edges are excluded: with rootx 1569 and width 335, x counts as inside from
    // 1569 to 1903.
    if (rootx <= x && x < rootx + width && rooty <= y && y < rooty + height) {
        timer = tk_.after(RECHECK_MS, [this] { expire(); });
        return;
    }
    auto fn = on_close;  // may destroy this card
    // Must stay the last step, since the card's members may be gone when the call returns.
    if (fn) fn();
}

void ResultCard::destroy() {
    // Set before the Tk calls, so that if one of them throws, the destructor does not try the
    // removal again.
    destroyed_ = true;
    if (timer) {
        tk_.after_cancel(*timer);
        timer.reset();
    }
    tk_.destroy(window);
}

}  // namespace glimcard

extern "C" NV_EXPORT void glimcard_module_init() {
    // Everything the card needs (Tk, the screen geometry module) is bound when this library is
    // linked and loaded; there are no tables to build at load time.
}
