#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/export.h"
#include "imaging/pixel_box.h"

namespace tk {
class Tk;
}

// The result card: a small borderless, topmost card at the bottom-right corner of a display's
// work area. It says that a scan runs, then shows a result with a Details and a close action,
// and some time after the result asks its owner to close it unless the pointer rests on it. It
// never scans, never opens the main window and never ends the application: it only calls the
// two callbacks its owner gives it. GUI thread only.
namespace glimcard {

inline constexpr std::string_view MODULE_DOC =
    "Small passive scan card. Only the Details action opens the full review workspace.";

// Delays of the expiry: after a result, and again while the pointer rests on the card.
inline constexpr int EXPIRY_MS = 14000;
inline constexpr int RECHECK_MS = 1500;

// The card's width in pixels on a screen of ppi pixels per inch in a work area area_width
// wide: 335 at 96 ppi, scaled (halves rounded to even), at least 270, and at most the area's
// width less 8.
NV_EXPORT int card_width(double ppi, int area_width);

// A message as the card shows it, so that a long error keeps its beginning on a card of a few
// lines: each word of more than LONG_WORD characters (a path, typically) keeps its first and
// last characters around "…", and a text still longer than MESSAGE_LIMIT characters is cut
// there and ends in "…". Characters are counted in UTF-8 code points; white space is kept.
inline constexpr std::size_t LONG_WORD = 60;
inline constexpr std::size_t MESSAGE_LIMIT = 320;
NV_EXPORT std::string card_message(std::string_view text);

class NV_EXPORT ResultCard {
  public:
    // Builds the card on the display box `display` (desktop pixels) as a child of parent's root
    // and shows it in its scanning state, without taking the keyboard focus. on_details runs on
    // the Details button while it is enabled; on_close on the close button, on Escape in the
    // card and at expiry, and is expected to lead to destroy. Tk errors propagate as TkError.
    ResultCard(tk::Tk& parent, const imaging::PixelBox& display, std::function<void()> on_details,
               std::function<void()> on_close);
    // Destroys the card when the owner has not (as destroy, without on_close); the Tk object
    // must outlive the card.
    ~ResultCard();
    ResultCard(const ResultCard&) = delete;
    ResultCard& operator=(const ResultCard&) = delete;

    // Shows a result: the title, the message (as card_message gives it), an enabled or disabled
    // Details action, and a
    // document summary line when one is given non-empty (an empty or missing one leaves the
    // line as it was). Restarts the expiry: on_close follows EXPIRY_MS later unless the pointer
    // is on the card then.
    void complete(const std::string& title, const std::string& message, bool details = true,
                  const std::optional<std::string>& document_summary = std::nullopt);
    // The expiry timer's callback: re-arms for RECHECK_MS while the pointer is on the card (left
    // and top edges included), else calls on_close.
    void expire();
    // Sizes the card by the screen's pixels per inch and places it at the work area's
    // bottom-right corner.
    void layout();
    // Removes the card and cancels its pending expiry; does not call on_close.
    void destroy();

    // The work area of the card's display (left, top, right, bottom), the owner's close action,
    // the pending expiry's Tk timer id, and the paths of the card's widgets.
    std::array<int, 4> bounds;
    std::function<void()> on_close;
    std::optional<std::string> timer;
    std::string window, title, message, document, details;

  private:
    void build(std::function<void()> on_details);
    tk::Tk& tk_;
    bool destroyed_ = false;
};

}  // namespace glimcard

extern "C" NV_EXPORT void glimcard_module_init();
