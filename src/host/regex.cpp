// Compiles patterns with PCRE2 after rewriting their word escapes, and turns match results into
// byte offsets over a shared copy of the text. The constructor passes the pattern through
// WordRewriter once; after that search, match, fullmatch and finditer differ only in the start and
// options they give to run, which makes the Match. findall and both forms of sub are built on
// finditer, so they share its treatment of empty matches. The width macro has to be defined before
// pcre2.h is included, because it selects the 8-bit function names.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "host/regex.h"

#include <pcre2.h>

#include <algorithm>

#include "host/errors.h"

namespace host {

namespace {

// Word characters as Python's re knows them: what str.isalnum() accepts (letters, and digits
// and numbers of every script) and the underscore. PCRE2 from 10.43 on adds combining marks
// and connector punctuation to \w, and so to \b; written out, a pattern withholds the same
// text whichever PCRE2 is installed.
constexpr std::string_view WORD_SET = "\\p{L}\\p{N}_";
constexpr std::string_view WORD = "[\\p{L}\\p{N}_]";
constexpr std::string_view NOT_WORD = "[^\\p{L}\\p{N}_]";
// Zero-width: a word character behind and none ahead, or the reverse. The negative look-arounds
// also succeed at the edges of the text, so "ab" has boundaries at 0 and 2.
constexpr std::string_view BOUNDARY =
    "(?:(?<=[\\p{L}\\p{N}_])(?![\\p{L}\\p{N}_])|(?<![\\p{L}\\p{N}_])(?=[\\p{L}\\p{N}_]))";
// Python's \B never matches in an empty text.
constexpr std::string_view NOT_BOUNDARY =
    "(?:(?<=[\\p{L}\\p{N}_])(?=[\\p{L}\\p{N}_])|(?<![\\p{L}\\p{N}_])(?![\\p{L}\\p{N}_])"
    "(?:(?<=[\\s\\S])|(?=[\\s\\S])))";

// The bytes of the UTF-8 character that begins at `at`.
std::size_t char_length(std::string_view text, std::size_t at) {
    // The lead byte gives the length: 0xC3 means 2 bytes, 0xE2 means 3. A stray continuation byte
    // counts as 1, and a character cut off by the end of the text is clipped to what is left.
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - at);
}

// Makes a single left-to-right pass. The helpers share pos_ and leave it just behind what they
// consumed, so one object serves one run(). It holds only a view, and the pattern text must
// outlive it.
class WordRewriter {
  public:
    explicit WordRewriter(std::string_view pattern) : pattern_(pattern) {}

    std::string run() {
        std::string out;
        while (more()) {
            std::string_view piece = take();
            // A backslash and its character are consumed together, so "\\w" (an escaped backslash,
            // then a plain w) stays as it is and "\[" opens no class. A lone backslash at the end
            // is passed on unchanged.
            if (piece == "\\" && more()) {
                std::string_view escaped = take();
                if (escaped == "w")
                    out += WORD;
                else if (escaped == "W")
                    out += NOT_WORD;
                else if (escaped == "b")
                    out += BOUNDARY;
                else if (escaped == "B")
                    out += NOT_BOUNDARY;
                else if (escaped == "Q")
                    out += "\\Q" + copy_through("\\E");
                else
                    out += "\\" + std::string(escaped);
            } else if (piece == "[") {
                out += character_class();
            } else if (piece == "(" && pattern_.substr(pos_, 2) == "?#") {
                // A comment ends at its first ")", so nothing is rewritten inside it.
                out += "(" + copy_through(")");
            } else {
                out += piece;
            }
        }
        return out;
    }

  private:
    bool more() const { return pos_ < pattern_.size(); }
    std::string_view take() {
        std::size_t length = char_length(pattern_, pos_);
        std::string_view piece = pattern_.substr(pos_, length);
        pos_ += length;
        return piece;
    }
    std::string copy_through(std::string_view end) {
        // The copied text includes the end marker; without one, the rest of the pattern is copied.
        std::size_t found = pattern_.find(end, pos_);
        std::size_t stop = found == std::string_view::npos ? pattern_.size() : found + end.size();
        std::string copied(pattern_.substr(pos_, stop - pos_));
        pos_ = stop;
        return copied;
    }

    // After "[": the class with \w written out. \W cannot stand inside a class, so a class
    // holding it becomes an alternation: [\W…] is "not a word character, or one of …", and
    // [^\W…] "a word character that is none of …". \b in a class stays a backspace.
    std::string character_class() {
        bool negated = more() && pattern_[pos_] == '^';
        if (negated) ++pos_;
        std::string members;
        bool not_word = false, first = true, closed = false;
        while (more()) {
            std::string_view piece = take();
            // A "]" straight after "[" or "[^" is a member, not the end: "[]a]" has the members
            // "]a".
            if (piece == "]" && !first) {
                closed = true;
                break;
            }
            first = false;
            if (piece == "\\" && more()) {
                std::string_view escaped = take();
                if (escaped == "w")
                    members += WORD_SET;
                else if (escaped == "W")
                    not_word = true;
                else
                    members += "\\" + std::string(escaped);
            } else {
                members += piece;
            }
        }
        // Unterminated: left for PCRE2 to report.
        if (!closed) return std::string(negated ? "[^" : "[") + members;
        // Without \W the class keeps its shape: "[\w-]" becomes "[\p{L}\p{N}_-]".
        if (!not_word) return std::string(negated ? "[^" : "[") + members + "]";
        if (members.empty()) return std::string(negated ? WORD : NOT_WORD);
        // Moved to the front, a "^" would negate the class.
        std::string rest = "[" + std::string(members.front() == '^' ? "\\" : "") + members + "]";
        // "[^\W\d]" becomes "(?:(?![\d])[\p{L}\p{N}_])": the look-ahead rejects the listed
        // members, then one word character is consumed. The group is non-capturing, so the
        // pattern's group numbers don't shift, and a quantifier after the class applies to the
        // whole of it.
        if (negated) return "(?:(?!" + rest + ")" + std::string(WORD) + ")";
        return "(?:" + std::string(NOT_WORD) + "|" + rest + ")";
    }

    std::string_view pattern_;
    std::size_t pos_ = 0;
};

}  // namespace

bool Match::matched(std::size_t group) const {
    // Group n has its start at 2n and its end at 2n + 1. The size is tested first, so a group
    // number the pattern lacks gives false instead of a read past the vector.
    return 2 * group + 1 < offsets_.size() && offsets_[2 * group] != unset;
}

std::string Match::group(std::size_t group) const {
    if (!matched(group)) return {};
    return subject_->substr(offsets_[2 * group], offsets_[2 * group + 1] - offsets_[2 * group]);
}

// Tells an absent group from an empty one: on "b", "(a)?" gives nullopt for group 1 while "(a*)"
// gives "".
std::optional<std::string> Match::group_if(std::size_t group) const {
    if (!matched(group)) return std::nullopt;
    return this->group(group);
}

std::size_t Match::start(std::size_t group) const {
    return matched(group) ? offsets_[2 * group] : unset;
}

std::size_t Match::end(std::size_t group) const {
    return matched(group) ? offsets_[2 * group + 1] : unset;
}

Regex::Regex(std::string_view pattern, int flags) : pattern_(pattern) {
    // PCRE2_UTF also has each subject checked as UTF-8 when it is matched; malformed text comes
    // back as a negative code, which run turns into a ValueError.
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & IgnoreCase) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::string compiled = WordRewriter(pattern_).run();
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(compiled.data()), compiled.size(),
                                     options, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw ValueError(std::string(reinterpret_cast<char*>(message)) + " at position " +
                         std::to_string(offset));
    }
    pcre2_jit_compile(code,
                      PCRE2_JIT_COMPLETE);  // a speed-up only; the interpreter is the fallback
    // Copies of a Regex share one compiled pattern, and the last of them frees it. The deleter
    // restores the type that the void pointer hides.
    code_ =
        std::shared_ptr<void>(code, [](void* c) { pcre2_code_free(static_cast<pcre2_code*>(c)); });
}

std::optional<Match> Regex::run(std::shared_ptr<const std::string> subject, std::size_t pos,
                                unsigned options) const {
    auto* code = static_cast<pcre2_code*>(code_.get());
    // Match data is created per call, so calls on the same Regex share no result buffer, and it is
    // freed on the throwing path too.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    // The whole subject is passed with a start offset, not a substring, so look-behind and
    // boundaries at pos still see the text before it.
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject->data()), subject->size(), pos,
                         options, data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        throw ValueError(reinterpret_cast<char*>(message));
    }
    uint32_t pairs = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &pairs);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match match;
    match.subject_ = std::move(subject);
    match.offsets_.resize(2 * (pairs + 1), Match::unset);
    // rc is one more than the highest group that took part. For "(a)|(b)" on "a" it is 2, and
    // group 2 keeps the unset value from resize; on "b" it is 3, and group 1 is skipped as
    // PCRE2_UNSET.
    for (uint32_t i = 0; i < pairs + 1 && i < static_cast<uint32_t>(rc); ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        match.offsets_[2 * i] = ovector[2 * i];
        match.offsets_[2 * i + 1] = ovector[2 * i + 1];
    }
    return match;
}

std::optional<Match> Regex::search(std::string_view text, std::size_t pos) const {
    // A pos equal to the size is still tried, since an empty match can stand at the end.
    if (pos > text.size()) return std::nullopt;
    return run(std::make_shared<const std::string>(text), pos, 0);
}

std::optional<Match> Regex::match(std::string_view text) const {
    return run(std::make_shared<const std::string>(text), 0, PCRE2_ANCHORED);
}

std::optional<Match> Regex::fullmatch(std::string_view text) const {
    // The end anchor takes part in backtracking: "a|ab" matches all of "ab", although its first
    // alternative stops after one byte.
    return run(std::make_shared<const std::string>(text), 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<Match> Regex::finditer(std::string_view text) const {
    auto subject = std::make_shared<const std::string>(text);
    std::vector<Match> out;
    std::size_t pos = 0;
    bool after_empty = false;
    // For "a*" on "baa": an empty match at 0, no non-empty one there, so pos moves to 1; then "aa"
    // from 1 to 3, and an empty match at 3. The retry at 3 fails at the end of the text and the
    // loop stops with three matches.
    while (pos <= subject->size()) {
        std::optional<Match> found;
        if (after_empty) {
            // An empty match may not repeat where it stood: try a non-empty one there first.
            found = run(subject, pos, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED);
            if (!found) {
                if (pos == subject->size()) break;
                // Steps over one whole character, continuation bytes included, because PCRE2 needs
                // a start offset on a character boundary.
                ++pos;
                while (pos < subject->size() &&
                       (static_cast<unsigned char>((*subject)[pos]) & 0xC0) == 0x80)
                    ++pos;
                after_empty = false;
                continue;
            }
        } else {
            found = run(subject, pos, 0);
            if (!found) break;
        }
        pos = found->end();
        after_empty = found->start() == found->end();
        out.push_back(std::move(*found));
    }
    return out;
}

std::vector<std::string> Regex::findall(std::string_view text) const {
    std::vector<std::string> out;
    for (const Match& m : finditer(text)) out.push_back(m.group(m.group_count() ? 1 : 0));
    return out;
}

std::string Regex::sub(std::string_view text, const std::function<std::string(const Match&)>& with,
                       std::size_t count) const {
    std::string out;
    std::size_t last = 0, done = 0;
    for (const Match& m : finditer(text)) {
        // Matches are collected before any is replaced; count limits only the replacing. Replacing
        // "\d" by "#" in "a1b2" with count 1 copies "a", adds "#", stops, and appends the
        // remaining "b2".
        if (count && done == count) break;
        out.append(text.substr(last, m.start() - last));
        out += with(m);
        last = m.end();
        ++done;
    }
    out.append(text.substr(last));
    return out;
}

std::string Regex::sub(std::string_view text, std::string_view replacement,
                       std::size_t count) const {
    std::string repl(replacement);
    return sub(
        text,
        [&repl](const Match& m) {
            std::string out;
            for (std::size_t i = 0; i < repl.size(); ++i) {
                char c = repl[i];
                if (c != '\\' || i + 1 == repl.size()) {
                    out += c;
                    continue;
                }
                char next = repl[i + 1];
                // Just one digit is read, so "\12" is group 1 followed by "2"; higher groups need
                // the \g form. "\0" gives the whole match.
                if (next >= '0' && next <= '9') {
                    out += m.group(static_cast<std::size_t>(next - '0'));
                    ++i;
                } else if (next == 'g' && i + 2 < repl.size() && repl[i + 2] == '<') {
                    std::size_t close = repl.find('>', i + 3);
                    if (close == std::string::npos)
                        throw ValueError("missing >, unterminated name");
                    // In "\g<12>" with i at 0, close is 5 and the number is the 2 characters from
                    // index 3. Setting i to close lets the loop's own increment step past ">".
                    out += m.group(std::stoul(repl.substr(i + 3, close - i - 3)));
                    i = close;
                } else if (next == '\\') {
                    out += '\\';
                    ++i;
                } else if (next == 'n') {
                    out += '\n';
                    ++i;
                } else {
                    // An unknown escape keeps its backslash; the next round copies the character
                    // after it.
                    out += c;
                }
            }
            return out;
        },
        count);
}

}  // namespace host
