#pragma once
// What the write review says about a file's findings before it offers its
// processing: the detected items worded as in the result table, per member
// for a merge, and the sentence that closes the list when nothing is offered.
// No window code, so the wording can be checked without a display.

#include <optional>
#include <string>
#include <vector>

#include "presentation/review_logic.hpp"

namespace kelvra {

// The detected items of one file.
struct ReviewFindingBlock {
  std::string heading;             // "{file name}：" for a merge member; empty for a single file
  std::vector<std::string> items;  // worded as the 検出事項 column, without the evidence note; 要確認 for a B file without any
  bool warning = false;            // a B file: shown in the warning colour
  friend bool operator==(const ReviewFindingBlock&, const ReviewFindingBlock&) = default;
};

// One block for a single file with findings; for a merge item one block per
// member that has any, in member order. Empty when no file has a finding.
std::vector<ReviewFindingBlock> review_findings(const ReviewItem& item);

// The pages (1-based, ascending, once each) where the scan found something
// to look at: covered boxes, text under them, personal information.
std::vector<int> finding_pages(const FileRecord& record);

// The sentence shown when the item offers no processing: that nothing was
// found, or only that the file is written as it is. Nothing when options
// are offered.
std::optional<std::string> review_closing_text(bool has_findings, bool has_options);

}  // namespace kelvra
