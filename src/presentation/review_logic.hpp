#pragma once
// The check boxes that one item of the write review offers, and the final
// item that the user's choices make of it. No window code: the review dialog
// and the command-line tool share these, so both write the same files.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "processors/output_planner.hpp"

namespace kelvra {

struct ReviewItem {
  PlannedCopy preliminary;         // as in the recommended plan
  FileRecord preview_record;       // the file itself, or a merge group's first member
  std::filesystem::path batch_dir;  // where the item will be written
  PiiPatterns pii_patterns;         // the scan's, to mark their matches in the preview
};

struct ReviewOption {
  std::string key;  // "sanitize", "strip_metadata", "stamp", "shrink", "finish_redaction" or
                    // "lift_protection"
  std::string label;
  bool default_checked = false;
  friend bool operator==(const ReviewOption&, const ReviewOption&) = default;
};

using ReviewChoices = std::map<std::string, bool>;

std::vector<ReviewOption> build_review_options(const ReviewItem& item, const FilenameConfig& filename_config);

// Every option at its default state.
ReviewChoices default_review_choices(const std::vector<ReviewOption>& options);

// A missing key counts as false. The margins (top, right) apply only when the
// stamp is chosen.
PlannedCopy apply_review_choices(const ReviewItem& item, const ReviewChoices& choices,
                                 const FilenameConfig& filename_config,
                                 const std::optional<std::pair<double, double>>& stamp_offset_mm = std::nullopt);

// What is wrong with a name the user typed for the copy, in a sentence for
// beside the field; nothing when it may be written. The same checks as the
// scan's (forbidden characters, the length limit, JIS X 0213), and the
// extension of `proposed`, the name the options would give, must stay.
std::optional<std::string> output_name_problem(const std::string& name, const std::string& proposed,
                                               const FilenameConfig& filename_config);

}  // namespace kelvra
