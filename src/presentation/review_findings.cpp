#include "presentation/review_findings.hpp"

#include <set>

#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"
#include "wording/finding_text.hpp"

namespace kelvra {
namespace {

std::optional<ReviewFindingBlock> _block(const FileRecord& record, std::string heading) {
  std::vector<std::string> items = describe_detected_items(record);
  // Text that cannot be seen yet can be copied is what the upload must not
  // carry: the review says so page by page, as the notes do.
  if (record.redaction_finding) {
    const auto hidden = wording::hidden_text_notes(*record.redaction_finding);
    items.insert(items.end(), hidden.begin(), hidden.end());
  }
  // A file that needs fixing for a reason without its own wording (the
  // table says 要確認) is never presented as problem-free.
  if (items.empty() && record.classification == Classification::B_NEEDS_FIX) items.emplace_back("要確認");
  if (items.empty()) return std::nullopt;
  return ReviewFindingBlock{.heading = std::move(heading),
                            .items = std::move(items),
                            .warning = record.classification == Classification::B_NEEDS_FIX};
}

}  // namespace

std::vector<ReviewFindingBlock> review_findings(const ReviewItem& item) {
  std::vector<ReviewFindingBlock> blocks;
  const PlannedCopy& p = item.preliminary;
  if (!p.is_merge()) {
    if (auto block = _block(p.record, "")) blocks.push_back(std::move(*block));
    return blocks;
  }
  for (const BranchMember& member : p.merge_group->members) {
    if (auto block = _block(member.record, platform::path_to_utf8(member.record.path.filename()) + "：")) {
      blocks.push_back(std::move(*block));
    }
  }
  return blocks;
}

std::optional<std::string> review_closing_text(bool has_findings, bool has_options) {
  if (has_options) return std::nullopt;
  return has_findings ? "このまま書き出します。" : "検出された問題はありません。このまま書き出します。";
}

std::vector<int> finding_pages(const FileRecord& record) {
  std::set<int> pages;
  if (record.redaction_finding) {
    pages.insert(record.redaction_finding->pages_with_residual_text.begin(),
                 record.redaction_finding->pages_with_residual_text.end());
    for (const CoveredBox& box : record.redaction_finding->covered_boxes) pages.insert(box.page);
  }
  if (record.pii_finding) {
    for (const PiiMatch& match : record.pii_finding->matches) pages.insert(match.pages.begin(), match.pages.end());
  }
  pages.erase(0);
  return {pages.begin(), pages.end()};
}

}  // namespace kelvra
