/*
 * Supplies helpers for UTF-8 text that follow Python's rules for white space, line breaks and
 * number reading. Stripping, splitting and prefixes step through the bytes with next_char, which
 * decodes leniently; valid_utf8 is the separate strict check. The functions that return views copy
 * nothing, so the caller's text has to outlive the result. parse_int and parse_float share two
 * steps, ascii_number and then without_underscores, before each applies its own grammar.
 */
#include "paperwit/text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "paperwit/c_number.h"

namespace paperwit::text {
namespace {

// The first code point of every run of ten decimal digits (Unicode 14, category Nd).
constexpr char32_t DIGIT_ZEROS[] = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,
    0xc66,   0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,
    0x1810,  0x1946,  0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,
    0xa8d0,  0xa900,  0xa9d0,  0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066,
    0x110f0, 0x11136, 0x111d0, 0x112f0, 0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0,
    0x11950, 0x11c50, 0x11d50, 0x11da0, 0x16a60, 0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8, 0x1d7e2,
    0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e950, 0x1fbf0};

bool is_line_break(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || (c >= 0x1c && c <= 0x1e) ||
           c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Digits of any script turned into ASCII and surrounding white space removed, as Python
// does before reading a number; nothing when a character is neither.
std::optional<std::string> ascii_number(std::string_view s) {
    // Stripping comes first because white space is acceptable only at the ends. Other ASCII
    // characters pass through unchanged, so signs, points and inner spaces are left for the
    // callers to judge.
    s = strip(s);
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t c = next_char(s, pos);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        int d = digit_value(c);
        if (d < 0) return std::nullopt;
        // U+0663, three places after the zero at U+0660, becomes '3'.
        out += static_cast<char>('0' + d);
    }
    return out;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Underscores are allowed only singly between two digits; they are dropped.
std::optional<std::string> without_underscores(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '_') {
            out += s[i];
            continue;
        }
        // The neighbours are read from the input, not the output, so "1_000" gives "1000" while
        // "_1", "1_" and "1__0" give nothing.
        if (i == 0 || i + 1 == s.size() || !is_ascii_digit(s[i - 1]) || !is_ascii_digit(s[i + 1]))
            return std::nullopt;
    }
    return out;
}

}  // namespace

// Needs pos to be below s.size(), and moves it forward by at least one byte, so loops over any
// bytes come to an end. Malformed input is not reported: a stray continuation byte is read as the
// lead of a two-byte sequence.
char32_t next_char(std::string_view s, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = byte(pos);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. For C3 A9 that leaves 3, and 3 * 64 + 41 gives U+00E9.
    char32_t c = b & (0x3F >> extra);
    ++pos;
    // The bound on pos stops a sequence cut off by the end of the text from reading past it.
    for (int i = 0; i < extra && pos < s.size(); ++i, ++pos) c = (c << 6) | (byte(pos) & 0x3F);
    return c;
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000;
}

// Returns -1 for a character that is no decimal digit; each table entry covers the ten code points
// from its zero.
int digit_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    for (char32_t zero : DIGIT_ZEROS)
        if (c >= zero && c < zero + 10) return static_cast<int>(c - zero);
    return -1;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra;
        char32_t c, minimum;
        // C0 and C1 could only begin overlong forms and leads above F4 only values beyond
        // U+10FFFF, so both fall through to the refusal, as does a continuation byte in lead
        // position.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, c = b & 0x1F, minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, c = b & 0x0F, minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, c = b & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, which has to lie inside the text before
        // the loop reads it.
        if (i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        // The minimum refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800. Surrogates
        // are refused as well.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string_view strip(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!is_space(next_char(s, next))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Going backwards, the start of the last character is found by stepping over continuation
        // bytes: a trailing U+3000 is three bytes, E3 80 80, and has to be decoded from the first
        // of them.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!is_space(next_char(s, probe))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// Works on bytes, so chars should be ASCII; the bytes of a longer character would be matched one
// by one.
std::string_view strip_chars(std::string_view s, std::string_view chars) {
    std::size_t begin = s.find_first_not_of(chars);
    if (begin == std::string_view::npos) return {};
    std::size_t end = s.find_last_not_of(chars);
    return s.substr(begin, end - begin + 1);
}

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> words;
    // word is the start of the open word, or npos between words, so runs of white space produce no
    // empty entries.
    std::size_t pos = 0, word = std::string_view::npos;
    while (pos < s.size()) {
        std::size_t here = pos;
        bool space = is_space(next_char(s, pos));
        if (space && word != std::string_view::npos) {
            words.push_back(s.substr(word, here - word));
            word = std::string_view::npos;
        } else if (!space && word == std::string_view::npos) {
            word = here;
        }
    }
    if (word != std::string_view::npos) words.push_back(s.substr(word));
    return words;
}

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0, line = 0;
    while (pos < s.size()) {
        std::size_t here = pos;
        char32_t c = next_char(s, pos);
        if (!is_line_break(c)) continue;
        lines.push_back(s.substr(line, here - line));
        // A carriage return followed by a line feed is one break, not two.
        if (c == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
        line = pos;
    }
    // A break at the very end opens no further line: "a\n\nb\n" gives "a", an empty line and "b".
    if (line < s.size()) lines.push_back(s.substr(line));
    return lines;
}

// Counts the bytes that are not continuation bytes, which for valid UTF-8 is the number of code
// points.
std::size_t length(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Cuts between decoded characters, and gives the whole text when it has fewer than asked for.
std::string_view prefix(std::string_view s, std::size_t characters) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < characters && pos < s.size(); ++n) next_char(s, pos);
    return s.substr(0, pos);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<int> parse_int(std::string_view s) {
    auto ascii = ascii_number(s);
    if (!ascii || ascii->empty()) return std::nullopt;
    std::string_view digits = *ascii;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    auto plain = without_underscores(digits);
    // Refuses a sign with nothing after it, a second sign, and inner white space.
    if (!plain || plain->empty() || !std::all_of(plain->begin(), plain->end(), is_ascii_digit))
        return std::nullopt;
    long long value = 0;
    for (char c : *plain) {
        value = value * 10 + (c - '0');
        // One above INT_MAX is let through because the sign is applied later: with 32-bit int,
        // "-2147483648" is accepted and "2147483648" fails the final range check. Stopping here
        // also keeps a long row of digits from overflowing value.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> parse_float(std::string_view s) {
    auto ascii = ascii_number(s);
    if (!ascii || ascii->empty()) return std::nullopt;
    std::string_view body = *ascii;
    double sign = 1;
    if (body[0] == '+' || body[0] == '-') {
        if (body[0] == '-') sign = -1;
        // The number parser below accepts no leading plus, so the sign is kept apart and
        // multiplied in at the end, which also makes "-0" a negative zero.
        body.remove_prefix(1);
    }
    std::string word = ascii_lower(body);
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (word == "inf" || word == "infinity") return sign * std::numeric_limits<double>::infinity();
    auto plain = without_underscores(body);
    if (!plain || plain->empty()) return std::nullopt;
    // Only a decimal mantissa with an optional exponent; the parser below would also take
    // forms such as "nan(...)" that are no number here.
    bool digit = false;
    for (std::size_t i = 0; i < plain->size(); ++i) {
        char c = (*plain)[i];
        if (is_ascii_digit(c)) {
            digit = true;
        } else if (c == 'e' || c == 'E') {
            // An exponent needs a mantissa digit before it, so "e5" is no number, while ".5e3" is.
            if (!digit) return std::nullopt;
            std::size_t k = i + 1;
            if (k < plain->size() && ((*plain)[k] == '+' || (*plain)[k] == '-')) ++k;
            if (k == plain->size()) return std::nullopt;
            for (; k < plain->size(); ++k)
                if (!is_ascii_digit((*plain)[k])) return std::nullopt;
            break;
        } else if (c != '.') {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    double value = 0;
    const char* first = plain->data();
    const char* last = first + plain->size();
    auto [end, error] = std::from_chars(first, last, value);
    // The check above does not count points; "1.2.3" is refused here because parsing stops after
    // "1.2".
    if (end != last) return std::nullopt;
    // For a value out of range, from_chars still consumes the whole number but leaves value unset,
    // so this case comes after the end check and needs a second conversion.
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small zero or a subnormal, as Python rounds.
        value = c_locale_strtod(plain->c_str());
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return sign * value;
}

}  // namespace paperwit::text
