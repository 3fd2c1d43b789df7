/*
 * Turns the scanned records into named copies split into submission batches, settles each copy's
 * final file name, and keeps account of what was written. build_plan_and_batches comes first;
 * final_output_filename then checks a planned name against the names used so far and, when the
 * target is the input folder, against the input files. Names are compared by their name_key, and
 * the caller's `seen` map carries the state from call to call. WrittenItems collects the finished
 * copies, and the report inputs are built from it rather than from the plan, so a run that stopped
 * early is reported as far as it got.
 */
#include "presentation/write_plan.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "naming/evidence_number.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "presentation/formatting.hpp"
#include "processors/filename_sanitizer.hpp"

namespace kelvra {

// Compared exactly with detected_format, so spelling and capitals must match. A file of another
// format is still planned, only without a label.
const std::vector<std::string> _STAMPABLE_FORMATS = {"PDF", "PNG", "JPEG"};

// Gathers what is special about each file in tables keyed by its path (a cleaned name, metadata to
// strip, a label), and a file with nothing special has no entry. Batches are cut from the finished
// plan, not from the records, because the grouping reads the planned output names.
PlanAndBatches build_plan_and_batches(const std::vector<FileRecord>& records, const std::vector<BranchGroup>& merge_groups,
                                      const Config& config) {
  std::set<std::filesystem::path> members;
  for (const auto& g : merge_groups) {
    for (const auto& m : g.members) members.insert(m.record.path);
  }
  std::vector<FileRecord> remaining;
  PathNames sanitized;
  PathSet strip;
  PathNames labels;
  for (const auto& r : records) {
    // A merged file reaches the plan through merge_groups only; keeping it here as well would
    // write it a second time as a single copy.
    if (members.contains(r.path)) continue;
    remaining.push_back(r);
    const std::string name = platform::path_to_utf8(r.path.filename());
    if (needs_sanitization(r.filename_finding)) sanitized[r.path] = sanitize_filename(name, config.filename);
    if (r.metadata_finding && r.metadata_finding->has_metadata) strip.insert(r.path);
    const bool stampable = std::find(_STAMPABLE_FORMATS.begin(), _STAMPABLE_FORMATS.end(), r.detected_format) !=
                           _STAMPABLE_FORMATS.end();
    // The record is already in `remaining`, so this skips the label and not the file: a PDF with a
    // password is still planned.
    if (!stampable || (r.pdf_finding && r.pdf_finding->has_password)) continue;
    // The number is looked for in the name on disk, not in the cleaned name.
    if (const auto match = match_evidence_number(name, config.evidence_number)) {
      labels[r.path] = match->evidence_number_label();
    }
  }
  PlanAndBatches result;
  // `remaining` keeps the order of the scan.
  result.plan = plan_output_filenames(remaining, sanitized, strip, labels, merge_groups, true, config.filename);
  result.batches = plan_batches(result.plan, config.upload, config.evidence_number);
  return result;
}

namespace {

// The numbering rule of the planning (_2, _3, … skipping taken names), with
// more names taken than those of the run.
std::string _unique_name(const std::string& name, std::map<std::string, int>& seen,
                         const std::function<bool(const std::string& key)>& also_taken) {
  // `seen` maps the key of each name handed out to the last number used for it; also_taken adds
  // names that the run must avoid but did not hand out itself.
  auto taken = [&](const std::string& key) { return seen.contains(key) || also_taken(key); };
  const std::string key = name_key(name);
  if (!taken(key)) {
    // The plain name counts as number 1, so its first duplicate becomes _2.
    seen[key] = 1;
    return name;
  }
  // A name taken only by an input file gets no count of the run: the file's
  // own copy may still take it.
  const auto counted = seen.find(key);
  // Goes on from the last number given: once "a.pdf" and "a_2.pdf" are handed out for the same
  // name, `seen` holds 2 and the next duplicate tries "a_3.pdf" straight away.
  int count = counted == seen.end() ? 1 : counted->second;
  const std::size_t dot = name.rfind('.');
  // The number goes before the last dot: "a.b.pdf" becomes "a.b_2.pdf". A name whose only dot is
  // its first character has no suffix, so the number goes at the end.
  const bool has_suffix = dot != std::string::npos && dot != 0;
  const std::string stem = has_suffix ? name.substr(0, dot) : name;
  const std::string suffix = has_suffix ? name.substr(dot) : "";
  std::string candidate;
  // A numbered name can itself be taken, for example by a file that was called "a_2.pdf" from the
  // start, so each candidate is checked as well.
  do {
    candidate = stem + "_" + std::to_string(++count) + suffix;
  } while (taken(name_key(candidate)));
  if (counted != seen.end()) counted->second = count;
  // The candidate is a used name in its own right; without this entry a later file of that very
  // name would be given it again.
  seen[name_key(candidate)] = 1;
  return candidate;
}

}  // namespace

// `seen` is the only memory of earlier names, so names that must not collide have to be passed
// with the same map.
std::string dedupe_output_filename(const std::string& name, std::map<std::string, int>& seen) {
  return _unique_name(name, seen, [](const std::string&) { return false; });
}

InputFolderNames input_folder_names(const std::filesystem::path& input_dir, const std::vector<FileRecord>& scanned) {
  InputFolderNames names{.input_dir = input_dir, .name_keys = {}};
  // Only the file name is kept, since the keys are compared with names inside the one input
  // folder.
  for (const auto& r : scanned) names.name_keys.insert(name_key(platform::path_to_utf8(r.path.filename())));
  return names;
}

std::string final_output_filename(const PlannedCopy& item, const std::filesystem::path& batch_dir,
                                  const InputFolderNames& inputs, std::map<std::string, int>& seen) {
  // Input files are at risk only when the copy lands in the input folder itself; otherwise the
  // names of this run are all that count.
  if (inputs.name_keys.empty() || !platform::is_same_folder(batch_dir, inputs.input_dir)) {
    return dedupe_output_filename(item.output_filename, seen);
  }
  // A merged file has no source of its own name to replace.
  const std::string own = item.is_merge() ? std::string() : name_key(platform::path_to_utf8(item.record.path.filename()));
  // A copy may replace its own source but no other input file. With a.pdf and b.pdf in the folder
  // and `seen` still empty, a copy of a.pdf keeps the name "a.pdf", while one planned as "b.pdf"
  // becomes "b_2.pdf".
  return _unique_name(item.output_filename, seen,
                      [&](const std::string& key) { return key != own && inputs.name_keys.contains(key); });
}

std::string capped(const std::vector<std::string>& lines) {
  // With 23 lines, 20 are shown and the tail says 3 more; with exactly 20 there is no tail.
  const std::size_t shown = std::min<std::size_t>(lines.size(), 20);
  std::string text = join(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(shown)), "\n");
  if (lines.size() > 20) text += "\n...ほか" + std::to_string(lines.size() - 20) + "件";
  return text;
}

namespace {
std::vector<std::string> _bulleted(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back("・" + i);
  return out;
}
}  // namespace

std::string overwrite_question_text(const std::vector<std::string>& conflicts) {
  return "出力フォルダには同名のファイルが既に" + std::to_string(conflicts.size()) +
         "件あります。続行すると、これらのファイルは上書きされます。\n\n" + capped(_bulleted(conflicts)) + "\n\n続行しますか？";
}

std::string oversize_warning_text(const std::vector<FileRecord>& oversized) {
  std::vector<std::string> lines;
  for (const auto& r : oversized) {
    lines.push_back("・" + platform::path_to_utf8(r.path.filename()) + "（" + format_fixed(r.size_mb(), 1) + "MB）");
  }
  return "以下の" + std::to_string(oversized.size()) + "件は単体で200MBを超えており、圧縮又は分割を行わない限りkelvraへ提出できません。\n\n" +
         capped(lines) +
         "\n\nこのツールは検出・警告のみを行い、圧縮・分割の実行機能はまだ提供していません。書き出し自体は続行しますが、これらのファイルは別途対処が必要です。";
}

std::string completion_warnings_text(const std::vector<std::string>& critical_lines,
                                     const std::vector<std::string>& check_lines,
                                     const std::vector<std::string>& sequence_lines,
                                     const std::string& report_file_name) {
  // Critical lines go first because the two lists share one cap: with 15 critical and 10 check
  // lines, all 15 and only the first 5 checks are shown.
  std::vector<std::string> issues = critical_lines;
  issues.insert(issues.end(), check_lines.begin(), check_lines.end());
  if (issues.empty() && sequence_lines.empty()) return "";
  std::vector<std::string> sections;
  if (!issues.empty()) {
    sections.push_back("【検出事項（そのまま提出すべきではありません。他のアプリで対処のうえ、再度読み込んで再検証してください）】\n" +
                       capped(issues));
  }
  if (!sequence_lines.empty()) sections.push_back("【号証の連番・欠番チェック】\n" + capped(sequence_lines));
  return join(sections, "\n\n") + "\n\n詳細は「" + report_file_name + "」をご確認ください。";
}

std::string multi_batch_message(const std::vector<Batch>& report_batches, const std::string& output_dir,
                                const std::string& report_file_name) {
  std::vector<std::string> lines;
  for (const auto& b : report_batches) lines.push_back("・" + b.folder_name() + "：" + std::to_string(b.items.size()) + " 件");
  return "合計サイズが200MBを超えるため、" + std::to_string(report_batches.size()) +
         "回に分けて提出する必要があります。「提出用_01」から順にご提出ください。\n\n" + join(lines, "\n") + "\n\n出力先：" +
         output_dir + "\n各「提出用_NN」フォルダの中身を、提出回ごとに手作業でkelvraにアップロードしてください。\n\n処理内容の詳細は「" +
         report_file_name + "」をご確認ください。";
}

std::string single_batch_message(std::size_t written, const std::string& output_dir, const std::string& report_file_name) {
  return std::to_string(written) + " 件のファイルを書き出しました。\n出力先：" + output_dir + "\n\n処理内容の詳細は「" +
         report_file_name + "」をご確認ください。";
}

// `written` must not exceed `total`: the difference is unsigned and would wrap to a huge count.
std::string abort_message(std::size_t written, std::size_t total, const std::string& report_file_name) {
  return std::to_string(written) + " 件を書き出した時点で中止しました（残り " + std::to_string(total - written) +
         " 件は未処理のまま入力フォルダに残っています）。\n\n処理内容の詳細は「" + report_file_name + "」をご確認ください。";
}

std::vector<FileRecord> oversized_records(const std::vector<FileRecord>& records) {
  std::vector<FileRecord> oversized;
  for (const auto& r : records) {
    if (r.exceeds_single_file_limit) oversized.push_back(r);
  }
  return oversized;
}

int remove_stale_run_temporaries(const std::vector<Batch>& batches, const std::filesystem::path& output_dir) {
  // A set, because with a single batch resolve_batch_dir returns output_dir itself, which is then
  // swept once. output_dir is included even when the batches have folders of their own.
  std::set<std::filesystem::path> folders{output_dir};
  for (const auto& batch : batches) folders.insert(resolve_batch_dir(batches, batch, output_dir));
  int removed = 0;
  for (const auto& folder : folders) removed += platform::remove_stale_temporaries(folder);
  return removed;
}

// Keeps each copy twice: in one list in writing order, and under its batch number for the report.
// Call it only once the copy is written, as the report takes each entry for a finished file.
void WrittenItems::add(int batch_index, const PlannedCopy& item) {
  items_.push_back(item);
  per_batch_[batch_index].push_back(item);
}

// A batch with nothing written yet has no entry and is left out. The others keep their number, so
// folder_name() still gives the folder they were planned for.
std::vector<Batch> WrittenItems::report_batches() const {
  std::vector<Batch> batches;
  for (const auto& [index, items] : per_batch_) batches.push_back(Batch{index, items});
  return batches;
}

std::vector<std::string> WrittenItems::names() const {
  std::vector<std::string> names;
  for (const auto& item : items_) names.push_back(item.output_filename);
  return names;
}

// all_records takes the whole scan, but `planned` and `batches` take only what was written.
ReportInputs write_report_inputs(const std::filesystem::path& input_dir, const std::filesystem::path& output_dir,
                                 const std::vector<FileRecord>& scanned, const WrittenItems& written,
                                 const Config& config) {
  return ReportInputs{.input_dir = input_dir,
                      .output_dir = output_dir,
                      .all_records = scanned,
                      .planned = written.items(),
                      .batches = written.report_batches(),
                      .evidence_number_config = config.evidence_number};
}

// Draws on two sources: critical and check warnings cover each scanned record, written or not,
// while stamp shortfalls and the number sequence are judged from the copies written.
std::string run_completion_warnings_text(const std::vector<FileRecord>& scanned, const WrittenItems& written,
                                         const Config& config, const std::string& report_file_name) {
  std::vector<std::string> check_lines = collect_check_warnings(scanned);
  const std::vector<std::string> stamp_lines = collect_shortfall_warnings(written.items());
  check_lines.insert(check_lines.end(), stamp_lines.begin(), stamp_lines.end());
  return completion_warnings_text(collect_critical_warnings(scanned), check_lines,
                                  format_evidence_sequence_warnings(written.names(), config.evidence_number),
                                  report_file_name);
}

}  // namespace kelvra
