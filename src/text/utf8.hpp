#pragma once
// UTF-8 text as code points. Bytes that are not valid UTF-8 (a file name on a
// system that does not enforce UTF-8) decode to U+DC80..U+DCFF, one per byte,
// and encode back to the same byte, so no name is ever changed by a round trip.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::text {

std::u32string decode_utf8(std::string_view s);
std::string encode_utf8(std::u32string_view s);
std::string encode_utf8(char32_t c);
// Appends the encoding of `c` to `out` (no string made per character).
void append_utf8(std::string& out, char32_t c);

// Offset of the first byte that is not part of valid UTF-8, or nothing when
// all of s is valid (overlong forms, surrogates and values beyond U+10FFFF
// are invalid).
std::optional<std::size_t> first_invalid_utf8(std::string_view s);

// Number of code points; invalid bytes count one each.
std::int64_t code_point_count(std::string_view s);

// White space as Python's str.isspace() sees it (includes U+3000).
bool is_unicode_space(char32_t c);
std::string strip_unicode_space(std::string_view s);

// Value of a decimal digit of any script (category Nd), or nothing.
std::optional<int> decimal_digit_value(char32_t c);

// The first `count` code points of s (all of s when it has fewer).
std::string take_code_points(std::string_view s, std::int64_t count);

}  // namespace kelvra::text
