#pragma once
// Which records may be written and the planned output items with unique
// names. Nothing here writes a file.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config.hpp"
#include "errors/error.hpp"
#include "models.hpp"
#include "processors/evidence_merger.hpp"
#include "processors/pdf_password.hpp"

namespace kelvra {

// Where a written item's evidence number stamp could not go, as its write
// found it.
struct StampShortfall {
  int page_count = 0;               // pages of the written file; 0: it has none
  std::vector<int> unplaced_pages;  // 1-based: pages too small for the label
};

// A PDF copy's size before and after it was made smaller (the sizes are
// equal when shrinking gained nothing and the copy kept its bytes).
struct ShrinkSizes {
  std::int64_t before = 0;
  std::int64_t after = 0;
  bool over_limit = false;  // after is still over the single-file limit
};

struct PlannedCopy {
  FileRecord record;  // for a merge item, the synthetic merge record
  std::string output_filename;
  bool strip_metadata = false;
  std::optional<std::string> stamp_label;
  std::optional<BranchGroup> merge_group;
  bool merge_stamp = false;
  std::optional<double> stamp_margin_top_mm;
  std::optional<double> stamp_margin_right_mm;
  // A PDF made smaller as the last step (images brought down to 300 dpi):
  // planned for a PDF over the single-file limit, the user's choice otherwise.
  bool shrink = false;
  // Set once a shrunk item is written.
  std::optional<ShrinkSizes> shrink_sizes;
  // A PDF whose covering boxes hide text: that text removed from the copy
  // (planned when the scan judged a box hidden; the user may keep it).
  bool finish_redaction = false;
  // Set once the item is written with its hidden text removed: the boxes finished.
  std::optional<std::size_t> finished_boxes;
  // A PDF that opens without a password but restricts printing, copying or
  // changing: written unencrypted, so that the service accepts it (planned
  // for such a file; the user may keep the protection).
  bool lift_protection = false;
  // A PDF that needs a password to open: the password the user gave, so that
  // the copy is written without it. Dropped from the item once it is written.
  std::shared_ptr<const PdfPassword> open_password;
  // Set once the item is written: its protection was lifted (restrictions
  // gone, or the password removed with the one given).
  bool protection_lifted = false;
  bool password_removed = false;
  // Set once the item is written, when a planned stamp missed some page or
  // the file has none.
  std::optional<StampShortfall> stamp_shortfall;
  // Set once the item is written, when a limit (a PDF with too many pages)
  // kept it from being stamped or cleaned and the source's bytes were copied
  // instead: the limit.
  std::optional<Limit> copied_as_is_reason;

  bool is_merge() const { return merge_group.has_value(); }
  PlannedCopy with_output_filename(std::string name) const;
};

// A and B records in a format the service accepts, in the given order.
std::vector<FileRecord> select_eligible_records(const std::vector<FileRecord>& records);

// Why a write cannot start. Each front end words it (write_refusal_text) and
// shows it in its own way.
enum class WriteRefusal {
  NOT_SCANNED,            // no folder has been read yet
  NO_OUTPUT_FOLDER,       // no output folder is chosen
  OUTPUT_FOLDER_MISSING,  // the output folder is not a folder (any more)
  OUTPUT_FOLDER_NOT_WRITABLE,  // no file can be made in it (read-only, no permission)
  NOTHING_ELIGIBLE,       // no A or B file in a format the service accepts
  NOTHING_CHOSEN,         // eligible files, none of them chosen
};

using PathNames = std::map<std::filesystem::path, std::string>;
using PathSet = std::set<std::filesystem::path>;

// Single items in record order, then merge items in group order, names made
// unique. Throws std::invalid_argument when merge groups come without a
// filename configuration.
std::vector<PlannedCopy> plan_output_filenames(const std::vector<FileRecord>& records,
                                               const PathNames& sanitized_names,
                                               const PathSet& strip_metadata_paths = {},
                                               const PathNames& stamp_labels = {},
                                               const std::vector<BranchGroup>& merge_groups = {},
                                               bool stamp_merge_sources = false,
                                               const std::optional<FilenameConfig>& filename_config = std::nullopt);

// The comparison key of a file name on a case-insensitive file system.
std::string name_key(const std::string& name);

// Planned names that already exist in output_dir, in plan order.
std::vector<std::string> find_existing_conflicts(const std::vector<PlannedCopy>& planned,
                                                 const std::filesystem::path& output_dir);

EvidenceStampConfig effective_stamp_config(const EvidenceStampConfig& config, const PlannedCopy& item);

}  // namespace kelvra
