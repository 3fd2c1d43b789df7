#pragma once
// Submission batches under the safe upload size, each evidence number kept
// together, in plan order.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "processors/output_planner.hpp"

namespace kelvra {

struct Batch {
  int index = 0;  // from 1, in plan order
  std::vector<PlannedCopy> items;

  std::string folder_name() const;  // 提出用_01 … 提出用_99, 提出用_100
  std::int64_t total_size_bytes() const;
};

std::vector<Batch> plan_batches(const std::vector<PlannedCopy>& planned, const UploadConfig& upload_config,
                                const EvidenceNumberConfig& evidence_config);

// After batch `current` has been written holding `used` bytes (smaller than
// planned when files were shrunk): moves the evidence groups that follow it,
// in order and whole, into it while they fit under the safe size by their
// sources' sizes, as the plan counted them. The first group that does not
// fit stops the moving, so evidence order holds across the folders. Batches
// left empty are dropped and the later ones numbered on. Returns whether
// anything moved.
bool pull_groups_forward(std::vector<Batch>& batches, std::size_t current, std::int64_t used,
                         const UploadConfig& upload_config, const EvidenceNumberConfig& evidence_config);

// The output folder itself for a single batch, else its 提出用_NN subfolder.
std::filesystem::path resolve_batch_dir(const std::vector<Batch>& batches, const Batch& batch,
                                        const std::filesystem::path& output_dir);

// Files the plan would overwrite; "提出用_02/甲003.pdf" when there are several batches.
std::vector<std::string> find_batch_conflicts(const std::vector<Batch>& batches, const std::filesystem::path& output_dir);

// Creates a batch folder with its missing parents (an existing folder is no
// error). A batch folder that is a link (a 提出用_02 left pointing elsewhere)
// is refused: the copies would land outside the output folder.
void create_batch_dir(const std::filesystem::path& dir);

}  // namespace kelvra
