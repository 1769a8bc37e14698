// What the user sees of a finished scan: verdict, scores, outlined regions, document panel.
#include <cmath>

#include "glimcard/glimcard.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

// The keys must match the words engine::assessment returns, as result_copy throws for one that is
// not listed. Each guide also goes into the status line between other sentences, so it has to read
// as whole sentences.
const std::array<std::pair<std::string_view, VerdictCopy>, 5> RESULT_COPY = {{
    {"elevated",
     {"Strong AI-generation signals",
      "Both models flagged the selection. Check the original and its source."}},
    {"regional",
     {"AI signals in part of the image",
      "Both models flagged a smaller area. Open Details to see the outlined region."}},
    {"mixed", {"Models disagree", "One model flagged the selection. The result is inconclusive."}},
    {"limited",
     {"Too little image detail",
      "Try the original image at a larger size. This crop cannot establish authenticity."}},
    {"low",
     {"No strong AI signal found",
      "AI edits can go undetected. This result cannot verify an ID or prove a photo is "
      "genuine."}},
}};

const VerdictCopy& result_copy(std::string_view verdict) {
    for (const auto& [key, copy] : RESULT_COPY)
        if (key == verdict) return copy;
    throw host::KeyError(std::string(verdict));
}

// Both limits are strict: 0.01 still gives "1%" and 0.99 gives "99%", while 0.004 gives "<1%".
// With the ends cut off first, rounding never shows a probability as 0% or 100%.
std::string format_score(double value) {
    if (value < 0.01) return "<1%";
    if (value > 0.99) return ">99%";
    // nearbyint rounds in the default mode: to nearest, halves to even (12.5 -> 12).
    return std::to_string(static_cast<long>(std::nearbyint(value * 100.0))) + "%";
}

namespace {

constexpr imaging::Rgb OUTLINE{0xf2, 0xba, 0x76};

}  // namespace

void TamselApp::finish_scan(const Image& image, const engine::Scores& scores,
                            const std::vector<PixelBox>& regions, const DocumentResult& document,
                            const std::optional<engine::Verdict>& verdict) {
    show_document(document);
    // Released before the assessment and lookup below, which can throw; the window would otherwise
    // stay locked against new scans.
    busy = false;
    set_buttons("normal");
    const VerdictCopy& copy =
        result_copy(verdict ? *verdict : engine::assessment(scores, regions, image));
    score_var->set(copy.title);

    std::string line = "Whole selection · ";
    for (std::size_t i = 0; i < engine::MODEL_SPECS.size(); ++i) {
        if (i) line += "    ";
        line += std::string(engine::MODEL_SPECS[i].display_name) + "  " + format_score(scores[i]);
    }
    detail_var->set(line);

    if (card)
        card->complete(std::string(copy.title), std::string(copy.guide), true,
                       paperwit::card_text(document));

    Image outlined = image;
    // Scaled with the image because the preview shrinks a large one to fit: 4000 pixels wide gives
    // 20, while a width under 800 gets the minimum of 3.
    const int line_width = std::max(3, image.width() / 200);
    for (const PixelBox& region : regions)
        outlined = imaging::draw_rectangle(outlined, region, OUTLINE, line_width);
    // The outlines are drawn once here, not on every redraw of the preview.
    if (!regions.empty()) outlined = imaging::in_memory(outlined);
    // Just the shown image carries the outlines. preview_original keeps the unmarked one, so a
    // region dragged next is cropped and scored without them.
    preview_source = outlined;
    schedule_preview();

    status_var->set("Scan complete. " + std::string(copy.guide) +
                    " Flagged regions: " + std::to_string(regions.size()) + ".");

    // With no card and a hidden window there is nothing on screen to keep the run open for; a
    // window that has been opened stays.
    if (external_file && !card && tk->wm_state(".") == "withdrawn") close();
}

void TamselApp::show_document(const DocumentResult& shown) {
    document = shown;
    // Hidden first, so an empty result, such as begin_scan passes, leaves no panel from the
    // previous scan.
    tk->call({"pack", "forget", document_frame});
    // A disabled Tk text widget ignores inserts and deletes from code too, so it is unlocked here
    // and locked again at the end.
    tk->call({document_body, "configure", "-state", "normal"});
    tk->call({document_body, "delete", "1.0", "end"});
    if (shown) {
        std::string kind = shown->kind.empty() ? "Document details" : shown->kind;
        tk->call({document_header, "configure", "-text", kind + "  ·  Read from this selection"});
        tk->call({document_body, "insert", "1.0", paperwit::detail_text(shown)});
        tk->call({"pack", document_frame, "-fill", "x", "-pady", tk::Word::list({5, 0})});
    }
    tk->call({document_body, "configure", "-state", "disabled"});
}

}  // namespace app
