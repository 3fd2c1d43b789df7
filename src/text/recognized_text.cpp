#include "text/recognized_text.hpp"

#include <cstddef>

#include "text/utf8.hpp"

namespace kelvra::text {
namespace {

char32_t _half_width(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
  if (c == 0x3000) return U' ';
  return c;
}

bool _in_token(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'-' ||
         c == U'@' || c == U'.' || c == U'_' || c == U'+' || c == U'%';
}

// The characters beside which the engine's stray spaces split a number or
// an address; between two plain words a space is a word break.
bool _joins(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'-' || c == U'@' || c == U'.'; }

// The engine splits a token with one space, now and then two; a longer run
// is the gap to a table column, a stamp or a speck it read as a digit, and
// joining across it would lengthen a number until no pattern fits.
constexpr std::size_t MAX_SPACES_IN_A_TOKEN = 2;

bool _space_goes(char32_t before, char32_t after, std::size_t spaces) {
  return spaces <= MAX_SPACES_IN_A_TOKEN && _in_token(before) && _in_token(after) &&
         (_joins(before) || _joins(after));
}

}  // namespace

std::string normalize_recognized_text(std::string_view text) {
  std::u32string cps = decode_utf8(text);
  for (char32_t& c : cps) c = _half_width(c);
  std::u32string out;
  out.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size();) {
    if (cps[i] != U' ') {
      out.push_back(cps[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < cps.size() && cps[end] == U' ') ++end;
    const bool goes = !out.empty() && end < cps.size() && _space_goes(out.back(), cps[end], end - i);
    if (!goes) out.append(cps, i, end - i);
    i = end;
  }
  return encode_utf8(out);
}

}  // namespace kelvra::text
