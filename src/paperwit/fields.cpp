/*
 * Turns recognised text rows into a document of labelled fields and free-text lines. organize
 * first settles the kind from the readable rows together, since the kind selects the label set
 * used for matching. It then walks the rows in order: a value comes from the label's own row or,
 * when nothing follows the label there, from neighbour_value, and it is shown only if its
 * confidence is high enough. Values that contradict each other under one label are replaced by
 * VERIFY.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "paperwit/paperwit.h"
#include "paperwit/schema.h"
#include "paperwit/text.h"

namespace paperwit {
namespace {

constexpr double READABLE_CONFIDENCE = 48;
constexpr double EXCERPT_CONFIDENCE = 77;
constexpr double SHOWN_CONFIDENCE = 70;
constexpr std::size_t MAX_FIELDS = 14;
constexpr std::size_t MAX_EXCERPTS = 2;

// The smaller of two confidences, or the first when neither is smaller (a NaN never is).
double lower(double a, double b) {
    return b < a ? b : a;
}

std::string kind_of(const std::vector<TextRow>& rows) {
    const Vocabulary& vocab = vocabulary();
    std::string combined;
    bool first = true;
    for (const TextRow& row : rows) {
        // The negated comparison also drops a NaN confidence.
        if (!(row.confidence >= READABLE_CONFIDENCE) || !vocab.readable_letters.search(row.text))
            continue;
        if (!first) combined += '\n';
        combined += row.text;
        first = false;
    }
    // The order decides for text that matches several patterns: one with both ID and invoice
    // wording becomes an ID document.
    if (vocab.ID.search(combined)) return "ID document";
    if (vocab.INSURANCE.search(combined)) return "Insurance document";
    if (vocab.INVOICE.search(combined)) return "Invoice";
    return "Document";
}

bool is_label(const KindLabels& labels, std::string_view text) {
    return match_label(labels, text).has_value();
}

struct Value {
    std::string text;
    double confidence;
};

// The value of a label row that holds none of its own: the nearest row to its right on the
// same line, else the row just below it when it starts under the label.
Value neighbour_value(const std::vector<TextRow>& rows, std::size_t index,
                      const KindLabels& labels) {
    const TextRow& label = rows[index];
    const imaging::PixelBox& box = label.box;
    // The limits below scale with the label's height, taken as at least 1. At height 20, a
    // neighbour of equal height may start up to 60 pixels to the right and must share at least 13
    // pixels of height.
    double h = std::max(box.bottom - box.top, 1);
    const TextRow* right = nullptr;
    double best_gap = 0;
    for (const TextRow& candidate : rows) {
        const imaging::PixelBox& nbox = candidate.box;
        double gap = static_cast<double>(nbox.left) - box.right;
        double overlap =
            static_cast<double>(std::min(nbox.bottom, box.bottom)) - std::max(nbox.top, box.top);
        double candidate_height = nbox.bottom - nbox.top;
        if (gap < 0 || gap > 3 * h) continue;
        if (!(overlap >= 0.65 * std::min(candidate_height, h))) continue;
        if (!right || gap < best_gap) {
            right = &candidate;
            best_gap = gap;
        }
    }
    if (right) {
        // Another label to the right means this one has no value, and the row below is not tried.
        if (is_label(labels, right->text)) return {"", label.confidence};
        return {right->text, lower(label.confidence, right->confidence)};
    }
    if (index + 1 < rows.size()) {
        const TextRow& below = rows[index + 1];
        // At height 20 the row below may start up to 32 pixels down and 28 to either side; the
        // bound of -2 tolerates a slight overlap.
        double sep = static_cast<double>(below.box.top) - box.bottom;
        bool aligned =
            std::abs(static_cast<double>(below.box.left) - box.left) <= std::max(1.4 * h, 15.0);
        if (sep >= -2 && sep <= 1.6 * h && aligned && !is_label(labels, below.text))
            return {below.text, lower(label.confidence, below.confidence)};
    }
    return {"", label.confidence};
}

}  // namespace

DocumentResult organize(const std::vector<TextRow>& rows) {
    std::string kind = kind_of(rows);
    const KindLabels& labels = labels_of(kind);
    std::vector<Field> fields;
    std::vector<std::string> excerpts;

    for (std::size_t index = 0; index < rows.size(); ++index) {
        const TextRow& row = rows[index];
        if (row.confidence < READABLE_CONFIDENCE) continue;
        auto found = match_label(labels, row.text);
        if (!found) {
            if (kind == "Document" && row.confidence >= EXCERPT_CONFIDENCE &&
                text::split(row.text).size() >= 3) {
                std::string clean = safe_excerpt(row.text);
                if (!clean.empty() &&
                    std::find(excerpts.begin(), excerpts.end(), clean) == excerpts.end())
                    excerpts.push_back(std::move(clean));
            }
            continue;
        }
        Value value{std::string(text::strip(std::string_view(row.text).substr(found->end))),
                    row.confidence};
        if (value.text.empty()) value = neighbour_value(rows, index, labels);

        // A value under the limit is withheld whatever its form; one taken from a neighbour
        // carries the lower confidence of label and value.
        std::string shown = value.confidence >= SHOWN_CONFIDENCE
                                ? field_value(value.text, found->label->form)
                                : std::string(VERIFY);
        const std::string& key = found->label->label;
        auto existing = std::find_if(fields.begin(), fields.end(),
                                     [&](const Field& f) { return f.label == key; });
        if (existing == fields.end()) {
            fields.push_back({key, shown});
        } else {
            // A conflict is final: after A and B the field holds VERIFY, so a later A differs from
            // it and changes nothing.
            if (existing->value != shown) shown = std::string(VERIFY);
            existing->value = shown;
        }
    }

    if (kind == "Document" && fields.empty()) {
        std::size_t words = 0;
        for (const std::string& e : excerpts) words += text::split(e).size();
        // Counted over all excerpts before the cut to two: one line of four words gives no
        // document, two different lines of three words do.
        if (words < 5) return std::nullopt;
    }
    // Cut only after the loop, so later rows could still contradict the fields that stay.
    if (fields.size() > MAX_FIELDS) fields.resize(MAX_FIELDS);
    if (excerpts.size() > MAX_EXCERPTS) excerpts.resize(MAX_EXCERPTS);
    return Document{
        .error = false, .kind = kind, .fields = std::move(fields), .excerpts = std::move(excerpts)};
}

}  // namespace paperwit
