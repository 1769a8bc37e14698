/*
 * Decides whether the text read for a field can be passed on, and answers VERIFY in its place when
 * it cannot. field_value first turns away empty, overlong and placeholder texts, then lets the
 * form choose the rule: numbers come back through masked, dates and periods go to date_or_period,
 * which has valid_date check each date it finds, and other forms are tested against patterns
 * directly. valid_date takes one of two routes, month names or three groups of digits, and both
 * end in real_date. The patterns all come from vocabulary().
 */
#include <array>
#include <string>

#include "paperwit/paperwit.h"
#include "paperwit/schema.h"
#include "paperwit/text.h"

namespace paperwit {
namespace {

constexpr std::string_view BULLETS = "\u2022\u2022\u2022\u2022";

// 2024 and 2000 are leap years, 1900 is not.
bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The range test must come first: it keeps month - 1 inside DAYS and the year small enough for the
// cast to int.
bool real_date(long year, long month, long day) {
    static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    int last = DAYS[month - 1] + (month == 2 && leap(static_cast<int>(year)) ? 1 : 0);
    return day <= last;
}

// A month name, then white space, a day, white space and a four-digit year, the whole text,
// as the C library's "%b %d %Y" (abbreviated names) or "%B %d %Y" (full names) read it.
bool parses_as_named_date(std::string_view value, bool full_names) {
    static constexpr std::array<std::string_view, 12> SHORT = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    static constexpr std::array<std::string_view, 12> FULL = {
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    const auto& names = full_names ? FULL : SHORT;
    int month = 0;
    std::size_t pos = 0;
    // No name in either table begins with another name of the same table, so the first match is
    // the only one possible.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        if (value.size() >= name.size() &&
            text::ascii_lower(value.substr(0, name.size())) == name) {
            month = static_cast<int>(i) + 1;
            pos = name.size();
            break;
        }
    }
    if (!month) return false;
    // Moves `at` past white space and tells whether there was any, since a gap is required both
    // after the month and after the day.
    auto skip_space = [&](std::size_t& at) {
        std::size_t start = at;
        while (at < value.size()) {
            std::size_t next = at;
            if (!text::is_space(text::next_char(value, next))) break;
            at = next;
        }
        return at > start;
    };
    if (!skip_space(pos)) return false;
    // The day alternatives in the order the parser tries them: 30 or 31, 10 to 29 (the second
    // digit of any script), 01 to 09, 1 to 9.
    std::string_view rest = value.substr(pos);
    // Several readings of the day can be open at once: "31 2024" offers 31 and then 3. The loop
    // below drops a reading that white space and a closing four-digit year do not follow.
    std::vector<std::pair<int, std::size_t>> days;  // value, bytes
    auto digit_at = [&](std::size_t at, std::size_t& width) {
        if (at >= rest.size()) return -1;
        std::size_t next = at;
        int d = text::digit_value(text::next_char(rest, next));
        width = next - at;
        return d;
    };
    if (rest.size() >= 2 && rest[0] == '3' && (rest[1] == '0' || rest[1] == '1'))
        days.push_back({30 + (rest[1] - '0'), 2});
    std::size_t width = 0;
    if (!rest.empty() && (rest[0] == '1' || rest[0] == '2')) {
        // The second digit may take several bytes in another script, so its width is measured
        // rather than taken as 1.
        int second = digit_at(1, width);
        if (second >= 0) days.push_back({(rest[0] - '0') * 10 + second, 1 + width});
    }
    if (rest.size() >= 2 && rest[0] == '0' && rest[1] >= '1' && rest[1] <= '9')
        days.push_back({rest[1] - '0', 2});
    if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9') days.push_back({rest[0] - '0', 1});
    for (auto [day, bytes] : days) {
        std::size_t at = pos + bytes;
        if (!skip_space(at)) continue;
        int year = 0;
        int digits = 0;
        // Five digits are enough to fail the test for four, and stopping there keeps a long run of
        // digits from overflowing year.
        while (at < value.size() && digits < 5) {
            std::size_t next = at;
            int d = text::digit_value(text::next_char(value, next));
            if (d < 0) break;
            year = year * 10 + d;
            ++digits;
            at = next;
        }
        if (digits != 4 || at != value.size()) continue;
        // The text parses; whether the date exists decides, with no further alternative tried.
        return real_date(year, month, day);
    }
    return false;
}

// The number written by a piece made up wholly of decimal digits, or nothing. The limit is tested
// before each multiplication, so the value never exceeds 100000000 * 10 + 9, which fits even a
// 32-bit long.
std::optional<long> digit_run(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    long value = 0;
    std::size_t pos = 0;
    while (pos < piece.size()) {
        int d = text::digit_value(text::next_char(piece, pos));
        if (d < 0 || value > 100000000) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// The checks run on a cleaned copy, but the text returned is v itself, with anything the clean-up
// removed still in it.
std::string date_or_period(std::string_view v, const host::Regex& whole) {
    const Vocabulary& vocab = vocabulary();
    std::string cleaned = vocab.clock_time.sub(v, "");
    cleaned = vocab.digit_separator.sub(cleaned, "\\1");
    std::vector<std::string> dates = vocab.date.findall(cleaned);
    // An empty list of dates must fail here, or the loop below would pass with nothing to check.
    if (!whole.fullmatch(cleaned) || dates.empty()) return std::string(VERIFY);
    for (const std::string& d : dates)
        if (!valid_date(d)) return std::string(VERIFY);
    return std::string(v);
}

}  // namespace

std::string field_value(std::string_view value, std::string_view form) {
    const Vocabulary& vocab = vocabulary();
    // A view into the caller's text; each accepted value is copied into a string on return.
    std::string_view v = text::strip_chars(value, " |:;");
    if (v.empty() || text::length(v) > 110 || vocab.placeholder.search(v))
        return std::string(VERIFY);
    static constexpr std::array<std::string_view, 5> EMPTY_WORDS = {"value", "n/a", "tbd",
                                                                    "pending", "none"};
    // Brackets, blanks and full stops are dropped for this comparison only, so "(Pending)." is
    // caught as "pending" while v keeps its own punctuation.
    std::string bare = text::ascii_lower(text::strip_chars(v, "() ."));
    for (std::string_view word : EMPTY_WORDS)
        if (bare == word) return std::string(VERIFY);

    // Accepted numbers leave only in masked form. The digit test is separate from the form's
    // pattern, and both must hold.
    if (form == "number") {
        if (vocab.number_form.fullmatch(v) && vocab.any_digit.search(v)) return masked(v);
        return std::string(VERIFY);
    }
    if (form == "date") return date_or_period(v, vocab.date);
    if (form == "period") return date_or_period(v, vocab.period);
    if (form == "money") return vocab.money.fullmatch(v) ? std::string(v) : std::string(VERIFY);
    // Reached by any form not named above: free text needs at least one ASCII letter and no match
    // for personal_text.
    if (vocab.personal_text.search(v)) return std::string(VERIFY);
    return vocab.ascii_letter.search(v) ? std::string(v) : std::string(VERIFY);
}

bool valid_date(std::string_view value) {
    const Vocabulary& vocab = vocabulary();
    if (vocab.ascii_letter.search(value)) {
        // Commas go and "Sept " becomes "Sep ", the abbreviation the table knows: "Sept 5, 2024"
        // is parsed as "Sep 5 2024".
        std::string named;
        for (char c : value)
            if (c != ',') named += c;
        for (std::size_t at = named.find("Sept "); at != std::string::npos;
             at = named.find("Sept ", at + 4))
            named.replace(at, 5, "Sep ");
        // Both passes are needed: "January 5 2024" matches "jan" in the first, fails on the "u"
        // where white space must follow, and is accepted by the second.
        return parses_as_named_date(named, false) || parses_as_named_date(named, true);
    }
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is stored too. Adjacent separators leave
    // an empty piece, which digit_run rejects.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == '.' || value[i] == '/' || value[i] == '-') {
            pieces.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() != 3) return false;
    auto a = digit_run(pieces[0]), b = digit_run(pieces[1]), c = digit_run(pieces[2]);
    if (!a || !b || !c) return false;
    struct Ymd {
        long year, month, day;
    };
    // A first piece of four characters is the year. Otherwise the year comes last and month-first
    // is tried before day-first: "31/12/24" fails as month 31, then passes as 31 December 2024.
    // One existing date is enough.
    std::vector<Ymd> candidates;
    if (text::length(pieces[0]) == 4)
        candidates = {{*a, *b, *c}};
    else
        candidates = {{*c, *a, *b}, {*c, *b, *a}};
    for (Ymd d : candidates) {
        if (d.year < 100) d.year += 2000;
        if (real_date(d.year, d.month, d.day)) return true;
    }
    return false;
}

// Shows at most the last four characters: the token "AB1234567" becomes four bullets and "4567".
// Below seven nothing is shown, so at least three always stay hidden.
std::string masked(std::string_view value) {
    std::string token = vocabulary().not_alphanumeric.sub(value, "");
    if (token.size() < 7) return std::string(BULLETS);
    return std::string(BULLETS) + " " + token.substr(token.size() - 4);
}

// The whole value is searched before it is cut, so a match beyond the first 150 characters also
// empties the excerpt.
std::string safe_excerpt(std::string_view value) {
    if (vocabulary().personal_excerpt.search(value)) return {};
    return std::string(text::strip(text::prefix(value, 150)));
}

}  // namespace paperwit
