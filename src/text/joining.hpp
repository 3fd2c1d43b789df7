#pragma once
// Small text helpers that the wording needs: joined lists and fixed-decimal
// numbers.

#include <string>
#include <vector>

namespace kelvra {

// "{value}" with exactly `decimals` decimals, rounded to nearest.
std::string format_fixed(double value, int decimals);

// Items joined by a separator ("、" for pages and categories).
std::string join(const std::vector<std::string>& items, const std::string& separator);
std::string join_numbers(const std::vector<int>& numbers, const std::string& separator);

// The text with every occurrence of `from` replaced by `to`, left to right,
// never inside what was put in; the text itself when `from` is empty.
std::string replace_all(std::string text, const std::string& from, const std::string& to);

}  // namespace kelvra
