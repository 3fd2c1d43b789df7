#pragma once
// The plan of a write run: the recommended processing and its batches, the
// run's name keeping, what it has written and what its report is made of.
// The window and `kelvra-check-cli prepare` both use it through the run.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "processors/batch_planner.hpp"
#include "processors/evidence_merger.hpp"
#include "processors/output_writer.hpp"
#include "presentation/report_writer.hpp"

namespace kelvra {

struct PlanAndBatches {
  std::vector<PlannedCopy> plan;
  std::vector<Batch> batches;
};

// Every processing the findings call for switched on.
PlanAndBatches build_plan_and_batches(const std::vector<FileRecord>& records, const std::vector<BranchGroup>& merge_groups,
                                      const Config& config);

// Keeps the final names of one run distinct, in writing order, with the
// planning's numbering rule (names that differ only in letter case clash).
std::string dedupe_output_filename(const std::string& name, std::map<std::string, int>& seen);

// The names of the input folder's files, worked out once per run.
struct InputFolderNames {
  std::filesystem::path input_dir;
  std::set<std::string> name_keys;  // name_key of every scanned file's name
};
InputFolderNames input_folder_names(const std::filesystem::path& input_dir, const std::vector<FileRecord>& scanned);

// The final name of an item written into batch_dir: unique in the run
// (`seen`, as dedupe_output_filename) and, when batch_dir is the input
// folder itself (by identity, not only by path), never the name of another
// input file: that file may not have been read yet and would be lost. Only
// the item's own source may be replaced, which the user allowed by choosing
// the input folder as output folder.
std::string final_output_filename(const PlannedCopy& item, const std::filesystem::path& batch_dir,
                                  const InputFolderNames& inputs, std::map<std::string, int>& seen);

// The records that the upload limit refuses on their own, in the given order.
std::vector<FileRecord> oversized_records(const std::vector<FileRecord>& records);

// Removes the temporary files that a killed run left in the output folder
// and in the batch folders of this plan (only this program's own name
// pattern), and returns how many were removed.
int remove_stale_run_temporaries(const std::vector<Batch>& batches, const std::filesystem::path& output_dir);

// What one write run has written, in writing order and per batch: the
// report's items and batches and the names the sequence check reads.
class WrittenItems {
 public:
  void add(int batch_index, const PlannedCopy& item);
  const std::vector<PlannedCopy>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  // One batch per index that received an item, in index order.
  std::vector<Batch> report_batches() const;
  std::vector<std::string> names() const;
  // Whether the run wrote into 提出用_NN folders (its plan had several
  // batches), which holds also when fewer were filled in the end.
  void set_in_batch_folders(bool in_batch_folders) { in_batch_folders_ = in_batch_folders; }
  // Where the files are when they fill one batch: the output folder, or
  // that batch's folder inside it.
  std::filesystem::path single_batch_dir(const std::filesystem::path& output_dir) const;

 private:
  std::vector<PlannedCopy> items_;
  std::map<int, std::vector<PlannedCopy>> per_batch_;
  bool in_batch_folders_ = false;
};

ReportInputs write_report_inputs(const std::filesystem::path& input_dir, const std::filesystem::path& output_dir,
                                 const std::vector<FileRecord>& scanned, const WrittenItems& written,
                                 const Config& config, const std::optional<RunStop>& stop = std::nullopt,
                                 const std::vector<std::string>& skipped = {});

// The completion warnings after a run (empty when there are none): the whole
// scan's findings and the written names' sequence check; after a stopped
// run, the written files' findings only; `skipped` files are named too.
std::string run_completion_warnings_text(const std::vector<FileRecord>& scanned, const WrittenItems& written,
                                         const Config& config, const std::string& report_file_name,
                                         bool stopped = false, const std::vector<std::string>& skipped = {});

}  // namespace kelvra
