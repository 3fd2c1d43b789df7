// `prepare IN OUT`: the window's write flow without the window, every
// question answered with its default (all merges confirmed, every review
// option at its default state, the configured stamp position).

#include <set>

#include "cli_commands.hpp"
#include "platform/filesystem.hpp"
#include "platform/safe_write.hpp"
#include "presentation/error_text.hpp"
#include "presentation/formatting.hpp"
#include "presentation/review_logic.hpp"
#include "presentation/write_plan.hpp"
#include "processors/report_writer.hpp"
#include "scanner/walker.hpp"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;

struct FinalItem {
  PlannedCopy item;
  const Batch* batch;
  fs::path dir;
};

// Every item as the review would return it with its default choices, with
// the run's unique names.
std::vector<FinalItem> _final_items(const PlanAndBatches& plan, const fs::path& output_dir, const Config& config,
                                    const InputFolderNames& inputs) {
  std::vector<FinalItem> finals;
  std::map<std::string, int> seen;
  for (const auto& batch : plan.batches) {
    const fs::path dir = resolve_batch_dir(plan.batches, batch, output_dir);
    for (const auto& p : batch.items) {
      const ReviewItem review{.preliminary = p,
                              .preview_record = p.is_merge() ? p.merge_group->representative().record : p.record,
                              .batch_dir = dir};
      const auto choices = default_review_choices(build_review_options(review, config.filename));
      PlannedCopy final_item = apply_review_choices(review, choices, config.filename);
      const std::string unique = final_output_filename(final_item, dir, inputs, seen);
      if (unique != final_item.output_filename) final_item = final_item.with_output_filename(unique);
      finals.push_back({final_item, &batch, dir});
    }
  }
  return finals;
}

void _print_plan(const std::vector<FinalItem>& finals, std::ostream& out) {
  out << "書き出し計画（" << finals.size() << " 件）:\n";
  for (const auto& f : finals) {
    out << "・" << escape_text_field(f.item.output_filename) << " | " << join(_applied_processing_labels(f.item), "、")
        << " | " << escape_text_field(path_to_utf8(f.dir)) << "\n";
  }
}

struct RunResult {
  std::vector<PlannedCopy> written;
  std::map<int, std::vector<PlannedCopy>> per_batch;
  std::optional<std::string> error;
};

RunResult _write(const std::vector<FinalItem>& finals, const Config& config, std::ostream& out) {
  RunResult run;
  std::size_t taken = 0;
  for (const auto& f : finals) {
    ++taken;
    try {
      create_batch_dir(f.dir);
      out << "書き出し中：" << taken << " / " << finals.size() << " 件目... " << escape_text_field(f.item.output_filename)
          << "\n";
      copy_to_output({f.item}, f.dir, config.evidence_stamp);
    } catch (const std::exception& e) {
      run.error = escape_text_field(f.item.output_filename + "：" + describe_write_error(e));
      return run;
    }
    run.written.push_back(f.item);
    run.per_batch[f.batch->index].push_back(f.item);
  }
  return run;
}

}  // namespace

int prepare_command(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.positional.size() != 2) {
    err << "prepare には入力フォルダと出力フォルダを指定してください（例: kelvra-check-cli prepare 証拠 提出用 --dry-run）\n";
    return 2;
  }
  const auto config = load_config_for(options, err);
  if (!config) return 2;
  const fs::path input_dir = platform::utf8_to_path(options.positional[0]);
  const fs::path output_dir = platform::utf8_to_path(options.positional[1]);
  std::error_code ec;
  if (!fs::is_directory(output_dir, ec)) {
    err << "出力フォルダが見つかりません：" << options.positional[1] << "\n";
    return 2;
  }
  if (platform::is_same_or_inside_folder(output_dir, input_dir) && !options.allow_same_folder) {
    err << "出力フォルダが入力フォルダと同じか、その中にあります。元のファイルが上書きされるおそれがあるため中止しました。\n"
           "それでも続ける場合は --allow-same-folder を付けてください。\n";
    return 2;
  }

  ScanResult scan;
  try {
    scan = scan_folder(input_dir, *config, false, {}, options.jobs);
  } catch (const fs::filesystem_error& e) {
    err << "フォルダを読み込めません: " << options.positional[0] << "（" << describe_error(e) << "）\n";
    return 2;
  }
  const auto eligible = select_eligible_records(scan.records);
  if (eligible.empty()) {
    out << "書き出し対象のファイル（A・B分類）がありません。\n";
    return 0;
  }
  const auto groups = find_branch_merge_groups(eligible, config->evidence_number);
  const PlanAndBatches plan = build_plan_and_batches(eligible, groups, *config);
  std::vector<std::string> conflicts;
  for (const auto& name : find_batch_conflicts(plan.batches, output_dir)) conflicts.push_back(escape_text_field(name));

  std::vector<FileRecord> oversized;
  for (const auto& r : eligible) {
    if (r.exceeds_single_file_limit) oversized.push_back(r);
  }
  if (!oversized.empty()) err << "警告: " << oversize_warning_text(oversized) << "\n\n";

  const auto finals = _final_items(plan, output_dir, *config, input_folder_names(input_dir, scan.records));
  if (options.dry_run) {
    _print_plan(finals, out);
    if (!conflicts.empty()) out << "\n上書きされる既存のファイル:\n" << capped(conflicts) << "\n";
    return 0;
  }
  if (!options.yes) {
    _print_plan(finals, out);
    if (!conflicts.empty()) out << "\n" << overwrite_question_text(conflicts) << "\n";
    err << "何も書き出していません。書き出すには --yes を付けて実行してください（ファイルの変更には明示的な確認が必要です）。\n";
    return 1;
  }
  if (!conflicts.empty()) out << "次の既存のファイルを上書きします:\n" << capped(conflicts) << "\n\n";

  // A run that was killed may have left its temporary files; the names are
  // this program's own pattern, so nothing else is touched.
  platform::remove_temporaries_on_signals();
  std::set<fs::path> folders{output_dir};
  for (const auto& f : finals) folders.insert(f.dir);
  int stale = 0;
  for (const auto& folder : folders) stale += platform::remove_stale_temporaries(folder);
  if (stale > 0) out << "以前の書き出しで残った一時ファイルを " << stale << " 件削除しました。\n";

  const RunResult run = _write(finals, *config, out);
  ReportInputs report{.input_dir = input_dir, .output_dir = output_dir, .all_records = scan.records,
                      .planned = run.written, .evidence_number_config = config->evidence_number};
  for (const auto& [index, items] : run.per_batch) report.batches.push_back(Batch{index, items});
  std::vector<std::string> written_names;
  for (const auto& item : run.written) written_names.push_back(item.output_filename);
  // The item's own error comes first: it is what stopped the run; a report
  // that cannot be written either (a folder that went read-only) follows.
  std::optional<std::string> report_error;
  try {
    write_report(build_report_text(report), output_dir);
  } catch (const std::exception& e) {
    report_error = describe_write_error(e);
  }

  if (!report_error) {
    const std::string warnings = completion_warnings_text(
        collect_critical_warnings(scan.records), collect_check_warnings(scan.records),
        format_evidence_sequence_warnings(written_names, config->evidence_number), REPORT_FILENAME);
    if (!warnings.empty()) out << "\n" << warnings << "\n";
  }
  if (run.error) {
    err << "\nエラー: " << *run.error << "\n書き出しを中止しました（" << run.written.size() << " / " << finals.size()
        << " 件処理）。" << (report_error ? "" : "書き出し済みのファイルはレポートに記載しています。") << "\n";
  }
  if (report_error) {
    err << "エラー: レポートを書き出せません：" << *report_error << "\n";
    return 2;
  }
  if (run.error) return 2;
  out << "\n"
      << (report.batches.size() >= 2 ? multi_batch_message(report.batches, path_to_utf8(output_dir), REPORT_FILENAME)
                                     : single_batch_message(run.written.size(), path_to_utf8(output_dir), REPORT_FILENAME))
      << "\n";
  return 0;
}

}  // namespace kelvra::cli
