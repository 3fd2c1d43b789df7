// `prepare IN OUT`: the window's write flow without the window, every
// question answered with its default (all merges confirmed, every review
// option at its default state, the configured stamp position).

#include "application/scan_run.hpp"
#include "application/write_plan.hpp"
#include "application/write_request.hpp"
#include "application/write_run.hpp"
#include "cli_commands.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "presentation/command_text.hpp"
#include "presentation/formatting.hpp"
#include "presentation/report_writer.hpp"
#include "presentation/review_logic.hpp"
#include "presentation/write_texts.hpp"
#include "wording/error_text.hpp"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;

// One line per planned file: name, processing labels, folder. Name and folder are escaped because
// both can hold characters that would break the line or look like a column separator. Shared by
// the dry run and the run without --yes, so both show the same plan.
void _print_plan(const std::vector<PlannedWrite>& finals, std::ostream& out) {
  out << command_text::plan_heading(finals.size()) << "\n";
  for (const auto& f : finals) {
    out << command_text::BULLET << escape_text_field(f.item.output_filename) << " | "
        << join(applied_processing_labels(f.item), command_text::LIST_SEPARATOR)
        << " | " << escape_text_field(path_to_utf8(f.dir)) << "\n";
  }
}

// Every question answered with its default; the plan shown and the run
// stopped before writing unless --yes was given.
class _DefaultAnswers : public DefaultDecisions {
 public:
  // options, out and err are kept as references and must outlive this object; the output folder
  // and the names are its own copies.
  _DefaultAnswers(const Options& options, const Config& config, const fs::path& output_dir, InputFolderNames names,
                  std::shared_ptr<const PdfPasswords> passwords, std::ostream& out, std::ostream& err)
      : DefaultDecisions(config, {.shrink = options.shrink,
                                  .keep_covered_text = options.keep_covered_text,
                                  .keep_protection = options.keep_protection,
                                  .passwords = std::move(passwords)}),
        options_(options), output_dir_(output_dir), names_(std::move(names)), out_(out), err_(err) {}

  void wrong_password(const PlannedCopy& item) override {
    err_ << command_text::WARNING_PREFIX << escape_text_field(platform::path_to_utf8(item.record.path.filename()))
         << command_text::WRONG_PASSWORD << "\n";
  }

  // Agrees to every overwrite and only records the names; the real decision falls in
  // start_writing, which can show conflicts only if this was called first.
  bool accept_overwrite(const std::vector<std::string>& conflicts) override {
    for (const auto& name : conflicts) conflicts_.push_back(escape_text_field(name));
    return true;
  }
  void warn_oversized(const std::vector<FileRecord>& oversized) override {
    err_ << command_text::WARNING_PREFIX << oversize_warning_text(oversized) << "\n\n";
  }
  // The gate before the first file is written: false ends the run with nothing written. The dry
  // run is tested first, so --dry-run together with --yes still only prints the plan.
  bool start_writing(const PlanAndBatches& plan) override {
    if (options_.dry_run) {
      _print_plan(default_final_items(plan, output_dir_, names_, config_, overrides_), out_);
      if (!conflicts_.empty()) out_ << "\n" << command_text::DRY_RUN_CONFLICTS << "\n" << capped(conflicts_) << "\n";
      return false;
    }
    // Same plan as the dry run, but the conflicts are worded as a question and the closing note
    // goes to err. prepare_command turns this case into status 1, the dry run into 0.
    if (!options_.yes) {
      _print_plan(default_final_items(plan, output_dir_, names_, config_, overrides_), out_);
      if (!conflicts_.empty()) out_ << "\n" << overwrite_question_text(conflicts_) << "\n";
      err_ << command_text::NOTHING_WRITTEN_WITHOUT_YES << "\n";
      return false;
    }
    if (!conflicts_.empty()) out_ << command_text::WILL_OVERWRITE << "\n" << capped(conflicts_) << "\n\n";
    // Reached only when writing is about to begin; the two plan-only branches have returned by
    // now.
    platform::remove_temporaries_on_signals();
    return true;
  }
  void stale_temporaries_removed(int count) override {
    out_ << command_text::stale_temporaries_removed(count) << "\n";
  }
  void writing(const PlannedCopy& item, std::size_t taken, std::size_t total) override {
    out_ << command_text::writing_progress(taken, total, escape_text_field(item.output_filename)) << "\n";
  }

 private:
  const Options& options_;
  const fs::path output_dir_;
  const InputFolderNames names_;
  std::ostream& out_;
  std::ostream& err_;
  // Names already escaped by accept_overwrite, so start_writing prints them as they are. Empty
  // means no conflict block is shown.
  std::vector<std::string> conflicts_;
};

}  // namespace

// Status 0 covers a finished run, a dry run and a selection with nothing to write; 1 means the run
// did not start although no dry run was asked for; 2 is any error. The cheap checks of arguments
// and folders come before the scan, and the space check before the first write.
int prepare_command(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.positional.size() != 2) {
    err << command_text::PREPARE_NEEDS_TWO_FOLDERS << "\n";
    return 2;
  }
  const auto config = load_config_for(options, err);
  if (!config) return 2;
  const fs::path input_dir = platform::utf8_to_path(options.positional[0]);
  const fs::path output_dir = platform::utf8_to_path(options.positional[1]);
  if (const auto refusal = check_output_folder(output_dir)) {
    err << write_refusal_text(*refusal, options.positional[1]) << "\n";
    return 2;
  }
  // With IN = docs and OUT = docs/out the command stops here unless allow_same_folder is set. The
  // argument order matters: the output folder is the one tested for lying inside the other.
  if (platform::is_same_or_inside_folder(output_dir, input_dir) && !options.allow_same_folder) {
    err << command_text::OUTPUT_IN_INPUT_REFUSED << "\n";
    return 2;
  }

  ScanOutcome outcome = run_scan({.folder = input_dir, .jobs = options.jobs}, *config);
  if (!outcome.result) {
    // A scan without a result may also come without a failure; INTERNAL then stands in, so there
    // is still an error to describe.
    err << wording::scan_failure_text(options.positional[0], outcome.failure.value_or(Error(ErrorCode::INTERNAL)))
        << "\n";
    return 2;
  }
  // A reference into outcome, which must stay alive to the end: the write run and the warnings
  // after it still read these records.
  const ScanResult& scan = *outcome.result;
  const RecordsToWrite selection = select_records_to_write(scan.records);
  // Unlike a refused output folder, a refused selection is reported on out and ends with status 0.
  if (selection.refusal) {
    out << write_refusal_text(*selection.refusal, options.positional[1]) << "\n";
    return 0;
  }
  // Measured on the selected records only, not on everything scanned.
  if (const auto shortfall = check_output_space(output_dir, selection.records)) {
    err << output_space_text(shortfall->needed, shortfall->available, options.positional[1]) << "\n";
    return 2;
  }
  // Stays null when no password file was given. A file that cannot be read ends the command here,
  // even on a dry run, before run_write is called.
  std::shared_ptr<const PdfPasswords> passwords;
  if (options.password_file) {
    try {
      passwords = std::make_shared<const PdfPasswords>(read_password_file(platform::utf8_to_path(*options.password_file)));
    } catch (const std::exception& e) {
      err << wording::describe_error(e) << "\n";
      return 2;
    }
  }
  // The folder names come from all scanned records, not just from those selected for writing.
  _DefaultAnswers answers(options, *config, output_dir, input_folder_names(input_dir, scan.records), std::move(passwords),
                          out, err);
  // run_write calls back into answers for its decisions. Both input_dir and scanned_dir are the
  // same folder, as the scan was made just above.
  const WriteRunOutcome run = run_write(
      WriteRunInputs{
          .input_dir = input_dir, .scanned_dir = input_dir, .output_dir = output_dir, .scanned = scan.records, .to_write = selection.records},
      *config, answers);
  if (!run.started) return options.dry_run ? 0 : 1;

  // The item's own error comes first: it is what stopped the run; a report
  // that cannot be written either (a folder that went read-only) follows.
  if (!run.report_error) {
    // Shown for a run that stopped early as well; the stop flag and the skipped files are passed
    // along so the text can take them into account.
    const std::string warnings = run_completion_warnings_text(scan.records, run.written, *config, REPORT_FILENAME,
                                                                run.stop.has_value(), run.skipped);
    if (!warnings.empty()) out << "\n" << warnings << "\n";
  }
  // Does not return yet, so that a report error can still be printed after the item's own error.
  if (run.failure) {
    err << "\n" << command_text::ERROR_PREFIX << escape_message(failure_text(*run.failure)) << "\n"
        << command_text::write_stopped(run.written.size(), run.total, !run.report_error) << "\n";
    if (run.stop && !run.stop->not_written.empty()) {
      RunStop shown = *run.stop;  // the names escaped, the list's own line breaks kept
      for (std::string& name : shown.not_written) name = escape_message(name);
      err << not_written_text(shown) << "\n";
    }
  }
  // A missing report means status 2 even if every file was written.
  if (run.report_error) {
    err << command_text::ERROR_PREFIX << command_text::report_not_written(escape_message(*run.report_error)) << "\n";
    return 2;
  }
  if (run.failure) return 2;
  // Two or more batches get the message for several folders; otherwise the single message names
  // the one folder that single_batch_dir gives.
  const std::vector<Batch> batches = run.written.report_batches();
  out << "\n"
      << (batches.size() >= 2 ? multi_batch_message(batches, path_to_utf8(output_dir), REPORT_FILENAME)
                              : single_batch_message(run.written.size(), path_to_utf8(run.written.single_batch_dir(output_dir)),
                                                     REPORT_FILENAME))
      << "\n";
  return 0;
}

}  // namespace kelvra::cli
