#pragma once
// The helpers of pii_detector that its own code and its tests share; nothing
// outside its folder includes this.

#include "detectors/pii_detector.hpp"

namespace kelvra {

inline constexpr const char* _CREDIT_CARD_CATEGORY = "クレジットカード番号";

// The categories whose patterns match somewhere in the text (credit-card
// matches only when they pass the Luhn check). Throws Error (PII_PATTERN_INVALID).
// The set's byte order of UTF-8 names is their code-point order.
std::set<std::string> _detect_categories(std::string_view text, const PiiPatterns& patterns);

// Decimal digits of any script; anything else (or nothing) fails quietly.
bool _luhn_valid(std::string_view digits);

}  // namespace kelvra
