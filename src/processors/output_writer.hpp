#pragma once
// Writing one planned item: merge or stamp first, metadata removal last,
// always under a temporary name that is renamed into place when complete.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "processors/output_planner.hpp"
#include "processors/written_copy_check.hpp"

namespace kelvra {

inline constexpr const char* MERGE_TMP_SUFFIX = ".merge_tmp";
inline constexpr const char* STAMP_TMP_SUFFIX = ".stamp_tmp";

// Writes each item into output_dir and returns the destinations in plan
// order. A source whose size or modification time differ from its scan
// record, or that has become a link since, stops its item with
// Error (SOURCE_CHANGED) before anything is written. Every file appears complete or not at all: results are written
// under a temporary name and renamed into place. Throws on the first failure.
std::vector<std::filesystem::path> copy_to_output(const std::vector<PlannedCopy>& planned,
                                                  const std::filesystem::path& output_dir,
                                                  const std::optional<EvidenceStampConfig>& evidence_stamp_config);

// The item's sources that are gone, or differ from their scan records (size,
// modification time, become a link), so that a run can say so before the
// item's review rather than fail after it.
std::vector<std::filesystem::path> sources_changed_since_scan(const PlannedCopy& item);

// Writes one item into output_dir as copy_to_output does and returns it with
// what its stamp missed (stamp_shortfall), if anything.
PlannedCopy write_planned_copy(const PlannedCopy& item, const std::filesystem::path& output_dir,
                               const std::optional<EvidenceStampConfig>& evidence_stamp_config);

}  // namespace kelvra
