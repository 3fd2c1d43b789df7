#pragma once
// The helpers of evidence_number that its own code and its tests share; nothing
// outside its folder includes this.

#include "naming/evidence_number.hpp"

namespace kelvra {

// Letters allowed after the symbol (乙A, 乙ａ), and the two range marks.
extern const std::string _SUBLETTER_CHARS;  // as a regular-expression class body
extern const std::vector<std::string> _RANGE_SEP;

std::string _build_pattern(const EvidenceNumberConfig& config);

}  // namespace kelvra
