/*
 * Turns scanned records into a plan with batches, settles the final name of each item and gathers
 * what the closing report and warnings need. The plan comes first. As items are written,
 * final_output_filename needs the same `seen` map for the whole run, and WrittenItems takes in
 * each finished item. write_report_inputs and run_completion_warnings_text then read WrittenItems,
 * so they tell what was written, not what was planned.
 */
#include "application/write_plan.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "detectors/redaction_detector.hpp"
#include "naming/evidence_number.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "presentation/formatting.hpp"
#include "presentation/write_texts.hpp"
#include "processors/filename_sanitizer.hpp"
#include "platform/os/clock.hpp"

namespace kelvra {

PlanAndBatches build_plan_and_batches(const std::vector<FileRecord>& records, const std::vector<BranchGroup>& merge_groups,
                                      const Config& config) {
  // Files that go into a merge are left out of `remaining`, so they are not also planned as single
  // copies.
  std::set<std::filesystem::path> members;
  for (const auto& g : merge_groups) {
    for (const auto& m : g.members) members.insert(m.record.path);
  }
  std::vector<FileRecord> remaining;
  PathNames sanitized;
  PathSet strip;
  PathNames labels;
  for (const auto& r : records) {
    if (members.contains(r.path)) continue;
    remaining.push_back(r);
    const std::string name = platform::path_to_utf8(r.path.filename());
    if (needs_sanitization(r.filename_finding)) sanitized[r.path] = sanitize_filename(name, config.filename);
    if (r.metadata_finding && r.metadata_finding->has_metadata) strip.insert(r.path);
    // This skips only the label: the record is already in `remaining`, with its clean name and
    // metadata removal noted. A format that cannot be stamped, or a PDF with a password, therefore
    // stays in the plan without a stamp.
    if (!r.support().stamp || (r.pdf_finding && r.pdf_finding->has_password)) continue;
    if (const auto match = match_evidence_number(name, config.evidence_number)) {
      labels[r.path] = match->evidence_number_label();
    }
  }
  PlanAndBatches result;
  result.plan = plan_output_filenames(remaining, sanitized, strip, labels, merge_groups, true, config.filename);
  // A PDF over the single-file limit cannot be submitted as it is: made
  // smaller unless the user says otherwise. A merge counts by its members.
  for (PlannedCopy& item : result.plan) {
    // Text that a box hides but anyone can copy is removed unless the user keeps it.
    item.finish_redaction = !item.is_merge() && item.record.redaction_finding &&
                            hidden_box_count(*item.record.redaction_finding) > 0;
    // The service refuses a PDF that restricts printing or copying; one that
    // opens without a password loses its restrictions unless the user keeps them.
    item.lift_protection = !item.is_merge() && item.record.support().family == FormatFamily::PDF &&
                           item.record.pdf_finding && item.record.pdf_finding->has_permission_restriction &&
                           !item.record.pdf_finding->has_password;
    // A PDF of exactly the limit is left as it is, and so is one with a password, whatever its
    // size.
    item.shrink = item.record.support().family == FormatFamily::PDF && item.record.size_bytes > config.upload.max_total_bytes() &&
                  !(item.record.pdf_finding && item.record.pdf_finding->has_password);
  }
  // Comes after the loop so that the items handed to the batches already carry their switches.
  result.batches = plan_batches(result.plan, config.upload, config.evidence_number);
  return result;
}

namespace {

// The numbering rule of the planning (_2, _3, … skipping taken names), with
// more names taken than those of the run.
std::string _unique_name(const std::string& name, std::map<std::string, int>& seen,
                         const std::function<bool(const std::string& key)>& also_taken) {
  // `seen` maps a name key to the last number given out for it, 1 standing for the bare name.
  // also_taken blocks further names without entering them in the map.
  auto taken = [&](const std::string& key) { return seen.contains(key) || also_taken(key); };
  const std::string key = name_key(name);
  if (!taken(key)) {
    seen[key] = 1;
    return name;
  }
  // A name taken only by an input file gets no count of the run: the file's
  // own copy may still take it.
  const auto counted = seen.find(key);
  int count = counted == seen.end() ? 1 : counted->second;
  const std::size_t dot = name.rfind('.');
  // A dot in first place starts a hidden file's name, not a suffix: ".config" becomes ".config_2",
  // while "a.pdf" becomes "a_2.pdf".
  const bool has_suffix = dot != std::string::npos && dot != 0;
  const std::string stem = has_suffix ? name.substr(0, dot) : name;
  const std::string suffix = has_suffix ? name.substr(dot) : "";
  std::string candidate;
  // With "a.pdf" already at 1, the next one tries a_2.pdf, and a_3.pdf if that is taken too. The
  // number reached is stored below, so a later "a.pdf" goes on from there.
  do {
    candidate = stem + "_" + std::to_string(++count) + suffix;
  } while (taken(name_key(candidate)));
  if (counted != seen.end()) counted->second = count;
  // The numbered name is entered as well, so a file really called "a_2.pdf" that comes later has
  // to move on. Inserting into a std::map leaves `counted` valid.
  seen[name_key(candidate)] = 1;
  return candidate;
}

}  // namespace

std::string dedupe_output_filename(const std::string& name, std::map<std::string, int>& seen) {
  return _unique_name(name, seen, [](const std::string&) { return false; });
}

// Takes the whole scan, not only the records to be written, since a file left out of the run must
// not be overwritten either.
InputFolderNames input_folder_names(const std::filesystem::path& input_dir, const std::vector<FileRecord>& scanned) {
  InputFolderNames names{.input_dir = input_dir, .name_keys = {}};
  for (const auto& r : scanned) names.name_keys.insert(name_key(platform::path_to_utf8(r.path.filename())));
  return names;
}

std::string final_output_filename(const PlannedCopy& item, const std::filesystem::path& batch_dir,
                                  const InputFolderNames& inputs, std::map<std::string, int>& seen) {
  // The empty check comes first and spares the folder comparison. In a separate output folder the
  // input names cannot clash, so only the run's own names count.
  if (inputs.name_keys.empty() || !platform::is_same_folder(batch_dir, inputs.input_dir)) {
    return dedupe_output_filename(item.output_filename, seen);
  }
  // A merged file has no source of its own name to replace.
  const std::string own = item.is_merge() ? std::string() : name_key(platform::path_to_utf8(item.record.path.filename()));
  // If a.pdf is to be written as "b.pdf" while the input folder holds another b.pdf, it becomes
  // "b_2.pdf". "b.pdf" stays out of `seen`, so the copy of b.pdf can still take its own name.
  return _unique_name(item.output_filename, seen,
                      [&](const std::string& key) { return key != own && inputs.name_keys.contains(key); });
}

std::vector<FileRecord> oversized_records(const std::vector<FileRecord>& records) {
  std::vector<FileRecord> oversized;
  for (const auto& r : records) {
    if (r.exceeds_single_file_limit) oversized.push_back(r);
  }
  return oversized;
}

int remove_stale_run_temporaries(const std::vector<Batch>& batches, const std::filesystem::path& output_dir) {
  // A set, so a batch folder that is the output folder itself is swept once.
  std::set<std::filesystem::path> folders{output_dir};
  for (const auto& batch : batches) folders.insert(resolve_batch_dir(batches, batch, output_dir));
  int removed = 0;
  for (const auto& folder : folders) removed += platform::remove_stale_temporaries(folder);
  return removed;
}

// Each item is kept twice: in writing order for the report's list and the sequence check, and
// under its batch index for report_batches.
void WrittenItems::add(int batch_index, const PlannedCopy& item) {
  items_.push_back(item);
  per_batch_[batch_index].push_back(item);
}

std::vector<Batch> WrittenItems::report_batches() const {
  std::vector<Batch> batches;
  for (const auto& [index, items] : per_batch_) batches.push_back(Batch{index, items});
  return batches;
}

// Takes the lowest batch index, so the answer is the whole truth only when one batch was filled.
// With nothing written it is the output folder. The temporary Batch serves only to get the
// folder's name from folder_name().
std::filesystem::path WrittenItems::single_batch_dir(const std::filesystem::path& output_dir) const {
  if (!in_batch_folders_ || per_batch_.empty()) return output_dir;
  return output_dir / platform::utf8_to_path(Batch{.index = per_batch_.begin()->first}.folder_name());
}

std::vector<std::string> WrittenItems::names() const {
  std::vector<std::string> names;
  for (const auto& item : items_) names.push_back(item.output_filename);
  return names;
}

ReportInputs write_report_inputs(const std::filesystem::path& input_dir, const std::filesystem::path& output_dir,
                                 const std::vector<FileRecord>& scanned, const WrittenItems& written,
                                 const Config& config, const std::optional<RunStop>& stop,
                                 const std::vector<std::string>& skipped) {
  // all_records holds the whole scan, while planned and batches hold only what was written.
  // run_time is the moment of this call, not the start of the run.
  return ReportInputs{.input_dir = input_dir,
                      .output_dir = output_dir,
                      .all_records = scanned,
                      .planned = written.items(),
                      .batches = written.report_batches(),
                      .evidence_number_config = config.evidence_number,
                      .run_time = platform::local_time_text(std::chrono::system_clock::now()),
                      .stop = stop,
                      .skipped = skipped};
}

std::string run_completion_warnings_text(const std::vector<FileRecord>& scanned, const WrittenItems& written,
                                         const Config& config, const std::string& report_file_name, bool stopped,
                                         const std::vector<std::string>& skipped) {
  // From here on the findings are read from `records`, not `scanned`, so that the narrowing for a
  // stopped run or skipped files reaches both the critical and the check warnings.
  const std::vector<FileRecord> records = records_to_warn_of(scanned, written.items(), stopped, skipped);
  std::vector<std::string> check_lines = collect_check_warnings(records, written.items());
  const std::vector<std::string> stamp_lines = collect_shortfall_warnings(written.items());
  check_lines.insert(check_lines.end(), stamp_lines.begin(), stamp_lines.end());
  return completion_warnings_text(collect_critical_warnings(records, written.items()), check_lines,
                                  format_evidence_sequence_warnings(written.names(), config.evidence_number),
                                  report_file_name, collect_fixed_lines(written.items()), skipped_source_lines(skipped));
}

}  // namespace kelvra
