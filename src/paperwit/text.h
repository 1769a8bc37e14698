#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/export.h"

// Text rules the reader shares: what counts as white space, a character, a line break and a
// number. They are Python's, which the reader's patterns were written for (Unicode white space
// including the information separators U+001C to U+001F, lengths in characters, decimal digits
// of every script), so a value is trimmed, cut and counted alike wherever it is read.
namespace paperwit::text {

// Decodes the character at byte offset `pos` (valid UTF-8 assumed) and advances `pos` past it.
char32_t next_char(std::string_view s, std::size_t& pos);
bool is_space(char32_t c);
// The value of a Unicode decimal digit (category Nd), or -1.
int digit_value(char32_t c);

NV_EXPORT bool valid_utf8(std::string_view s);
// White space removed from both ends.
NV_EXPORT std::string_view strip(std::string_view s);
// The given ASCII characters removed from both ends.
std::string_view strip_chars(std::string_view s, std::string_view chars);
// The words between runs of white space.
NV_EXPORT std::vector<std::string_view> split(std::string_view s);
// Lines split at every line boundary ("\n", "\r\n", "\r", "\v", "\f", U+001C..U+001E, U+0085,
// U+2028, U+2029), without the boundaries.
NV_EXPORT std::vector<std::string_view> split_lines(std::string_view s);
std::size_t length(std::string_view s);  // in characters
std::string_view prefix(std::string_view s, std::size_t characters);
std::string ascii_lower(std::string_view s);

// An integer as Python's int() reads it: white space around, an optional sign, decimal
// digits (any script) with single underscores between them. Nothing when it is no integer or
// lies outside the range of int.
NV_EXPORT std::optional<int> parse_int(std::string_view s);
// A real number as Python's float() reads it, "nan" and "inf"/"infinity" included.
NV_EXPORT std::optional<double> parse_float(std::string_view s);

}  // namespace paperwit::text
