#include "ui/write_flow.hpp"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "platform/filesystem.hpp"
#include "processors/report_writer.hpp"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;

QString _q(const std::string& utf8) { return QString::fromStdString(utf8); }

// The path as the platform writes it.
QString _native(const fs::path& path) { return QDir::toNativeSeparators(_q(platform::path_to_utf8(path))); }

QString _file_name(const FileRecord& record) { return _q(platform::path_to_utf8(record.path.filename())); }

// Library errors from the standard library come in English with the path
// inside; the system's own reason is enough next to the path we name.
QString _reason(const std::exception& error) { return QString::fromStdString(describe_write_error(error)); }

// Enables the write button again however the writing stage is left.
class _ReenableOnExit {
 public:
  explicit _ReenableOnExit(QPushButton* button) : button_(button) {}
  ~_ReenableOnExit() {
    if (button_) button_->setEnabled(true);
  }
  _ReenableOnExit(const _ReenableOnExit&) = delete;
  _ReenableOnExit& operator=(const _ReenableOnExit&) = delete;

 private:
  QPushButton* button_;
};

const QString ERROR_TITLE = QStringLiteral("エラー");
const QString OVERWRITE_TITLE = QStringLiteral("上書きの確認");

}  // namespace

WriteFlow::WriteFlow(WriteFlowContext context) : ctx_(std::move(context)) {}

void WriteFlow::_set_status(const QString& text) {
  ctx_.status_label->setText(text);
  ctx_.status_label->repaint();
}

std::optional<std::vector<FileRecord>> WriteFlow::_records_to_write() {
  DialogService& d = ctx_.dialogs;
  if (!ctx_.scan_result) {
    d.show_error(ctx_.window, ERROR_TITLE, QStringLiteral("先にフォルダを読み込んでください。"));
    return std::nullopt;
  }
  if (!ctx_.output_dir) {
    d.show_error(ctx_.window, ERROR_TITLE, QStringLiteral("出力フォルダを選択してください。"));
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_directory(*ctx_.output_dir, ec)) {
    d.show_error(ctx_.window, ERROR_TITLE, QStringLiteral("出力フォルダが見つかりません：%1").arg(_native(*ctx_.output_dir)));
    return std::nullopt;
  }
  const std::vector<FileRecord>& records = ctx_.scan_result->records;
  const std::vector<FileRecord> eligible = select_eligible_records(records);
  if (eligible.empty()) {
    d.show_information(ctx_.window, QStringLiteral("書き出し"),
                       QStringLiteral("書き出し対象のファイル（A・B分類）がありません。"));
    return std::nullopt;
  }
  std::set<fs::path> ticked;
  for (std::size_t i = 0; i < records.size() && i < ctx_.checked_states.size(); ++i) {
    if (ctx_.checked_states[i]) ticked.insert(records[i].path);
  }
  std::vector<FileRecord> to_write;
  for (const FileRecord& r : eligible) {
    if (ticked.contains(r.path)) to_write.push_back(r);
  }
  if (to_write.empty()) {
    d.show_information(ctx_.window, QStringLiteral("書き出し"),
                       QStringLiteral("書き出し対象として選択されているファイルがありません。"
                                      "一覧左端のチェックボックスをご確認ください。"));
    return std::nullopt;
  }
  return to_write;
}

std::vector<BranchGroup> WriteFlow::_confirm_merges(const std::vector<BranchGroup>& candidates) {
  if (candidates.empty()) return {};
  std::vector<ChecklistItem> items;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const BranchGroup& g = candidates[i];
    QStringList names;
    for (const BranchMember& m : g.members) names << _file_name(m.record);
    items.push_back({.key = QString::number(i),
                     .before_text = names.join(QStringLiteral("、")),
                     .after_text = QStringLiteral("%1 へ結合（%2件）").arg(_q(g.output_filename())).arg(g.members.size()),
                     .default_checked = true});
  }
  const auto answer = ctx_.dialogs.ask_checklist(
      ctx_.window, QStringLiteral("枝番ファイル結合の確認"),
      QStringLiteral("以下のファイル群は、同一の証拠番号（枝番違い）と判定されました。準備の手引の規定により、"
                     "枝番のある証拠は1つのファイルにまとめて提出することが想定されています。"
                     "結合するグループのチェックを入れたまま実行してください（外すと、そのグループは結合せず"
                     "個別のまま書き出します）。"),
      items);
  std::vector<BranchGroup> confirmed;
  if (!answer) return confirmed;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto it = answer->find(QString::number(i));
    if (it != answer->end() && it->second) confirmed.push_back(candidates[i]);
  }
  return confirmed;
}

void WriteFlow::_remember_accepted_conflicts(const PlanAndBatches& pre_plan) {
  for (const Batch& batch : pre_plan.batches) {
    const fs::path dir = resolve_batch_dir(pre_plan.batches, batch, *ctx_.output_dir);
    for (const PlannedCopy& item : batch.items) {
      std::error_code ec;
      if (fs::exists(dir / platform::utf8_to_path(item.output_filename), ec)) {
        accepted_.insert({dir, _name_key(item.output_filename)});
      }
    }
  }
}

bool WriteFlow::_accepted(const fs::path& destination) const {
  return accepted_.contains({destination.parent_path(), _name_key(platform::path_to_utf8(destination.filename()))});
}

void WriteFlow::_start_output_write() {
  const auto to_write = _records_to_write();
  if (!to_write) return;
  const Config& config = ctx_.config;
  DialogService& d = ctx_.dialogs;

  const std::vector<BranchGroup> candidates = find_branch_merge_groups(*to_write, config.evidence_number);
  const PlanAndBatches pre_plan = build_plan_and_batches(*to_write, candidates, config);
  const std::vector<std::string> conflicts = find_batch_conflicts(pre_plan.batches, *ctx_.output_dir);
  if (!conflicts.empty()) {
    if (!d.ask_yes_no(ctx_.window, OVERWRITE_TITLE, _q(overwrite_question_text(conflicts)))) return;
    _remember_accepted_conflicts(pre_plan);
  }

  std::vector<FileRecord> oversized;
  for (const FileRecord& r : *to_write) {
    if (r.exceeds_single_file_limit) oversized.push_back(r);
  }
  if (!oversized.empty()) {
    d.show_warning(ctx_.window, QStringLiteral("単体で200MBを超えるファイルがあります"),
                   _q(oversize_warning_text(oversized)));
  }

  const std::vector<BranchGroup> confirmed = _confirm_merges(candidates);
  const PlanAndBatches plan = build_plan_and_batches(*to_write, confirmed, config);

  RunState run;
  {
    _ReenableOnExit reenable(ctx_.write_button);
    ctx_.write_button->setEnabled(false);
    _set_status(QStringLiteral("書き出し中..."));
    for (const Batch& b : plan.batches) run.total += b.items.size();
    _write_batches(plan, run);
  }
  _finish(run);
}

void WriteFlow::_write_batches(const PlanAndBatches& plan, RunState& run) {
  for (const Batch& batch : plan.batches) {
    const fs::path dir = resolve_batch_dir(plan.batches, batch, *ctx_.output_dir);
    try {
      fs::create_directories(dir);
    } catch (const std::exception& e) {
      _show_failure(QStringLiteral("フォルダ「%1」を作成できませんでした。").arg(_native(dir)), e, run.written.size());
      run.failed = true;
      return;
    }
    for (const PlannedCopy& item : batch.items) {
      if (!_write_item(item, batch, dir, plan.batches, run)) return;
    }
  }
}

bool WriteFlow::_write_item(const PlannedCopy& item, const Batch& batch, const fs::path& batch_dir,
                            const std::vector<Batch>& batches, RunState& run) {
  ++run.taken;
  // A merged file does not exist yet: its first member stands for it.
  const FileRecord& preview_record = item.is_merge() ? item.merge_group->representative().record : item.record;
  const ReviewItem review{.preliminary = item, .preview_record = preview_record, .batch_dir = batch_dir};
  // The status line counts the item under review, in step with the dialog.
  _set_status(QStringLiteral("書き出し中：%1 / %2 件目...").arg(run.taken).arg(run.total));
  std::optional<PlannedCopy> final_item =
      ctx_.dialogs.review_and_confirm(ctx_.window, review, static_cast<int>(run.taken), static_cast<int>(run.total),
                                      ctx_.config.filename, ctx_.config.evidence_stamp);
  if (!final_item) {
    run.aborted = true;
    return false;
  }
  const std::string unique = dedupe_output_filename(final_item->output_filename, run.used_names);
  if (unique != final_item->output_filename) final_item = final_item->with_output_filename(unique);

  // A name the overwrite question did not cover (a declined merge's member,
  // a name changed in the review) is asked about on its own.
  const fs::path destination = batch_dir / platform::utf8_to_path(final_item->output_filename);
  std::error_code ec;
  if (fs::exists(destination, ec) && !_accepted(destination)) {
    const std::string shown = batches.size() > 1 ? batch.folder_name() + "/" + unique : unique;
    if (!ctx_.dialogs.ask_yes_no(ctx_.window, OVERWRITE_TITLE, _q(overwrite_question_text({shown})))) {
      run.aborted = true;
      return false;
    }
  }

  try {
    copy_to_output({*final_item}, batch_dir, ctx_.config.evidence_stamp);
  } catch (const std::exception& e) {
    _show_failure(QStringLiteral("「%1」を書き出せませんでした。").arg(_native(destination)), e, run.written.size());
    run.failed = true;
    return false;
  }
  run.written.push_back(*final_item);
  run.written_per_batch[batch.index].push_back(*final_item);
  return true;
}

void WriteFlow::_show_failure(const QString& what, const std::exception& error, std::size_t written) {
  ctx_.dialogs.show_error(ctx_.window, ERROR_TITLE,
                          QStringLiteral("%1\n%2\n\n書き出しを中止しました。それまでに書き出した %3 件はそのまま残し、"
                                         "レポートに記載します。")
                              .arg(what, _reason(error))
                              .arg(written));
}

void WriteFlow::_finish(RunState& run) {
  const Config& config = ctx_.config;
  const fs::path& output_dir = *ctx_.output_dir;
  std::vector<Batch> report_batches;
  for (const auto& [index, items] : run.written_per_batch) report_batches.push_back(Batch{index, items});

  // An emptied input field still names the folder that was actually read.
  const ReportInputs inputs{.input_dir = ctx_.input_dir ? *ctx_.input_dir : ctx_.scan_result->root,
                            .output_dir = output_dir,
                            .all_records = ctx_.scan_result->records,
                            .planned = run.written,
                            .batches = report_batches,
                            .evidence_number_config = config.evidence_number};
  std::optional<fs::path> report_path;
  try {
    report_path = write_report(build_report_text(inputs), output_dir);
  } catch (const std::exception& e) {
    ctx_.dialogs.show_error(ctx_.window, ERROR_TITLE,
                            QStringLiteral("レポート「%1」を書き出せませんでした。\n%2")
                                .arg(_native(output_dir / platform::utf8_to_path(REPORT_FILENAME)), _reason(e)));
    run.failed = true;
  }

  const std::size_t written = run.written.size();
  if (run.failed) {
    _set_status(QStringLiteral("エラーのため書き出しを中止しました（%1 / %2 件処理）").arg(written).arg(run.total));
  }
  std::vector<std::string> written_names;
  for (const PlannedCopy& item : run.written) written_names.push_back(item.output_filename);
  if (report_path) {
    _show_completion_warnings(collect_critical_warnings(ctx_.scan_result->records),
                              collect_check_warnings(ctx_.scan_result->records),
                              format_evidence_sequence_warnings(written_names, config.evidence_number), *report_path);
  }
  const std::string report_name = REPORT_FILENAME;
  if (run.failed) {
    // The error box has told what happened; the folder holds what was done.
    if (written > 0 || report_path) _offer_open_output_folder(output_dir);
    return;
  }
  if (run.aborted) {
    _set_status(QStringLiteral("書き出しを中止しました（%1 / %2 件処理）").arg(written).arg(run.total));
    ctx_.dialogs.show_warning(ctx_.window, QStringLiteral("書き出しを中止しました"),
                              _q(abort_message(written, run.total, report_name)));
    _offer_open_output_folder(output_dir);
    return;
  }
  _set_status(QStringLiteral("書き出し完了（%1 件・%2 回分）").arg(written).arg(report_batches.size()));
  if (report_batches.size() >= 2) {
    ctx_.dialogs.show_warning(ctx_.window, QStringLiteral("複数回に分けて提出する必要があります"),
                              _q(multi_batch_message(report_batches, _native(output_dir).toStdString(), report_name)));
  } else {
    ctx_.dialogs.show_information(ctx_.window, QStringLiteral("書き出し完了"),
                                  _q(single_batch_message(written, _native(output_dir).toStdString(), report_name)));
  }
  _offer_open_output_folder(output_dir);
}

void WriteFlow::_show_completion_warnings(const std::vector<std::string>& critical_lines,
                                          const std::vector<std::string>& check_lines,
                                          const std::vector<std::string>& sequence_lines,
                                          const fs::path& report_path) {
  const std::string text = completion_warnings_text(critical_lines, check_lines, sequence_lines,
                                                    platform::path_to_utf8(report_path.filename()));
  if (text.empty()) return;
  ctx_.dialogs.show_warning(ctx_.window, QStringLiteral("確認が必要な検出結果があります"), _q(text));
}

void WriteFlow::_offer_open_output_folder(const fs::path& output_dir) {
  if (ctx_.dialogs.ask_yes_no(ctx_.window, QStringLiteral("出力フォルダを開く"),
                              QStringLiteral("出力フォルダをエクスプローラーで開きますか？"))) {
    ctx_.dialogs.open_folder(_native(output_dir));
  }
}

}  // namespace kelvra::ui
