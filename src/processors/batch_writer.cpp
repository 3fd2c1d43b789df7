// Writing half of the batches: kept apart from the planning so the planning
// links without the writers.
#include <filesystem>

#include "processors/batch_planner.hpp"

namespace kelvra {

std::map<int, std::vector<std::filesystem::path>> write_batches(
    const std::vector<Batch>& batches, const std::filesystem::path& output_dir,
    const std::optional<EvidenceStampConfig>& evidence_stamp_config) {
  std::map<int, std::vector<std::filesystem::path>> written;
  for (const auto& batch : batches) {
    const auto dir = resolve_batch_dir(batches, batch, output_dir);
    std::filesystem::create_directories(dir);
    written[batch.index] = copy_to_output(batch.items, dir, evidence_stamp_config);
  }
  return written;
}

}  // namespace kelvra
