#include "application/write_run.hpp"

#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "wording/error_text.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "text/utf8.hpp"
#include "processors/batch_planner.hpp"
#include "processors/evidence_merger.hpp"
#include "presentation/report_writer.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// A name in a folder, as the file system compares it.
using _FolderName = std::pair<fs::path, std::string>;

// The files that the user agreed to replace: those of the recommended plan
// that existed when the overwrite question was asked.
std::set<_FolderName> _accepted_replacements(const PlanAndBatches& pre_plan, const fs::path& output_dir) {
  std::set<_FolderName> accepted;
  for (const Batch& batch : pre_plan.batches) {
    const fs::path dir = resolve_batch_dir(pre_plan.batches, batch, output_dir);
    for (const PlannedCopy& item : batch.items) {
      std::error_code ec;
      if (fs::exists(dir / platform::utf8_to_path(item.output_filename), ec)) {
        accepted.insert({dir, name_key(item.output_filename)});
      }
    }
  }
  return accepted;
}

// A merged file does not exist yet: its first member stands for it in the
// review's preview.
ReviewItem _review_item(const PlannedCopy& item, const fs::path& dir, const Config& config) {
  const FileRecord& preview_record = item.is_merge() ? item.merge_group->representative().record : item.record;
  return ReviewItem{.preliminary = item,
                    .preview_record = preview_record,
                    .batch_dir = dir,
                    .pii_patterns = config.pii_detection.patterns};
}

// The size of a written copy; the planned size when the file cannot be
// measured (the batch is then counted as planned).
std::int64_t _written_size(const fs::path& destination, const PlannedCopy& item) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(destination, ec);
  return ec ? item.record.size_bytes : static_cast<std::int64_t>(size);
}

class _Writer {
 public:
  _Writer(const WriteRunInputs& inputs, const Config& config, WriteDecisions& decisions, const PlanAndBatches& plan,
          std::set<_FolderName> accepted, WriteRunOutcome& outcome)
      : inputs_(inputs),
        config_(config),
        decisions_(decisions),
        accepted_(std::move(accepted)),
        names_(input_folder_names(inputs.scanned_dir, inputs.scanned)),
        batches_(plan.batches),
        in_batch_folders_(plan.batches.size() > 1),
        outcome_(outcome) {
    outcome_.written.set_in_batch_folders(in_batch_folders_);
  }

  void write_all() {
    for (std::size_t b = 0; b < batches_.size(); ++b) {
      const Batch& batch = batches_[b];
      // A batch's folder is made when the run reaches it, before its first
      // item is reviewed.
      const fs::path dir = _batch_dir(batch);
      try {
        create_batch_dir(dir);
      } catch (const std::exception& e) {
        outcome_.failure = WriteFailure{.batch_folder = true,
                                        .path = dir,
                                        .item_name = batch.items.empty() ? std::string() : batch.items.front().output_filename,
                                        .reason = wording::describe_error(e)};
        _stop(StopCause::FOLDER_FAILED, platform::path_to_utf8(dir), outcome_.failure->reason, b, 0);
        return;
      }
      batch_bytes_ = 0;
      batch_shrunk_ = false;
      // The batch may grow while it is written: see _take_later_groups.
      for (std::size_t i = 0; i < batches_[b].items.size(); ++i) {
        if (const std::optional<_Halt> halt = _write_item(batches_[b].items[i], batches_[b], dir)) {
          _stop(halt->cause, halt->at, outcome_.failure ? outcome_.failure->reason : std::string(), b, i);
          return;
        }
        if (i + 1 == batches_[b].items.size()) _take_later_groups(b);
      }
    }
  }

 private:
  // The folder mode is the plan's, fixed before the first folder is made:
  // batch folders stay batch folders when shrunk files let fewer be filled.
  fs::path _batch_dir(const Batch& batch) const {
    return in_batch_folders_ ? inputs_.output_dir / platform::utf8_to_path(batch.folder_name()) : inputs_.output_dir;
  }

  // The plan counted each file at its source's size. When a batch came out
  // smaller because files in it were shrunk, the evidence that follows moves
  // up into it while it fits: a folder that needed two submissions may need
  // one. Without a shrink the written sizes are close to the planned ones,
  // and the batches stay as the user saw them planned.
  void _take_later_groups(std::size_t batch) {
    if (!batch_shrunk_) return;
    pull_groups_forward(batches_, batch, batch_bytes_, config_.upload, config_.evidence_number);
  }

  // Records why the run ended at item `item` of batch `batch`, which was not
  // written, nor was anything after it.
  void _stop(StopCause cause, const std::string& at, const std::string& reason, std::size_t batch, std::size_t item) {
    RunStop stop{.cause = cause, .at = at, .reason = reason, .total = outcome_.total};
    for (std::size_t b = batch; b < batches_.size(); ++b) {
      const std::vector<PlannedCopy>& items = batches_[b].items;
      for (std::size_t i = b == batch ? item : 0; i < items.size(); ++i) {
        for (std::string& name : source_names(items[i])) stop.not_written.push_back(std::move(name));
      }
    }
    outcome_.stop = std::move(stop);
  }

  // Why _write_item ended the run, and at which item (or file).
  struct _Halt {
    StopCause cause;
    std::string at;
  };

  // Nothing when the run goes on (the item written or passed over).
  std::optional<_Halt> _write_item(const PlannedCopy& item, const Batch& batch, const fs::path& dir) {
    if (taken_ > 0 && decisions_.stop_requested()) {
      outcome_.aborted = true;
      return _Halt{StopCause::USER_STOPPED, item.output_filename};
    }
    const std::size_t taken = ++taken_;
    // Found before the review: the user is not asked about a file that can
    // no longer be written as it was read.
    if (const std::vector<fs::path> changed = sources_changed_since_scan(item); !changed.empty()) {
      std::vector<std::string> names;
      for (const fs::path& path : changed) names.push_back(platform::path_to_utf8(path.filename()));
      if (!decisions_.skip_changed_sources(names)) {
        outcome_.aborted = true;
        return _Halt{StopCause::SOURCE_CHANGED, names.front()};
      }
      for (std::string& name : source_names(item)) outcome_.skipped.push_back(std::move(name));
      return std::nullopt;
    }
    std::optional<PlannedCopy> final_item = decisions_.review(_review_item(item, dir, config_), taken, outcome_.total);
    if (!final_item) {
      outcome_.aborted = true;
      return _Halt{StopCause::REVIEW_ABORTED, item.output_filename};
    }
    const std::string unique = final_output_filename(*final_item, dir, names_, used_names_);
    if (unique != final_item->output_filename) final_item = final_item->with_output_filename(unique);

    const fs::path destination = dir / platform::utf8_to_path(final_item->output_filename);
    std::error_code ec;
    if (fs::exists(destination, ec) && !accepted_.contains({dir, name_key(unique)})) {
      const std::string shown = in_batch_folders_ ? batch.folder_name() + "/" + unique : unique;
      if (!decisions_.accept_replace(shown)) {
        outcome_.aborted = true;
        return _Halt{StopCause::REPLACE_DECLINED, shown};
      }
    }
    decisions_.writing(*final_item, taken, outcome_.total);
    try {
      const PlannedCopy to_write = *final_item;
      final_item = decisions_.run_item([&] { return write_planned_copy(to_write, dir, config_.evidence_stamp); });
      if (final_item->shrink_sizes) {
        final_item->shrink_sizes->over_limit = final_item->shrink_sizes->after > config_.upload.max_total_bytes();
      }
    } catch (const std::exception& e) {
      outcome_.failure = WriteFailure{.batch_folder = false,
                                      .path = destination,
                                      .item_name = final_item->output_filename,
                                      .reason = wording::describe_error(e)};
      return _Halt{StopCause::ITEM_FAILED, final_item->output_filename};
    }
    outcome_.written.add(batch.index, *final_item);
    batch_bytes_ += _written_size(destination, *final_item);
    batch_shrunk_ = batch_shrunk_ || final_item->shrink_sizes.has_value();
    return std::nullopt;
  }

  const WriteRunInputs& inputs_;
  const Config& config_;
  WriteDecisions& decisions_;
  const std::set<_FolderName> accepted_;
  const InputFolderNames names_;
  std::map<std::string, int> used_names_;  // one map for the whole run, across batch folders
  std::vector<Batch> batches_;             // the plan's, as later groups move up
  const bool in_batch_folders_;
  std::int64_t batch_bytes_ = 0;  // written into the current batch
  bool batch_shrunk_ = false;     // a file of the current batch was shrunk
  std::size_t taken_ = 0;
  WriteRunOutcome& outcome_;
};

}  // namespace

PlannedCopy default_final_item(const ReviewItem& item, const Config& config, const DefaultOverrides& overrides) {
  auto choices = default_review_choices(build_review_options(item, config.filename));
  if (choices.contains("shrink") && overrides.shrink != ShrinkChoice::OVERSIZE) {
    choices["shrink"] = overrides.shrink == ShrinkChoice::ALL;
  }
  if (choices.contains("finish_redaction") && overrides.keep_covered_text) choices["finish_redaction"] = false;
  if (choices.contains("lift_protection") && overrides.keep_protection) choices["lift_protection"] = false;
  PlannedCopy result = apply_review_choices(item, choices, config.filename);
  if (overrides.passwords) {
    bool wrong = false;
    result.open_password = matching_password(result, *overrides.passwords, wrong);
  }
  return result;
}

std::shared_ptr<const PdfPassword> matching_password(const PlannedCopy& item, const PdfPasswords& passwords,
                                                     bool& wrong) {
  wrong = false;
  const FileRecord& r = item.record;
  if (item.is_merge() || r.support().family != FormatFamily::PDF || !r.pdf_finding || !r.pdf_finding->has_password) {
    return nullptr;
  }
  const auto found = passwords.find(platform::path_to_utf8(r.path.filename()));
  if (found == passwords.end() || !found->second) return nullptr;
  if (!platform::pdf_password_opens(r.path, found->second->text())) {
    wrong = true;
    return nullptr;
  }
  return found->second;
}

PdfPasswords read_password_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fs::filesystem_error("read the password file", path, std::make_error_code(std::errc::no_such_file_or_directory));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw fs::filesystem_error("read the password file", path, std::make_error_code(std::errc::io_error));
  PdfPasswords passwords;
  std::size_t start = 0;
  std::int64_t line_number = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    ++line_number;
    std::string_view line(content.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a BOM some editors add
    if (line.empty()) continue;
    if (text::first_invalid_utf8(line)) throw Error(ErrorCode::PASSWORD_FILE_NOT_UTF8, {.path = path, .figures = {line_number}});
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) {
      throw Error(ErrorCode::PASSWORD_FILE_NO_TAB, {.path = path, .figures = {line_number}});
    }
    passwords[std::string(line.substr(0, tab))] = std::make_shared<const PdfPassword>(std::string(line.substr(tab + 1)));
  }
  // The file's bytes held every password: overwritten before they are freed.
  volatile char* bytes = content.data();
  for (std::size_t i = 0; i < content.size(); ++i) bytes[i] = 0;
  return passwords;
}

std::optional<PlannedCopy> DefaultDecisions::review(const ReviewItem& item, std::size_t, std::size_t) {
  PlannedCopy result = default_final_item(item, config_, overrides_);
  if (overrides_.passwords && !result.open_password) {
    bool wrong = false;
    matching_password(result, *overrides_.passwords, wrong);
    if (wrong) wrong_password(result);
  }
  return result;
}

std::vector<PlannedWrite> default_final_items(const PlanAndBatches& plan, const fs::path& output_dir,
                                              const InputFolderNames& names, const Config& config,
                                              const DefaultOverrides& overrides) {
  std::vector<PlannedWrite> finals;
  std::map<std::string, int> seen;
  for (const Batch& batch : plan.batches) {
    const fs::path dir = resolve_batch_dir(plan.batches, batch, output_dir);
    for (const PlannedCopy& p : batch.items) {
      PlannedCopy final_item = default_final_item(_review_item(p, dir, config), config, overrides);
      const std::string unique = final_output_filename(final_item, dir, names, seen);
      if (unique != final_item.output_filename) final_item = final_item.with_output_filename(unique);
      finals.push_back({final_item, dir});
    }
  }
  return finals;
}

std::string failure_text(const WriteFailure& failure) {
  const std::string& name = failure.item_name;
  const std::string& reason = failure.reason;
  const bool named = name.empty() || reason.find("/" + name) != std::string::npos ||
                     reason.find("\\" + name) != std::string::npos || reason.find("：" + name) != std::string::npos;
  return named ? reason : name + "：" + reason;
}

WriteRunOutcome run_write(const WriteRunInputs& inputs, const Config& config, WriteDecisions& decisions) {
  WriteRunOutcome outcome;
  // The recommended plan: every candidate merged, every processing applied.
  const std::vector<BranchGroup> candidates = find_branch_merge_groups(inputs.to_write, config.evidence_number);
  const PlanAndBatches pre_plan = build_plan_and_batches(inputs.to_write, candidates, config);
  const std::vector<std::string> conflicts = find_batch_conflicts(pre_plan.batches, inputs.output_dir);
  std::set<_FolderName> accepted;
  if (!conflicts.empty()) {
    if (!decisions.accept_overwrite(conflicts)) return outcome;
    accepted = _accepted_replacements(pre_plan, inputs.output_dir);
  }
  const std::vector<FileRecord> oversized = oversized_records(inputs.to_write);
  if (!oversized.empty()) decisions.warn_oversized(oversized);

  const std::vector<BranchGroup> confirmed = candidates.empty() ? candidates : decisions.confirm_merges(candidates);
  const PlanAndBatches plan = build_plan_and_batches(inputs.to_write, confirmed, config);
  if (!decisions.start_writing(plan)) return outcome;
  outcome.started = true;
  for (const Batch& b : plan.batches) outcome.total += b.items.size();

  // A run that was killed may have left its temporary files; the names are
  // this program's own pattern, so nothing else is touched.
  const int stale = remove_stale_run_temporaries(plan.batches, inputs.output_dir);
  if (stale > 0) decisions.stale_temporaries_removed(stale);

  _Writer(inputs, config, decisions, plan, std::move(accepted), outcome).write_all();

  // The report lists what was written, also after an abort or an error.
  try {
    outcome.report_path = write_report(
        build_report_text(
            write_report_inputs(inputs.input_dir, inputs.output_dir, inputs.scanned, outcome.written, config, outcome.stop,
                                outcome.skipped)),
        inputs.output_dir);
  } catch (const std::exception& e) {
    outcome.report_error = wording::describe_error(e);
  }
  return outcome;
}

}  // namespace kelvra
