#pragma once
// Branch-numbered PDFs (甲001-1, 甲001-2, …) grouped and merged into one PDF.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "processors/evidence_stamp.hpp"

namespace kelvra {

struct BranchMember {
  FileRecord record;
  EvidenceNumberMatch match;  // branch_from present, branch_to absent
};

struct BranchGroup {
  std::vector<BranchMember> members;  // two or more, in branch order

  const BranchMember& representative() const { return members.front(); }
  std::int64_t total_size_bytes() const;
  // 甲001-1~10 領収書（1月）.pdf: the first and last branch as written, the
  // representative's title and extension.
  std::string output_filename() const;
};

// Groups of two or more PDFs sharing symbol, subletter and number, in the
// order their keys first occur. Reads no file.
std::vector<BranchGroup> find_branch_merge_groups(const std::vector<FileRecord>& records,
                                                  const EvidenceNumberConfig& evidence_config);

// Appends every member's pages in group order, stamping each member's pages
// with its own label when asked, and writes output_path once at the end.
// Returns where the labels went (every page's label empty without stamps).
StampResult merge_branch_group(const BranchGroup& group, const std::filesystem::path& output_path, bool stamp,
                               const std::optional<EvidenceStampConfig>& stamp_config);

}  // namespace kelvra
