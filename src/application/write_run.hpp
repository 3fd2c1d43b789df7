#pragma once
// One write run, the same for the window and `kelvra-check-cli prepare`: the
// recommended plan and its batches, the existing-file and oversize checks,
// item-by-item writing into the batch folders with the run's unique names,
// and the report. The run's questions go through WriteDecisions: the command
// line answers each with its default, the window asks the user. So a file
// written from either front end is the same file.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "application/write_plan.hpp"
#include "presentation/review_logic.hpp"

namespace kelvra {

class WriteDecisions {
 public:
  virtual ~WriteDecisions() = default;
  // Names of the recommended plan that already exist where they would be
  // written; false ends the run before anything is written.
  virtual bool accept_overwrite(const std::vector<std::string>& conflicts) = 0;
  virtual void warn_oversized(const std::vector<FileRecord>& oversized) = 0;
  // The candidates to merge, in candidate order; the others are written one
  // by one.
  virtual std::vector<BranchGroup> confirm_merges(const std::vector<BranchGroup>& candidates) = 0;
  // The last word before anything is written, with the final plan; false
  // ends the run here.
  virtual bool start_writing(const PlanAndBatches& plan) = 0;
  virtual void stale_temporaries_removed(int count) = 0;
  // The final item for one plan item (taken counts from 1), or nothing when
  // the user aborts the run.
  virtual std::optional<PlannedCopy> review(const ReviewItem& item, std::size_t taken, std::size_t total) = 0;
  // A final name that the overwrite question did not cover (a declined
  // merge's member, a name changed in the review) meets an existing file;
  // `shown` carries the batch folder when there are several. False aborts.
  virtual bool accept_replace(const std::string& shown) = 0;
  // The item is about to be written.
  virtual void writing(const PlannedCopy& item, std::size_t taken, std::size_t total) = 0;
  // Before an item's review: its sources (input file names) are gone or
  // changed since the scan, so it cannot be written as reviewed. True skips
  // the item and goes on; false ends the run here.
  virtual bool skip_changed_sources(const std::vector<std::string>& names) {
    (void)names;
    return true;
  }
  // Runs one item's writing (stamping, merging, cleaning: seconds for a
  // large file) and gives its result or throws its error. The window runs it
  // on a worker and keeps its own events going meanwhile.
  virtual PlannedCopy run_item(const std::function<PlannedCopy()>& work) { return work(); }
  // Asked before each item after the first: true ends the run there, with
  // what was written so far kept.
  virtual bool stop_requested() { return false; }
};

// Which PDFs are made smaller when nobody is asked: those over the
// single-file limit (the review's default), every one, or none.
enum class ShrinkChoice { OVERSIZE, ALL, NEVER };

// Passwords for PDFs that need one to open, by the file's name (UTF-8).
using PdfPasswords = std::map<std::string, std::shared_ptr<const PdfPassword>>;

// What `prepare` answers otherwise than the review's defaults.
struct DefaultOverrides {
  ShrinkChoice shrink = ShrinkChoice::OVERSIZE;
  bool keep_covered_text = false;  // text under boxes that hide it stays in the copy
  bool keep_protection = false;    // print and copy restrictions stay in the copy
  // A file of these that its password opens is written without it; one
  // without an entry, or whose password is wrong, is written as it is.
  std::shared_ptr<const PdfPasswords> passwords;
};

// Reads a file of UTF-8 lines `file name<TAB>password` (the name as in the
// input folder; the password is the rest of the line; empty lines and a
// line end of CR LF are allowed). Throws Error (PASSWORD_FILE_NOT_UTF8,
// PASSWORD_FILE_NO_TAB with the line) or filesystem_error.
PdfPasswords read_password_file(const std::filesystem::path& path);

// The password of `passwords` for the item's file, when it needs one, there
// is an entry, and the entry opens it. `wrong` is set when an entry was
// there but did not open the file.
std::shared_ptr<const PdfPassword> matching_password(const PlannedCopy& item, const PdfPasswords& passwords,
                                                     bool& wrong);

// The item that the review makes of a plan item when every option keeps its
// default state: what a user who accepts every default writes from the window.
// `overrides` change those defaults.
PlannedCopy default_final_item(const ReviewItem& item, const Config& config, const DefaultOverrides& overrides = {});

// Every question answered with its default: overwrite yes, every merge,
// every review option at its default, nothing shown. `prepare` builds on it.
class DefaultDecisions : public WriteDecisions {
 public:
  explicit DefaultDecisions(const Config& config, DefaultOverrides overrides = {})
      : config_(config), overrides_(overrides) {}
  bool accept_overwrite(const std::vector<std::string>&) override { return true; }
  void warn_oversized(const std::vector<FileRecord>&) override {}
  std::vector<BranchGroup> confirm_merges(const std::vector<BranchGroup>& candidates) override { return candidates; }
  bool start_writing(const PlanAndBatches&) override { return true; }
  void stale_temporaries_removed(int) override {}
  std::optional<PlannedCopy> review(const ReviewItem& item, std::size_t, std::size_t) override;
  // The password given for this file does not open it: it is written as it is.
  virtual void wrong_password(const PlannedCopy&) {}
  bool accept_replace(const std::string&) override { return true; }
  void writing(const PlannedCopy&, std::size_t, std::size_t) override {}

 protected:
  const Config& config_;
  DefaultOverrides overrides_;
};

struct PlannedWrite {
  PlannedCopy item;
  std::filesystem::path dir;
};
// What a run answered with every default would write, in writing order, with
// the run's final names: the plan that `prepare` shows before it writes.
std::vector<PlannedWrite> default_final_items(const PlanAndBatches& plan, const std::filesystem::path& output_dir,
                                              const InputFolderNames& names, const Config& config,
                                              const DefaultOverrides& overrides = {});

struct WriteRunInputs {
  std::filesystem::path input_dir;    // the folder that was read, as the report names it
  std::filesystem::path scanned_dir;  // the folder that was read, for the names of its files
  std::filesystem::path output_dir;
  std::vector<FileRecord> scanned;    // the whole scan, for the report and warnings
  std::vector<FileRecord> to_write;   // eligible and chosen, in record order
};

// Where a run stopped on an error: a batch folder that could not be made, or
// an item that could not be written. `reason` is in the system's own words.
struct WriteFailure {
  bool batch_folder = false;
  std::filesystem::path path;  // the folder, or the destination file
  std::string item_name;       // the item that was to be written
  std::string reason;
};

// The failure in one line: "{item_name}：{reason}", or the reason alone when
// it names the file already (most reasons end with the file's path), so
// that the line does not name it twice.
std::string failure_text(const WriteFailure& failure);

struct WriteRunOutcome {
  bool started = false;  // false: ended by a decision before writing
  std::size_t total = 0;
  WrittenItems written;
  bool aborted = false;
  std::optional<WriteFailure> failure;
  // Set with `aborted` or `failure`: why and where, and what was left.
  std::optional<RunStop> stop;
  // Input files passed over because they were gone or changed since the scan.
  std::vector<std::string> skipped;
  std::optional<std::filesystem::path> report_path;
  std::optional<std::string> report_error;  // set when the report could not be written
};

WriteRunOutcome run_write(const WriteRunInputs& inputs, const Config& config, WriteDecisions& decisions);

}  // namespace kelvra
