/*
 * Turns the preference values into one line of JSON and back, falling back to defaults on damaged
 * input. Loading checks the bytes as UTF-8, parses them and converts each member separately, so
 * one bad member leaves the other intact. Saving builds the text by hand, which keeps control of
 * how the number is spelled. real_from_text and shortest_real are the two directions of the number
 * conversion, and no state is kept between calls.
 */
#include "trayhold/preferences.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "trayhold/json_text.h"

namespace trayhold {
namespace {

// Decodes each sequence instead of only checking its shape, so overlong forms, surrogates and
// codes above 0x10FFFF are refused too. The bytes C0 80 decode to 0, below the two-byte minimum of
// 0x80, and fail.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t code;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            extra = 1, code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            extra = 2, code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            extra = 3, code = byte & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut short by the end is
        // refused before the loop could read past the view.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by the number of continuation bytes; entry 0 is unused because ASCII bytes have
        // already moved on.
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// The white space a number text may carry around it: ASCII blanks and the Unicode spaces.
std::size_t space_length(std::string_view text, std::size_t at) {
    // The caller guarantees at < text.size(). The result is the length in bytes of the space
    // starting there, or 0 for none.
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte == ' ' || (byte >= '\t' && byte <= '\r') || (byte >= 0x1C && byte <= 0x1F)) return 1;
    static constexpr std::string_view wide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view space : wide)
        if (text.substr(at, space.size()) == space) return space.size();
    return 0;
}

std::string_view strip(std::string_view text) {
    for (std::size_t n; !text.empty() && (n = space_length(text, 0)) > 0;) text.remove_prefix(n);
    while (!text.empty()) {
        // A trailing space may take one to three bytes, so each length is tried from the end. For
        // "5" followed by C2 A0, n = 1 sees only A0 and fails, while n = 2 matches and both bytes
        // go.
        std::size_t cut = 0;
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
            if (space_length(text, text.size() - n) == n) cut = n;
        if (!cut) break;
        text.remove_suffix(cut);
    }
    return text;
}

// Only a is lowered, so b must already be in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

std::optional<double> real_from_json(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    // A number beyond the range of a real was read as null, and is refused with it.
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return real_from_text(value.get_ref<const std::string&>());
    // Null, arrays and objects give nothing, which leaves the caller's default in place.
    return std::nullopt;
}

}  // namespace

// Checks the grammar itself and collects the accepted characters in plain, because from_chars
// takes neither a leading plus nor underscores. " -1_000.5e+3 " becomes "1000.5e+3", and the sign
// is put back at the end to give -1000500.
std::optional<double> real_from_text(std::string_view text) {
    text = strip(text);
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return negative ? -INFINITY : INFINITY;
    if (equals_ignoring_case(body, "nan")) return negative ? -NAN : NAN;

    // digits [. digits] [e [sign] digits], with single underscores only between two digits.
    std::string plain;
    bool digits_before = false, digits_after = false, seen_point = false, seen_exponent = false;
    bool exponent_digits = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        bool digit = c >= '0' && c <= '9';
        if (digit) {
            plain += c;
            if (seen_exponent)
                exponent_digits = true;
            else if (seen_point)
                digits_after = true;
            else
                digits_before = true;
        } else if (c == '_') {
            // Both neighbours must be digits, so "_1", "1__0" and "1_.5" are all refused.
            bool between = i > 0 && i + 1 < body.size() && body[i - 1] >= '0' &&
                           body[i - 1] <= '9' && body[i + 1] >= '0' && body[i + 1] <= '9';
            if (!between) return std::nullopt;
        } else if (c == '.' && !seen_point && !seen_exponent) {
            seen_point = true;
            plain += c;
        } else if ((c == 'e' || c == 'E') && !seen_exponent && (digits_before || digits_after)) {
            seen_exponent = true;
            plain += 'e';
            // The exponent's sign is consumed together with the e; a sign met anywhere else falls
            // through to the refusal.
            if (i + 1 < body.size() && (body[i + 1] == '+' || body[i + 1] == '-'))
                plain += body[++i];
        } else {
            return std::nullopt;
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and "1e" do not.
    if (!(digits_before || digits_after) || (seen_exponent && !exponent_digits))
        return std::nullopt;

    double value = 0;
    auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // Holds for out-of-range numbers as well, since from_chars still moves end past the whole
    // matched text.
    if (end != plain.data() + plain.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small becomes zero, as a real does.
        std::size_t e = plain.find('e');
        bool tiny = e != std::string::npos && plain.find('-', e) != std::string::npos;
        value = tiny ? 0.0 : INFINITY;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Without a precision, to_chars yields the fewest digits that read back to the same value; the
// rest only rearranges them.
std::string shortest_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string scientific(buffer, result.ptr);  // e.g. -1.2345e+17, 1e-05
    std::string sign;
    if (scientific[0] == '-') {
        sign = "-";
        scientific.erase(0, 1);
    }
    std::size_t e = scientific.find('e');
    std::string digits = scientific.substr(0, e);
    // With the point gone, digits and exponent describe the value: 1700000000.5 arrives as
    // 1.7000000005e+09 and leaves digits 17000000005 with exponent 9.
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int exponent = std::stoi(scientific.substr(e + 1));
    // Fixed notation from 1e-4 up to below 1e16, else scientific: the writer's plain form.
    if (exponent < -4 || exponent >= 16) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += "." + digits.substr(1);
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return sign + mantissa + tail;
    }
    // In that example point is 10, which splits the digits into 1700000000 and 5. For 0.00015 it
    // is -3, so three zeros go in front of 15; for 100 it is 3, so the single digit 1 gains two
    // zeros and ".0".
    int point = exponent + 1;  // digits before the decimal point
    std::string text;
    if (point <= 0) {
        text = "0." + std::string(-point, '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        text = digits + std::string(point - digits.size(), '0') + ".0";
    } else {
        text = digits.substr(0, point) + "." + digits.substr(point);
    }
    return sign + text;
}

std::string preference_text(const Preferences& preferences) {
    std::string last;
    double seconds = preferences.last.seconds;
    if (!preferences.last.is_real) {
        // Written whatever seconds holds. Loading this 0 marks it as real, so a later save of the
        // loaded values writes 0.0.
        last = "0";
    } else if (!std::isfinite(seconds)) {
        // Bare Infinity or NaN is no JSON; the loader reads these strings back instead.
        last = std::isnan(seconds) ? "\"nan\"" : (seconds < 0 ? "\"-inf\"" : "\"inf\"");
    } else {
        last = shortest_real(seconds);
    }
    return std::string("{\"checkUpdates\": ") + (preferences.enabled ? "true" : "false") +
           ", \"lastCheck\": " + last + "}";
}

// Being noexcept, an exception escaping from here would end the process, so types are tested
// before values are taken out.
Preferences parse_preferences(std::string_view bytes) noexcept {
    Preferences result;
    // A byte-order mark is no part of a JSON text.
    if (!valid_utf8(bytes) || bytes.substr(0, 3) == "\xEF\xBB\xBF") return result;
    const nlohmann::json document = parse_json_bytes(bytes);
    if (document.is_discarded() || !document.is_object()) return result;

    auto check = document.find("checkUpdates");
    // Only a JSON true switches this on; a missing member, 1 or "true" leaves it off.
    result.enabled = check != document.end() && check->is_boolean() && check->get<bool>();

    auto last = document.find("lastCheck");
    if (last == document.end()) return result;
    // More lenient than the member above: numbers, booleans and numeric strings are all taken,
    // including the "inf" and "nan" strings that preference_text writes.
    if (std::optional<double> seconds = real_from_json(*last)) result.last = {*seconds, true};
    return result;
}

}  // namespace trayhold
