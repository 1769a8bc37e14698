/*
 * Turns Tesseract's TSV into rows of text, each with a box and a confidence. lines_from_tsv keeps
 * the word lines, gathers them by the four fields that identify a printed line, and only then
 * walks each group word by word, handing a segment to add_row at every wide gap and at the group's
 * end. Words are neighbours in the order the TSV lists them; nothing sorts them by position first.
 * A malformed number raises host::ValueError and ends the whole call, so the caller gets either
 * the full list or none.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/errors.h"
#include "paperwit/paperwit.h"
#include "paperwit/text.h"

// Tesseract reports one TSV line per page, block, paragraph, text line and word. Field
// extraction wants pieces of lines instead: a label at the left of a printed line and its
// value far to the right, or two columns side by side, must become separate rows.
namespace paperwit {
namespace {

constexpr std::size_t COLUMNS = 12;
constexpr double GAP_HEIGHTS = 3.5;  // a gap wider than 3.5 word heights cuts the line ...
constexpr double MIN_GAP = 60;       // ... but never one of 60 pixels or less

// right and bottom are edges, not sizes: the TSV's width and height are added to left and top
// before a Word is built.
struct Word {
    std::string text;
    double confidence;
    int left, top, right, bottom;
};

// At most 12 fields; the last keeps the rest of the line, tabs included.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Stops after eleven fields, so the push after the loop supplies the twelfth. A line with
    // fewer tabs yields fewer fields, which the caller uses to skip it.
    while (fields.size() + 1 < COLUMNS) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

int integer(std::string_view field) {
    auto value = text::parse_int(field);
    if (!value)
        throw host::ValueError("The text reader gave a word box that is not a whole number.");
    return *value;
}

// Adds in 64 bits so that a sum beyond int is noticed instead of overflowing: 2147483647 + 1
// throws.
int edge(int origin, int extent) {
    std::int64_t sum = static_cast<std::int64_t>(origin) + extent;
    if (sum < std::numeric_limits<int>::min() || sum > std::numeric_limits<int>::max())
        throw host::ValueError("The text reader gave a word box outside the page.");
    return static_cast<int>(sum);
}

bool has_letter_or_digit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Words without an ASCII letter or digit, such as a lone dash, add to the text and the box but not
// to the confidence, which is the lowest among the other words. A segment made only of such words
// gives no row; an empty one also returns here, before front() is used.
void add_row(std::vector<TextRow>& rows, const std::vector<const Word*>& segment) {
    std::vector<double> confidences;
    for (const Word* w : segment)
        if (has_letter_or_digit(w->text)) confidences.push_back(w->confidence);
    if (confidences.empty()) return;
    TextRow row;
    row.confidence = confidences.front();
    for (double c : confidences)
        if (c < row.confidence) row.confidence = c;
    row.box = {segment.front()->left, segment.front()->top, segment.front()->right,
               segment.front()->bottom};
    for (const Word* w : segment) {
        if (w != segment.front()) row.text += ' ';
        row.text += w->text;
        row.box.left = std::min(row.box.left, w->left);
        row.box.top = std::min(row.box.top, w->top);
        row.box.right = std::max(row.box.right, w->right);
        row.box.bottom = std::max(row.box.bottom, w->bottom);
    }
    rows.push_back(std::move(row));
}

}  // namespace

std::vector<TextRow> lines_from_tsv(std::string_view tsv) {
    if (!text::valid_utf8(tsv)) throw host::ValueError("The recognised text is not UTF-8.");
    using Key = std::array<std::string_view, 4>;
    std::map<Key, std::size_t> group_of;
    std::vector<std::vector<Word>> groups;
    for (std::string_view line : text::split_lines(tsv)) {
        std::vector<std::string_view> f = fields_of(line);
        // Level 5 marks a word. The header and the page, block, paragraph and line entries fail
        // this test, as does a line with too few fields.
        if (f.size() != COLUMNS || f[0] != "5") continue;
        std::string_view word = text::strip(f[11]);
        if (word.empty()) continue;
        int left = integer(f[6]), top = integer(f[7]);
        int width = integer(f[8]), height = integer(f[9]);
        auto confidence = text::parse_float(f[10]);
        if (!confidence)
            throw host::ValueError("The text reader gave a confidence that is not a number.");
        Word w{std::string(word), *confidence, left, top, edge(left, width), edge(top, height)};
        Key key{f[1], f[2], f[3], f[4]};
        // The map holds indexes into groups. A new key gets the current size, and the emplace_back
        // that follows makes that index valid, so both must stay together.
        auto [it, added] = group_of.try_emplace(key, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(std::move(w));
    }

    std::vector<TextRow> rows;
    for (const std::vector<Word>& group : groups) {
        // Segments point into the group's words, which is why they are built only after every
        // group is complete: a later push_back could move the words.
        std::vector<const Word*> segment;
        for (const Word& w : group) {
            if (!segment.empty()) {
                double gap = static_cast<double>(w.left) - segment.back()->right;
                double height = static_cast<double>(w.bottom) - w.top;
                // For a word 20 pixels high the limit is 70, so a gap of 71 cuts and 70 does not;
                // at height 10 the limit is 60, not 35. Overlapping words give a negative gap and
                // stay together.
                if (gap > std::max(GAP_HEIGHTS * height, MIN_GAP)) {
                    add_row(rows, segment);
                    segment.clear();
                }
            }
            segment.push_back(&w);
        }
        if (!segment.empty()) add_row(rows, segment);
    }
    // Top to bottom, then left to right. Rows with the same corner keep the order in which their
    // groups first appeared.
    std::stable_sort(rows.begin(), rows.end(), [](const TextRow& a, const TextRow& b) {
        return a.box.top != b.box.top ? a.box.top < b.box.top : a.box.left < b.box.left;
    });
    return rows;
}

}  // namespace paperwit
