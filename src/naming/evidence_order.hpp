#pragma once
// The order in which evidence is shown, written and submitted: by evidence
// number, the same on every system, whatever order the folder lists.

#include <filesystem>
#include <vector>

#include "config.hpp"

namespace kelvra {

// Files whose names begin with an evidence number come first: by symbol in
// the configured order, then sub-letter, number and branch by numeric value
// (甲2 before 甲10, 甲003 before 甲003-1 before 甲003-2). The rest follow by
// name. Ties (the same number twice, the same name in two folders) are
// broken by the names' and then the paths' code points, so the order never
// depends on the listing. Stable.
void sort_in_evidence_order(std::vector<std::filesystem::path>& files, const EvidenceNumberConfig& config);

}  // namespace kelvra
