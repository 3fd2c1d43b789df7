#pragma once
// Text read off a picture by text recognition, made fit for the
// personal-information patterns. The engine writes full-width forms where
// the page had them and puts spaces inside numbers and addresses
// ("0 3 - 1234", "taro @ example . com"); the patterns are written for text
// as typed.

#include <string>
#include <string_view>

namespace kelvra::text {

// Two changes and nothing else (no guessing of misread letters):
// - full-width ASCII forms (U+FF01 to U+FF5E) and the ideographic space
//   become their ASCII counterparts;
// - a run of one or two spaces goes when it lies between two characters of
//   one token (ASCII letters and digits, '-', '@', '.', '_', '+', '%') of
//   which at least one is a digit, a hyphen, '@' or '.'; a longer run stays.
// Invalid UTF-8 is replaced like decode_utf8 does.
std::string normalize_recognized_text(std::string_view text);

}  // namespace kelvra::text
