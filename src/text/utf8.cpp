/*
 * Decodes UTF-8 strictly into code points and encodes it back, with the text helpers built on that
 * pair. Decoding and the validity check share one sequence reader, so they agree on which bytes
 * are invalid. A rejected byte becomes a low surrogate, a value the reader refuses in real input,
 * so append_utf8 can turn it back into its byte without ambiguity. Counting, stripping and cutting
 * work on decoded code points, while the digit lookup relies on the ascending order of
 * digit_zeros().
 */
#include "text/utf8.hpp"

#include <algorithm>

#include "text/unicode_tables.hpp"

namespace kelvra::text {
namespace {

// Rejected bytes are 0x80 or above, so the sum stays in 0xDC80..0xDCFF: byte 0xFF becomes 0xDCFF.
constexpr char32_t ESCAPE_BASE = 0xDC00;

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t _sequence_length(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  // Smallest code point that needs the chosen length; 0xC0 0x80 would give 0, below 0x80, and is
  // refused.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // Continuation bytes and 0xF8 upwards cannot start a sequence.
    return 0;
  }
  // Must come before the loop, which reads up to s[i + len - 1].
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t len = _sequence_length(s, i, cp);
    if (len == 0) return i;
    i += len;
  }
  return std::nullopt;
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t len = _sequence_length(s, i, cp);
    if (len == 0) {
      out.push_back(ESCAPE_BASE + static_cast<unsigned char>(s[i]));
      // Moves on by a single byte, so valid text right after a broken sequence survives: 0xE3
      // followed by 'A' gives 0xDCE3, then 'A'.
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Tested first, because the three-byte branch would also accept these values and write three
  // bytes instead of the original one.
  if (c >= 0xDC80 && c <= 0xDCFF) {
    out.push_back(static_cast<char>(c - ESCAPE_BASE));
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

std::string encode_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::int64_t code_point_count(std::string_view s) {
  return static_cast<std::int64_t>(decode_utf8(s).size());
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string strip_unicode_space(std::string_view s) {
  const std::u32string cps = decode_utf8(s);
  auto first = std::find_if_not(cps.begin(), cps.end(), is_unicode_space);
  auto last = std::find_if_not(cps.rbegin(), cps.rend(), is_unicode_space).base();
  // For text of spaces alone, or empty text, `first` is the end and `last` the beginning;
  // returning here also keeps &*first from dereferencing the end.
  if (first >= last) return {};
  return encode_utf8(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
}

std::optional<int> decimal_digit_value(char32_t c) {
  const auto zeros = digit_zeros();
  // Finds the first zero above c; the entry before it starts the only run that can hold c. '7'
  // (0x37) lies 7 above 0x30, while ':' lies 10 above and is no digit.
  auto it = std::upper_bound(zeros.begin(), zeros.end(), c);
  if (it == zeros.begin()) return std::nullopt;
  const char32_t zero = *(it - 1);
  if (c - zero < 10) return static_cast<int>(c - zero);
  return std::nullopt;
}

std::string take_code_points(std::string_view s, std::int64_t count) {
  if (count <= 0) return {};
  const std::u32string cps = decode_utf8(s);
  if (static_cast<std::int64_t>(cps.size()) <= count) return std::string(s);
  return encode_utf8(std::u32string_view(cps).substr(0, static_cast<std::size_t>(count)));
}

}  // namespace kelvra::text
