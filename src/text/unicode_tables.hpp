#pragma once
// Generated code-point tables (scripts/gen_unicode_tables.py).

#include <span>

namespace kelvra::text {

struct CodePointRange {
  char32_t first;
  char32_t last;  // inclusive
};

// Code points that Shift_JIS-2004 (JIS X 0213:2004) encodes alone, ascending.
std::span<const CodePointRange> jisx0213_ranges();
// The zero of every run of ten decimal digits (category Nd), ascending.
std::span<const char32_t> digit_zeros();

}  // namespace kelvra::text
