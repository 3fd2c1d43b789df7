#include "platform/os/charset.hpp"

#include <algorithm>
#include <optional>

#include "platform/os/internal/charset.hpp"
#include "text/file_name.hpp"
#include "text/unicode_tables.hpp"

#ifdef _WIN32
#include <windows.h>

#include <map>
#else
#include <iconv.h>
#endif

namespace kelvra::platform {
namespace {

bool _in_builtin_table(char32_t c) {
  const auto ranges = text::jisx0213_ranges();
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
// Windows has no iconv: the system's code pages stand in for the encodings
// that a configuration names. UTF-8 needs no table.
struct CharsetProbe::Converter {
  UINT code_page;
};

namespace {

// The names iconv gives these encodings and their usual aliases, lower case,
// without '-' and '_', mapped to the Windows code page.
const std::map<std::string, UINT> _CODE_PAGES = {
    {"ascii", 20127},     {"usascii", 20127},   {"ansix3.41968", 20127}, {"shiftjis", 932},
    {"sjis", 932},        {"cp932", 932},       {"windows31j", 932},     {"ms932", 932},
    {"mskanji", 932},     {"eucjp", 20932},     {"utf8", CP_UTF8},       {"iso88591", 28591},
    {"latin1", 28591},    {"cp1252", 1252},     {"windows1252", 1252},   {"gbk", 936},
    {"cp936", 936},       {"gb2312", 936},      {"big5", 950},           {"cp950", 950},
    {"euckr", 949},       {"cp949", 949},
};

std::optional<UINT> _code_page_of(const std::string& encoding_name) {
  std::string n = text::ascii_lower(encoding_name);
  std::erase_if(n, [](char c) { return c == '-' || c == '_'; });
  const auto it = _CODE_PAGES.find(n);
  if (it == _CODE_PAGES.end()) return std::nullopt;
  CPINFO info;
  if (it->second != CP_UTF8 && !GetCPInfo(it->second, &info)) return std::nullopt;  // not installed
  return it->second;
}

bool _code_page_encodes(UINT code_page, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  if (code_page == CP_UTF8) return true;
  wchar_t in[2];
  int n = 1;
  if (c < 0x10000) {
    in[0] = static_cast<wchar_t>(c);
  } else {
    in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    n = 2;
  }
  // No best fit: 'é' must not pass as 'e'. A character the code page lacks
  // becomes the default character and says so.
  char out[16];
  BOOL used_default = FALSE;
  const int written = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, in, n, out, sizeof out, nullptr, &used_default);
  return written > 0 && !used_default;
}

}  // namespace
#endif

CharsetProbe::CharsetProbe(const std::string& encoding_name) {
  if (_is_builtin_jisx0213_name(encoding_name)) return;
#ifndef _WIN32
  iconv_t cd = iconv_open(encoding_name.c_str(), "UTF-32LE");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    converter_.reset(new Converter{cd});
    return;
  }
#else
  if (const std::optional<UINT> code_page = _code_page_of(encoding_name)) {
    converter_.reset(new Converter{*code_page});
    return;
  }
#endif
  throw Error(ErrorCode::CHARSET_UNKNOWN, {.detail = encoding_name});
}

CharsetProbe::~CharsetProbe() = default;

bool CharsetProbe::can_encode(char32_t c) {
  if (!converter_) return _in_builtin_table(c);
#ifndef _WIN32
  // Each code point alone, the state flushed after it: a converter may hold a
  // base kana back while it waits for a combining mark.
  iconv(converter_->cd, nullptr, nullptr, nullptr, nullptr);
  char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                static_cast<char>((c >> 16) & 0xFF), static_cast<char>((c >> 24) & 0xFF)};
  char out[32];
  char* in_ptr = in;
  char* out_ptr = out;
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  if (iconv(converter_->cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
    return false;
  if (iconv(converter_->cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
    return false;
  return in_left == 0;
#else
  return _code_page_encodes(converter_->code_page, c);
#endif
}

}  // namespace kelvra::platform
