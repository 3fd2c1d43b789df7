#pragma once
// Regular expressions with Unicode semantics (PCRE2 with UTF and UCP): \d is
// any decimal digit, full-width ones included, and \s includes U+3000.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"

namespace kelvra::platform {

class SubjectChars;

struct RegexMatch {
  std::size_t start = 0;  // byte offsets into the subject
  std::size_t end = 0;
  std::vector<std::optional<std::string>> groups;  // [0] is the whole match
};

class Regex {
 public:
  // Throws Error (REGEX_INVALID) with the reason and the byte position.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // A match that begins at the start of the subject.
  std::optional<RegexMatch> match_prefix(std::string_view subject) const;
  // Successive non-overlapping matches from left to right.
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // Whether find_all would find a match, without taking its text.
  bool found_in(std::string_view subject) const;
  // False when no match can lie in a subject of these characters (what the
  // pattern's text shows a match must contain: required_chars.hpp), so
  // that one reading of a text serves every pattern that passes it over.
  bool may_match(const SubjectChars& subject) const;
  // The text of a named group, nothing when the group did not take part.
  std::optional<std::string> named_group(const RegexMatch& m, const std::string& name) const;

 private:
  std::optional<RegexMatch> _match_at(std::string_view subject, std::size_t offset,
                                      unsigned options) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::platform
