#pragma once
// The helpers of evidence_merger that its own code and its tests share; nothing
// outside its folder includes this.

#include "processors/evidence_merger.hpp"

namespace kelvra {

// Numeric branches first by value (2 before 10, 01 equal to 1), then others.
std::pair<int, std::string> _branch_sort_key(const BranchMember& member);

}  // namespace kelvra
