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

}  // namespace kelvra
