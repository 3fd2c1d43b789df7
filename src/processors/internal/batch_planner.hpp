#pragma once
// The helpers of batch_planner that its own code and its tests share; nothing
// outside its folder includes this.

#include "processors/batch_planner.hpp"

namespace kelvra {

// The key that keeps items of one evidence number together.
std::string _group_key(const PlannedCopy& item, const EvidenceNumberConfig& evidence_config);

}  // namespace kelvra
