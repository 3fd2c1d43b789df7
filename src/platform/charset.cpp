/*
 * Decides whether one code point can be written in a given encoding, either from a built-in table
 * of ranges or through the system's iconv. The constructor makes that choice once from the
 * encoding name: a recognised name leaves converter_ null, and a null converter_ is what sends
 * can_encode to the table. On Windows, where iconv is not used, other names are refused with
 * CharsetError.
 */
#include "platform/charset.hpp"

#include <algorithm>

#include "text/file_name.hpp"
#include "text/unicode_tables.hpp"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace kelvra::platform {
namespace {

bool _in_builtin_table(char32_t c) {
  const auto ranges = text::jisx0213_ranges();
  // The ranges must be sorted and must not overlap: upper_bound finds the first one starting after
  // c, so just the one before it can hold c. With 10–20 and 30–40, 25 stops at 30 and then fails
  // 25 <= 20.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const text::CodePointRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= (it - 1)->last;
}

}  // namespace

bool _is_builtin_jisx0213_name(const std::string& encoding_name) {
  std::string n = text::ascii_lower(encoding_name);
  std::replace(n.begin(), n.end(), '-', '_');
  return n == "shift_jis_2004" || n == "shiftjis2004" || n == "sjis_2004" || n == "s_jis_2004" ||
         n == "shift_jisx0213";
}

#ifndef _WIN32
struct CharsetProbe::Converter {
  iconv_t cd;
  ~Converter() { iconv_close(cd); }
};
#else
struct CharsetProbe::Converter {};
#endif

CharsetProbe::CharsetProbe(const std::string& encoding_name) {
  if (_is_builtin_jisx0213_name(encoding_name)) return;
#ifndef _WIN32
  iconv_t cd = iconv_open(encoding_name.c_str(), "UTF-32LE");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    converter_.reset(new Converter{cd});
    return;
  }
#endif
  throw CharsetError("filename.jis_x0213_codec の文字コード名 '" + encoding_name +
                     "' はこのコンピューターでは使用できません（不明な文字コード名です）");
}

CharsetProbe::~CharsetProbe() = default;

bool CharsetProbe::can_encode(char32_t c) {
  if (!converter_) return _in_builtin_table(c);
#ifndef _WIN32
  // Each code point alone, the state flushed after it: a converter may hold a
  // base kana back while it waits for a combining mark.
  iconv(converter_->cd, nullptr, nullptr, nullptr, nullptr);
  // Low byte first on every host, as UTF-32LE asks: U+304B becomes 4B 30 00 00.
  char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                static_cast<char>((c >> 16) & 0xFF), static_cast<char>((c >> 24) & 0xFF)};
  char out[32];
  char* in_ptr = in;
  char* out_ptr = out;
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  if (iconv(converter_->cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
    return false;
  // Writes out what the converter still holds back; failing here also means not encodable.
  if (iconv(converter_->cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
    return false;
  return in_left == 0;
#else
  return false;
#endif
}

}  // namespace kelvra::platform
