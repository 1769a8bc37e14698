#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/export.h"
#include "host/regex.h"

// The reader's vocabulary: document-kind patterns, the labels of each kind with their value
// forms, and the date and money patterns. Built once when the module loads, read-only after.
namespace paperwit {

// A pattern written in Python's re dialect, rewritten so that PCRE2 gives the same
// results: white space is that dialect's set (PCRE2's \s lacks U+001C..U+001F and adds
// U+180E), and ignoring case also pairs i and I with the dotless ı and the dotted İ.
// The reader's patterns use \s but never \S, which is left as PCRE2 reads it.
NV_EXPORT std::string python_pattern(std::string_view pattern, bool ignore_case);
// python_pattern compiled; ValueError when it does not compile.
NV_EXPORT host::Regex compile(std::string_view pattern, bool ignore_case);

struct Label {
    std::string label;
    host::Regex matcher;  // applied with match at the start of a row's text
    std::string form;     // "number", "text", "date", "period" or "money"
};

struct KindLabels {
    std::string kind;
    std::vector<Label> labels;
};

struct Vocabulary {
    Vocabulary();  // compiles everything in binding order; throws the first compile error

    host::Regex INSURANCE;
    host::Regex ID;
    host::Regex INVOICE;
    std::string DATE;                // plain pattern text, applied ignoring case
    std::string MONEY;               // plain pattern text, applied ignoring case as a full match
    std::vector<KindLabels> LABELS;  // "Insurance document", "ID document", "Invoice", "Document"

    // The patterns the operations apply.
    host::Regex readable_letters;  // two ASCII letters in a row
    host::Regex placeholder;       // brackets and template words
    host::Regex number_form;       // full match of an identifying number
    host::Regex any_digit;
    host::Regex clock_time;       // "(12:01 a.m.)" with the white space before it
    host::Regex digit_separator;  // white space around "/" or "." between digits
    host::Regex date;             // DATE, ignoring case
    host::Regex period;           // DATE to DATE, ignoring case
    host::Regex money;            // MONEY, ignoring case
    host::Regex personal_text;    // six digits, SSN/passport/DOB, an at sign
    host::Regex ascii_letter;
    host::Regex not_alphanumeric;
    host::Regex personal_excerpt;
};

// The loaded vocabulary; RuntimeError when the module has not been initialised.
NV_EXPORT const Vocabulary& vocabulary();

// The labels of a kind; the plain "Document" list for an unknown kind.
NV_EXPORT const KindLabels& labels_of(std::string_view kind);

struct LabelMatch {
    const Label* label;
    std::size_t end;  // byte offset where the row's value begins
};
// The first label of the kind whose matcher matches at the start of text.
NV_EXPORT std::optional<LabelMatch> match_label(const KindLabels& kind, std::string_view text);

}  // namespace paperwit
