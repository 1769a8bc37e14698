/*
 * Puts a document result into words: card_text gives one short line, detail_text the list of
 * fields and excerpts. Both first return an empty string when there is nothing to tell, then a
 * fixed message for a failed reading, and only after that look at the fields.
 */
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "paperwit/paperwit.h"

namespace paperwit {
namespace {

constexpr std::string_view DOT = " \u00b7 ";
constexpr std::string_view WIDE_DOT = "  \u00b7  ";

struct CardChoice {
    std::string_view kind;
    std::vector<std::string_view> labels;
};

// The fields worth a place on the card, most useful first.
const std::vector<std::string_view>& card_choices(std::string_view kind) {
    static const std::array<CardChoice, 3> CHOICES = {{
        {"Insurance document",
         {"Policy period", "Expiration date", "Effective date", "Deductible"}},
        {"ID document", {"Expiration date", "Issue date"}},
        {"Invoice", {"Amount due", "Total", "Due date"}},
    }};
    // Static, because the function returns a reference.
    static const std::vector<std::string_view> NONE;
    for (const CardChoice& choice : CHOICES)
        if (choice.kind == kind) return choice.labels;
    return NONE;
}

// An error or a bare kind still counts as something, so that a failed reading gets its message.
bool nothing(const DocumentResult& document) {
    if (!document) return true;
    const Document& d = *document;
    return !d.error && d.kind.empty() && d.fields.empty() && d.excerpts.empty();
}

}  // namespace

std::string card_text(const DocumentResult& document) {
    if (nothing(document)) return {};
    const Document& d = *document;
    if (d.error) return "Text reading incomplete" + std::string(DOT) + "See Details";
    // A value still equal to VERIFY is passed over: with the policy period unverified and an
    // expiration date of 01/01/2028, the card shows the expiration date.
    for (std::string_view label : card_choices(d.kind)) {
        auto value = d.field(label);
        if (value && *value != VERIFY)
            return d.kind + std::string(DOT) + std::string(label) + " " + *value;
    }
    // Without a usable preferred field, the card counts the fields whose value is not VERIFY.
    std::size_t count = 0;
    for (const Field& f : d.fields)
        if (f.value != VERIFY) ++count;
    if (count == 0) return d.kind + std::string(DOT) + "See Details";
    return d.kind + std::string(DOT) + std::to_string(count) + " readable field" +
           (count == 1 ? "" : "s");
}

std::string detail_text(const DocumentResult& document) {
    if (nothing(document)) return {};
    const Document& d = *document;
    if (d.error) return "Text reading did not finish. Try a clearer or smaller selection.";
    std::vector<std::string> lines;
    // Unlike the card, this lists VERIFY values too.
    for (const Field& f : d.fields) lines.push_back(f.label + std::string(WIDE_DOT) + f.value);
    for (const std::string& e : d.excerpts) lines.push_back(e);
    if (lines.empty()) return "No labeled values were clear enough to display.";
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace paperwit
