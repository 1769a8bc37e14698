/*
 * Builds the reader's vocabulary of compiled patterns and looks up row labels in it.
 * paperwit_module_init constructs one Vocabulary, whose constructor sends its patterns through
 * compile, and so through python_pattern, and turns the static schema table into label matchers.
 * The result sits behind a single pointer that vocabulary() hands out by reference, so the init
 * call has to come before any lookup. labels_of then picks the list for a document kind, and
 * match_label walks that list to find a row's label and the offset of its value.
 */
#include "paperwit/schema.h"

#include <memory>

#include "host/errors.h"
#include "paperwit/paperwit.h"
#include "paperwit/text.h"

namespace paperwit {
namespace {

// White space as Python's \s knows it.
constexpr std::string_view SPACE_SET =
    "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    "\\x{202f}\\x{205f}\\x{3000}";
// What i and I also match there when case is ignored: İ and ı.
constexpr std::string_view DOTTED_I = "\\x{130}\\x{131}";

bool is_i(char32_t c) {
    return c == 'i' || c == 'I';
}

// Views of string literals, so the table copies no text; build_labels makes the owned strings.
struct SchemaRow {
    std::string_view label, pattern, form;
};
struct SchemaKind {
    std::string_view kind;
    std::vector<SchemaRow> rows;
};

// Read once, to build the label matchers; the order of each list decides which label wins.
const std::vector<SchemaKind>& schema() {
    // A narrow label has to stand before a broader one that would match the same row. For "Insurer
    // NAIC number 123" the plain Insurer pattern would also match, leaving "NAIC number 123" as
    // the value; "Total due" likewise has to reach Amount due before Total. The "Document" kind
    // stays last because labels_of falls back on the last entry.
    static const std::vector<SchemaKind> SCHEMA = {
        {"Insurance document",
         {
             {"Insurer NAIC number", "insurer NAIC (?:code|number|no\\.?)", "number"},
             {"Insured property", "insured property (?:location|address)", "text"},
             {"Insurer",
              "insurer(?:\\s+[a-f])?(?:\\s+name)?|insurance company|issuing company|carrier(?: "
              "name)?",
              "text"},
             {"Named insured", "named insured|insured(?: name)?|policyholder", "text"},
             {"Policy number", "policy\\s*(?:number|no\\.?|#)", "number"},
             {"Policy period", "policy (?:period|term)|coverage period", "period"},
             {"Effective date", "(?:policy |coverage )?effective(?: date)?|policy eff", "date"},
             {"Expiration date", "(?:policy |coverage )?expir(?:y|ation)(?: date)?|policy exp",
              "date"},
             {"Coverage", "type of insurance|coverage type|coverage", "text"},
             {"Per occurrence", "(?:each|per) occurrence(?: limit)?", "money"},
             {"Aggregate limit", "(?:general )?aggregate(?: limit)?", "money"},
             {"Coverage limit", "(?:coverage |liability )?limits?(?: of liability)?", "money"},
             {"Deductible", "deductible", "money"},
             {"Premium", "(?:total |annual )?premium", "money"},
             {"Certificate holder", "certificate holder", "text"},
             {"Claim number", "claim\\s*(?:number|no\\.?|#)", "number"},
         }},
        {"ID document",
         {
             {"Name", "(?:full |legal )?name", "text"},
             {"Surname", "(?:1\\s+)?(?:family name|last name|surname|LN)", "text"},
             {"Given names", "(?:2\\s+)?(?:given names?|first name|FN)", "text"},
             {"Document number",
              "(?:4d\\s*)?(?:DLN?|licen[cs]e|ID|document|passport|card)\\s*(?:number|no\\.?|#)|4d(?"
              ":"
              "\\s+DLN?)?|DLN?",
              "number"},
             {"Expiration date",
              "(?:4b\\s*)?(?:expires|expiry|expiration(?: date)?|EXP)|date of expiry", "date"},
             {"Issue date", "(?:4a\\s*)?(?:ISS|issued|issue date)|date of issue", "date"},
             {"Date of birth", "(?:3\\s*)?(?:DOB|date of birth|birth date)", "date"},
             {"Class", "(?:9\\s*)?class", "text"},
             {"Issuing authority", "issuing authority|issued by", "text"},
         }},
        {"Invoice",
         {
             {"Vendor", "vendor|supplier|seller|issued by", "text"},
             {"Billed to", "bill(?:ed)? to|customer", "text"},
             {"Invoice number", "invoice\\s*(?:number|no\\.?|#)", "number"},
             {"Invoice date", "invoice date|date issued", "date"},
             {"Due date", "(?:payment )?due date|due", "date"},
             {"Amount due", "(?:amount|balance) due|total due", "money"},
             {"Total", "(?:grand )?total(?: amount)?", "money"},
             {"Tax", "(?:sales )?tax", "money"},
         }},
        {"Document",
         {
             {"Subject", "subject|regarding", "text"},
             {"From", "from|sender", "text"},
             {"To", "to|recipient", "text"},
             {"Date", "date", "date"},
             {"Reference", "reference(?: number| no\\.?)?|account (?:number|no\\.?)", "number"},
         }},
    };
    return SCHEMA;
}

std::vector<KindLabels> build_labels() {
    std::vector<KindLabels> labels;
    for (const SchemaKind& kind : schema()) {
        KindLabels entry{std::string(kind.kind), {}};
        for (const SchemaRow& row : kind.rows) {
            // The group keeps a row's alternatives together under the anchor and the lookahead.
            // The lookahead wants white space, a separator or the end after the label, so that
            // "To" does not match "Total". One separator and the white space around it are then
            // consumed, which makes the end of the match the start of the value: "Policy number:
            // TEST-33881234" ends its match at byte 15, right before "TEST".
            std::string matcher = "^\\s*(?:" + std::string(row.pattern) +
                                  ")(?=\\s|[#:.\\-\u2013]|$)\\s*[:#\u2013-]?\\s*";
            entry.labels.push_back(
                Label{std::string(row.label), compile(matcher, true), std::string(row.form)});
        }
        labels.push_back(std::move(entry));
    }
    return labels;
}

// Null until paperwit_module_init has succeeded. A second successful init would destroy the
// vocabulary that earlier references and LabelMatch pointers lead into.
std::unique_ptr<const Vocabulary> loaded;

}  // namespace

// One pass copies the pattern member by member and replaces just \s and, when case is ignored, i
// and I. For example "id" becomes "[iI\x{130}\x{131}]d". With ignore_case set, an unescaped i in
// group syntax would be rewritten as well, so inline flags such as (?i) do not belong in these
// patterns.
std::string python_pattern(std::string_view pattern, bool ignore_case) {
    std::string out;
    std::size_t pos = 0;
    // One member of the pattern: an escape or a character. `literal` is the character it
    // stands for when it stands for one (not a class such as \d or \s).
    struct Member {
        std::string_view source;
        bool is_escape = false;
        bool literal = true;
        char32_t c = 0;
    };
    // Takes the member at pos and moves pos past it. A lone backslash at the very end comes back
    // as an ordinary character and is copied out, leaving its rejection to the regex compiler.
    auto read = [&]() {
        Member m;
        std::size_t at = pos;
        m.c = text::next_char(pattern, pos);
        if (m.c == '\\' && pos < pattern.size()) {
            m.is_escape = true;
            m.c = text::next_char(pattern, pos);
            // These escapes are classes, anchors or numeric references; inside brackets they
            // cannot begin a range, nor do they count when looking for an i.
            m.literal =
                std::u32string_view(U"sSdDwWbBAZ0123456789").find(m.c) == std::u32string_view::npos;
        }
        m.source = pattern.substr(at, pos - at);
        return m;
    };
    // SPACE_SET is bare class content: inside an open class it is added as it is, elsewhere it
    // needs brackets of its own.
    auto spaces = [](bool in_class) {
        return in_class ? std::string(SPACE_SET) : "[" + std::string(SPACE_SET) + "]";
    };
    while (pos < pattern.size()) {
        Member m = read();
        if (m.is_escape) {
            out += m.c == 's' ? spaces(false) : std::string(m.source);
            continue;
        }
        if (m.c == '[') {
            out += '[';
            // The caret is copied before the members are counted, so that a bracket right after it
            // still counts as the first member.
            if (pos < pattern.size() && pattern[pos] == '^') out += pattern[pos++];
            bool first = true, has_i = false;
            while (pos < pattern.size()) {
                Member item = read();
                // A closing bracket in first place is a literal member, as in "[]a]"; an escaped
                // one never closes the class.
                if (item.c == ']' && !item.is_escape && !first) break;
                first = false;
                out += item.is_escape && item.c == 's' ? spaces(true) : std::string(item.source);
                if (!item.literal) continue;
                char32_t low = item.c, high = item.c;
                if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
                    ++pos;
                    Member end = read();
                    out += '-';
                    out += end.source;
                    high = end.c;
                }
                // A range counts when it spans either letter: "[a-z]" contains i and gets the two
                // extra letters, "[a-f]" does not.
                if ((low <= 'I' && 'I' <= high) || (low <= 'i' && 'i' <= high)) has_i = true;
            }
            // Added once, after the members, since order inside a class does not matter. In a
            // negated class this excludes the two letters too, in step with i itself.
            if (ignore_case && has_i) out += DOTTED_I;
            out += ']';
            continue;
        }
        if (ignore_case && is_i(m.c)) {
            out += "[iI" + std::string(DOTTED_I) + "]";
            continue;
        }
        out += m.source;
    }
    return out;
}

// The flag goes to both steps: the rewriting adds just the special partners of i, while the regex
// option folds the case of the other letters.
host::Regex compile(std::string_view pattern, bool ignore_case) {
    return host::Regex(python_pattern(pattern, ignore_case),
                       ignore_case ? host::Regex::IgnoreCase : host::Regex::None);
}

// Members are initialised in declaration order, which is the order the module binds them.
Vocabulary::Vocabulary()
    : INSURANCE(compile("\\b(insurance|insurer|named insured|policy (?:number|no|period)|"
                        "deductible|certificate of liability|premium)\\b",
                        true)),
      ID(compile("\\b(driver'?s?\\s+licen[cs]e|identification card|identity (?:document|card)|"
                 "passport|identity document|4[ad]\\s+(?:dl|iss)|4b\\s+exp)\\b",
                 true)),
      INVOICE(compile("\\b(invoice|amount due|bill to|balance due)\\b", true)),
      DATE(
          "(?:\\d{1,4}[./-]\\d{1,2}[./-]\\d{2,4}|(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|"
          "Apr(?:il)?|May|Jun(?:e)?|Jul(?:y)?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|"
          "Nov(?:ember)?|Dec(?:ember)?)\\s+\\d{1,2},?\\s+\\d{4})"),
      MONEY(
          "(?:USD\\s*|\\$\\s*)?\\d[\\d,]*(?:\\.\\d{2})?(?:\\s*(?:USD|per (?:claim|occurrence|"
          "person)))?"),
      LABELS(build_labels()),
      readable_letters(compile("[a-zA-Z]{2}", false)),
      placeholder(compile("[\\[\\]{}]|\\b(?:placeholder|line [1-4]|mm/dd/yyyy)\\b", true)),
      number_form(compile("[A-Za-z0-9][A-Za-z0-9 ./-]{2,40}", false)),
      any_digit(compile("\\d", false)),
      clock_time(compile("\\s*\\(\\d{1,2}:\\d{2}\\s*[ap]\\.?m\\.?\\)", true)),
      digit_separator(compile("(?<=\\d)\\s*([/.])\\s*(?=\\d)", false)),
      date(compile(DATE, true)),
      period(compile(DATE + "\\s*(?:[-\u2013\u2014]|to|through|until)\\s*" + DATE, true)),
      money(compile(MONEY, true)),
      personal_text(compile("(?:\\d[\\s.-]*){6}|\\b(?:SSN|passport|DOB)\\b|@", true)),
      ascii_letter(compile("[A-Za-z]", false)),
      not_alphanumeric(compile("[^A-Za-z0-9]", false)),
      personal_excerpt(
          compile("@|<|>|(?:\\d[\\s().-]*){6}|[A-Z]{1,5}[- ]?\\d{3,}|\\b(?:DOB|birth|passport|SSN|"
                  "social security|account|ID|identification|licen[cs]e|routing|password|policy "
                  "number|member number)\\b",
                  true)) {}

// The reference stays valid as long as the loaded vocabulary is not replaced; callers do not own
// it.
const Vocabulary& vocabulary() {
    if (!loaded) throw host::RuntimeError("The document reader is not initialised.");
    return *loaded;
}

// Kinds are compared exactly, including case. The returned reference points into the loaded
// vocabulary, and the call throws as vocabulary() does before initialisation.
const KindLabels& labels_of(std::string_view kind) {
    const auto& all = vocabulary().LABELS;
    for (const KindLabels& entry : all)
        if (entry.kind == kind) return entry;
    // The schema's last kind is "Document", so a new kind has to be inserted before it to keep
    // this fallback.
    return all.back();
}

// The first match wins even if a later label would match more of the text. "Insurer: North Valley"
// fails the first two insurance labels, matches the third, and gives offset 9, past the colon and
// the space. The result points into kind.labels, so the kind has to outlive it.
std::optional<LabelMatch> match_label(const KindLabels& kind, std::string_view text) {
    for (const Label& label : kind.labels)
        if (auto m = label.matcher.match(text)) return LabelMatch{&label, m->end()};
    return std::nullopt;
}

}  // namespace paperwit

// Has to run before the first lookup. If a pattern fails to compile, the exception leaves the
// pointer as it was and the half-built vocabulary is released.
extern "C" void paperwit_module_init() {
    // The vocabulary is published only once every pattern has compiled.
    auto built = std::make_unique<const paperwit::Vocabulary>();
    paperwit::loaded = std::move(built);
}
