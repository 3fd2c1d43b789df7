// Writing half of the batches: kept apart from the planning so the planning
// links without the writers.
#include <filesystem>

#include "processors/batch_planner.hpp"

namespace kelvra {

void create_batch_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(dir, ec))) {
    throw std::filesystem::filesystem_error("リンクになっている保存先フォルダには書き込みません", dir,
                                            std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  std::filesystem::create_directories(dir);
}

std::map<int, std::vector<std::filesystem::path>> write_batches(
    const std::vector<Batch>& batches, const std::filesystem::path& output_dir,
    const std::optional<EvidenceStampConfig>& evidence_stamp_config) {
  std::map<int, std::vector<std::filesystem::path>> written;
  for (const auto& batch : batches) {
    const auto dir = resolve_batch_dir(batches, batch, output_dir);
    create_batch_dir(dir);
    written[batch.index] = copy_to_output(batch.items, dir, evidence_stamp_config);
  }
  return written;
}

}  // namespace kelvra
