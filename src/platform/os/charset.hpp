#pragma once
// Tells whether a named character encoding can represent one code point.
// The Shift_JIS-2004 names use the built-in JIS X 0213:2004 table; any other
// name goes to the system's iconv, one code point at a time; Windows has no
// iconv and takes the code page of the name (ASCII, Shift_JIS/CP932, EUC-JP,
// UTF-8, Latin-1, CP1252, GBK, Big5, EUC-KR and their usual aliases).

#include <memory>
#include <string>

#include "errors/error.hpp"

namespace kelvra::platform {

class CharsetProbe {
 public:
  // Throws Error (CHARSET_UNKNOWN) when the name is known to neither.
  explicit CharsetProbe(const std::string& encoding_name);
  ~CharsetProbe();
  CharsetProbe(const CharsetProbe&) = delete;
  CharsetProbe& operator=(const CharsetProbe&) = delete;

  bool can_encode(char32_t c);

 private:
  struct Converter;
  std::unique_ptr<Converter> converter_;  // null for the built-in table
};

}  // namespace kelvra::platform
