#pragma once
// The helpers of output_planner that its own code and its tests share; nothing
// outside its folder includes this.

#include "processors/output_planner.hpp"

namespace kelvra {

// The first item with a name keeps it; later ones get _2, _3, … Names that
// differ only in letter case count as the same name, since Windows and macOS
// store them as one file; the spelling of each item is kept.
std::vector<PlannedCopy> _resolve_name_collisions(const std::vector<PlannedCopy>& items);

FileRecord _synthetic_merge_record(const BranchGroup& group, const FilenameConfig& filename_config);

}  // namespace kelvra
