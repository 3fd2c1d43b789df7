// The pattern search's quick pass-over on arbitrary patterns and texts: a
// text the pattern's required characters rule out never holds a match, and
// the first-match search agrees with the full one. The input is the pattern,
// a zero byte, then the text.
#include <cstdint>
#include <string_view>

#include "errors/error.hpp"
#include "platform/pcre2/regex.hpp"
#include "platform/pcre2/required_chars.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = input.substr(split + 1);
  try {
    const kelvra::platform::Regex regex(pattern);
    const bool found = !regex.find_all(text).empty();
    if (regex.found_in(text) != found) __builtin_trap();
    if (found && !regex.may_match(kelvra::platform::SubjectChars(text))) __builtin_trap();
  } catch (const kelvra::Error&) {
    // A pattern that does not compile is the configuration's error, said elsewhere.
  }
  return 0;
}
