#include "trayhold/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace trayhold {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the whole token is a JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number(std::string_view token) {
    std::size_t i = 0, n = token.size();
    auto digits = [&] {
        std::size_t start = i;
        while (i < n && is_digit(token[i])) ++i;
        return i > start;
    };
    if (i < n && token[i] == '-') ++i;
    if (i < n && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && token[i] == '.' && (++i, !digits())) return false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

// Whether a JSON number token is too large in magnitude for a real. The conversion reports
// both an overflow and an underflow as out of range; an underflow reads as zero, as in any JSON
// reader, so the two are told apart by the decimal exponent of the first significant digit.
bool beyond_real_range(std::string_view token) {
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc::result_out_of_range) return false;
    std::size_t start = token[0] == '-' ? 1 : 0;
    std::size_t e = token.find_first_of("eE");
    std::string_view mantissa = token.substr(start, e == std::string_view::npos ? e : e - start);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view text = token.substr(e + 1);
        bool negative = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
        for (char c : text) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1 << 30);
        if (negative) exponent = -exponent;
    }
    // The power of ten of the first significant digit: counted back from the point in the
    // whole part, or forward from it in the fraction.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    const std::int64_t place = first < point ? static_cast<std::int64_t>(point - first) - 1
                                             : -static_cast<std::int64_t>(first - point);
    return exponent + place > 0;
}

}  // namespace

nlohmann::json parse_json_bytes(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) return nlohmann::json::value_t::discarded;
    std::string text;
    text.reserve(bytes.size());
    bool in_string = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (in_string) {
            // An escape takes the next byte with it, so an escaped quote ends no string.
            std::size_t length = c == '\\' && i + 1 < bytes.size() ? 2 : 1;
            text.append(bytes.substr(i, length));
            if (c == '"') in_string = false;
            i += length;
        } else if (c == '-' || is_digit(c)) {
            std::size_t end = bytes.find_first_not_of("0123456789+-.eE", i);
            if (end == std::string_view::npos) end = bytes.size();
            std::string_view token = bytes.substr(i, end - i);
            if (json_number(token) && beyond_real_range(token))
                text += "null";
            else
                text.append(token);
            i = end;
        } else {
            if (c == '"') in_string = true;
            text += c;
            ++i;
        }
    }
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace trayhold
