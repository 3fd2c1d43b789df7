#pragma once
// Small text helpers that every layer's wording needs: joined lists and
// fixed-decimal numbers.

#include <string>
#include <vector>

namespace kelvra {

// "{value}" with exactly `decimals` decimals, rounded to nearest.
std::string format_fixed(double value, int decimals);

// Items joined by a separator ("、" for pages and categories).
std::string join(const std::vector<std::string>& items, const std::string& separator);
std::string join_numbers(const std::vector<int>& numbers, const std::string& separator);

// Page numbers for a note or a detected item: at most ten of them and
// "ページ目" ("2、5ページ目"), or the first ten and a count of the rest in its
// place, so that the text does not say it twice ("1、2、…、10…ほか3ページ").
std::string page_list_text(const std::vector<int>& pages);

// The text with every occurrence of `from` replaced by `to`, left to right,
// never inside what was put in; the text itself when `from` is empty.
std::string replace_all(std::string text, const std::string& from, const std::string& to);

}  // namespace kelvra
