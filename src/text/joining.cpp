/*
 * Builds pieces of wording from numbers and lists; number lists are turned into strings first and
 * then joined like text.
 */
#include "text/joining.hpp"

#include <cstdio>

namespace kelvra {

std::string format_fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

std::string join_numbers(const std::vector<int>& numbers, const std::string& separator) {
  std::vector<std::string> items;
  for (int n : numbers) items.push_back(std::to_string(n));
  return join(items, separator);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // An empty `from` is found at every position, so the loop below would never end.
  if (from.empty()) return text;
  // Searching resumes behind the inserted text: replacing "a" by "aa" in "ba" stops at "baa".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace kelvra
