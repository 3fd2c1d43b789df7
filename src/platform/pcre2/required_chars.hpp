#pragma once
// What every match of a pattern must contain, read from the pattern's text,
// so that a text can be passed over without running the pattern on it: a
// page of English prose holds no "@" and no 県, and the searches for mail
// addresses or Japanese addresses cannot match it, while running them costs
// a pass over the page each (neither starts with a character the engine
// could look for first). Only what is read for certain counts; a pattern,
// or a part of one, written with what the reader does not follow requires
// nothing, and the pattern is then run as before.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::platform {

// The code points a UTF-8 text holds. Bytes that form no character are
// left out, as the patterns never match them.
class SubjectChars {
 public:
  explicit SubjectChars(std::string_view utf8);
  // Whether the text holds a code point from `first` to `last`.
  bool any_in(char32_t first, char32_t last) const;

 private:
  void _add(char32_t c);
  static constexpr char32_t _BMP_END = 0x10000;
  std::array<std::uint64_t, _BMP_END / 64> bmp_{};
  std::vector<char32_t> beyond_;  // sorted, without repeats
};

class RequiredChars {
 public:
  // What `pattern` (PCRE2 syntax, as compiled with UTF and UCP and no other
  // option, already known to compile) requires of a text it matches in.
  static RequiredChars of_pattern(std::u32string_view pattern);
  // Requires nothing: every text may hold a match.
  RequiredChars() = default;
  // A code point within one of the ranges (inclusive).
  static RequiredChars one_of(std::vector<std::pair<char32_t, char32_t>> ranges);
  // Every one of the parts; at least one of them (the branches of an alternation).
  static RequiredChars all_of(std::vector<RequiredChars> parts);
  static RequiredChars any_of(std::vector<RequiredChars> parts);

  // False only when no match can lie in the text.
  bool met_by(const SubjectChars& text) const;
  bool requires_nothing() const { return kind_ == Kind::NOTHING; }

 private:
  enum class Kind {
    NOTHING,  // met by every text
    ONE_OF,
    ALL,
    ANY,
  };
  Kind kind_ = Kind::NOTHING;
  std::vector<std::pair<char32_t, char32_t>> ranges_;  // inclusive
  std::vector<RequiredChars> parts_;
};

}  // namespace kelvra::platform
