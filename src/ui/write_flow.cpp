/*
 * Takes the user from a scan result to written files, and tells them how it ended.
 * start_output_write first has _records_to_write check the state and pick the records, then gives
 * run_write a _Questions object through which the run puts its questions, reports progress and has
 * its items carried out. _finish turns the outcome into a status line and a sequence of dialogs.
 * All steps share ctx_, and the later ones dereference its scan result and output folder without
 * checking again, so they must come after _records_to_write has succeeded.
 */
#include "ui/write_flow.hpp"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include "application/write_request.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/report_writer.hpp"
#include "presentation/window_text.hpp"
#include "presentation/write_texts.hpp"
#include "ui/background_call.hpp"
#include "ui/ui_text.hpp"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;


// The path as the platform writes it.
QString _native(const fs::path& path) { return QDir::toNativeSeparators(ui_text(platform::path_to_utf8(path))); }

QString _file_name(const FileRecord& record) { return ui_text(platform::path_to_utf8(record.path.filename())); }

// Enables the write button again however the writing stage is left.
class _ReenableOnExit {
 public:
  // Does not disable the button itself; _Questions::start_writing does that during the run. A run
  // that ends before that point leaves the button enabled throughout.
  explicit _ReenableOnExit(QPushButton* button) : button_(button) {}
  ~_ReenableOnExit() {
    if (button_) button_->setEnabled(true);
  }
  // A copy that went out of scope early would enable the button while writing still goes on.
  _ReenableOnExit(const _ReenableOnExit&) = delete;
  _ReenableOnExit& operator=(const _ReenableOnExit&) = delete;

 private:
  QPushButton* button_;
};

const QString ERROR_TITLE = ui_text(window_text::ERROR_TITLE);
const QString OVERWRITE_TITLE = ui_text(window_text::OVERWRITE_TITLE);

}  // namespace

WriteFlow::WriteFlow(WriteFlowContext context) : ctx_(std::move(context)) {}

void WriteFlow::_set_status(const QString& text) {
  ctx_.status_label->setText(text);
  // Drawn at once instead of at the next turn of the event loop, so the new text shows even if the
  // work that follows keeps the window busy.
  ctx_.status_label->repaint();
}

// Checks in a fixed order: a scan exists, the folder is usable, the ticked records can be written,
// the space suffices. The first check to fail shows its own message and ends the attempt with
// nullopt, so the user sees one problem at a time.
std::optional<std::vector<FileRecord>> WriteFlow::_records_to_write() {
  DialogService& d = ctx_.dialogs;
  std::optional<WriteRefusal> refusal;
  if (!ctx_.scan_result) refusal = WriteRefusal::NOT_SCANNED;
  // Asked only when a scan exists, so a missing scan is reported before any trouble with the
  // folder. The dereferences of output_dir further down rely on an unset folder being refused
  // here.
  if (!refusal) refusal = check_output_folder(ctx_.output_dir);
  if (refusal) {
    // The folder may be unset at this point, and the message then gets an empty path.
    const QString shown = ctx_.output_dir ? _native(*ctx_.output_dir) : QString();
    d.show_error(ctx_.window, ERROR_TITLE, ui_text(write_refusal_text(*refusal, shown.toStdString())));
    return std::nullopt;
  }
  RecordsToWrite selection = select_records_to_write(ctx_.scan_result->records, ctx_.checked_states);
  if (selection.refusal) {
    d.show_information(ctx_.window, ui_text(window_text::WRITE_TITLE), ui_text(write_refusal_text(*selection.refusal, "")));
    return std::nullopt;
  }
  if (const auto shortfall = check_output_space(*ctx_.output_dir, selection.records)) {
    d.show_error(ctx_.window, ERROR_TITLE,
                 ui_text(output_space_text(shortfall->needed, shortfall->available, _native(*ctx_.output_dir).toStdString())));
    return std::nullopt;
  }
  // The records are a member of a local variable, which a plain return would copy; the move avoids
  // that.
  return std::move(selection.records);
}

// Returns the groups the user left ticked, in the order of the candidates. Without candidates no
// dialog opens.
std::vector<BranchGroup> WriteFlow::_confirm_merges(const std::vector<BranchGroup>& candidates) {
  if (candidates.empty()) return {};
  std::vector<ChecklistItem> items;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const BranchGroup& g = candidates[i];
    QStringList names;
    for (const BranchMember& m : g.members) names << _file_name(m.record);
    // The key is the candidate's index as text, and the loop below finds each answer by it.
    // Answers of true, false, true for "0", "1" and "2" confirm the first and third groups.
    items.push_back({.key = QString::number(i),
                     .before_text = names.join(ui_text(window_text::LIST_SEPARATOR)),
                     .after_text = ui_text(window_text::MERGE_INTO).arg(ui_text(g.output_filename())).arg(g.members.size()),
                     .default_checked = true});
  }
  const auto answer = ctx_.dialogs.ask_checklist(
      ctx_.window, ui_text(window_text::MERGE_TITLE),
      ui_text(window_text::MERGE_DESCRIPTION),
      items);
  std::vector<BranchGroup> confirmed;
  // A dialog closed without an answer confirms no merge, although every box starts out ticked.
  if (!answer) return confirmed;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto it = answer->find(QString::number(i));
    // A key missing from the answer counts as not ticked.
    if (it != answer->end() && it->second) confirmed.push_back(candidates[i]);
  }
  return confirmed;
}

namespace {

// The busy bar and 「中止」 are shown while one item is written.
class _BusyWhileWriting {
 public:
  // Shown on construction and hidden on destruction, so an exception from the work does not leave
  // the bar and button on screen. Either widget may be null.
  explicit _BusyWhileWriting(WriteFlowContext& ctx) : ctx_(ctx) { _show(true); }
  ~_BusyWhileWriting() { _show(false); }
  _BusyWhileWriting(const _BusyWhileWriting&) = delete;
  _BusyWhileWriting& operator=(const _BusyWhileWriting&) = delete;

 private:
  void _show(bool busy) {
    if (ctx_.progress_bar) ctx_.progress_bar->setVisible(busy);
    if (ctx_.stop_button) ctx_.stop_button->setVisible(busy);
  }
  WriteFlowContext& ctx_;
};

}  // namespace

// Answers the run's callbacks with the dialogs and widgets of the flow's context. It holds
// references to the flow and its context, so it must not outlive them; start_output_write keeps it
// on the stack for one run.
class WriteFlow::_Questions : public WriteDecisions {
 public:
  explicit _Questions(WriteFlow& flow) : flow_(flow), ctx_(flow.ctx_) {}

  bool accept_overwrite(const std::vector<std::string>& conflicts) override {
    return ctx_.dialogs.ask_yes_no(ctx_.window, OVERWRITE_TITLE, ui_text(overwrite_question_text(conflicts)));
  }
  void warn_oversized(const std::vector<FileRecord>& oversized) override {
    ctx_.dialogs.show_warning(ctx_.window, ui_text(window_text::OVERSIZE_TITLE),
                              ui_text(oversize_warning_text(oversized)));
  }
  std::vector<BranchGroup> confirm_merges(const std::vector<BranchGroup>& candidates) override {
    return flow_._confirm_merges(candidates);
  }
  // Asks nothing and always returns true. The button disabled here is enabled again by the
  // _ReenableOnExit in start_output_write.
  bool start_writing(const PlanAndBatches&) override {
    ctx_.write_button->setEnabled(false);
    flow_._set_status(ui_text(window_text::WRITING));
    return true;
  }
  // Removed quietly: they were never files of the user's.
  void stale_temporaries_removed(int) override {}
  std::optional<PlannedCopy> review(const ReviewItem& item, std::size_t taken, std::size_t total) override {
    // The status line counts the item under review, in step with the dialog.
    flow_._set_status(ui_text(window_text::WRITING_PROGRESS).arg(taken).arg(total));
    // The dialog's result goes back to the run unchanged, an empty one included.
    return ctx_.dialogs.review_and_confirm(ctx_.window, item, static_cast<int>(taken), static_cast<int>(total),
                                           ctx_.config.filename, ctx_.config.evidence_stamp);
  }
  bool accept_replace(const std::string& shown) override {
    // A single name is put in a list so that the same wording serves here and in accept_overwrite.
    return ctx_.dialogs.ask_yes_no(ctx_.window, OVERWRITE_TITLE, ui_text(overwrite_question_text({shown})));
  }
  // Left empty, so the count set by review stays in the status line while the item is written.
  void writing(const PlannedCopy&, std::size_t, std::size_t) override {}
  PlannedCopy run_item(const std::function<PlannedCopy()>& work) override {
    // Declared before the work starts, so the bar and stop button stay visible until the call has
    // returned or thrown.
    _BusyWhileWriting busy(ctx_);
    return run_off_the_window_thread<PlannedCopy>(work);
  }
  // Without a callback no stop is ever requested; testing it first avoids calling an unset one.
  bool stop_requested() override { return ctx_.stop_requested && ctx_.stop_requested(); }
  bool skip_changed_sources(const std::vector<std::string>& names) override {
    return ctx_.dialogs.ask_yes_no(ctx_.window, ui_text(window_text::CHANGED_SOURCES_TITLE),
                                   ui_text(changed_sources_question_text(names)));
  }

 private:
  WriteFlow& flow_;
  WriteFlowContext& ctx_;
};

void WriteFlow::start_output_write() {
  const auto to_write = _records_to_write();
  // The user has already been told why, so nothing more is shown.
  if (!to_write) return;
  _Questions questions(*this);
  std::optional<WriteRunOutcome> run;
  {
    // The block ends before _finish, so the button is enabled again by the time the result dialogs
    // open, and also when run_write throws.
    _ReenableOnExit reenable(ctx_.write_button);
    // An emptied input field still names the folder that was actually read.
    run = run_write(WriteRunInputs{.input_dir = ctx_.input_dir ? *ctx_.input_dir : ctx_.scan_result->root,
                                   .scanned_dir = ctx_.scan_result->root,
                                   .output_dir = *ctx_.output_dir,
                                   .scanned = ctx_.scan_result->records,
                                   .to_write = *to_write},
                    ctx_.config, questions);
  }
  // A run that did not start has no result to report, so no dialog follows.
  if (run->started) _finish(*run);
}

// Names the folder or the file that could not be made, then the reason and how many files were
// written before it. The list of files left unwritten follows after a blank line, but only when
// the stop holds any.
void WriteFlow::_show_failure(const WriteFailure& failure, const std::optional<RunStop>& stop, std::size_t written) {
  const QString what = failure.batch_folder
                           ? ui_text(window_text::FOLDER_NOT_MADE).arg(_native(failure.path))
                           : ui_text(window_text::FILE_NOT_WRITTEN).arg(_native(failure.path));
  ctx_.dialogs.show_error(ctx_.window, ERROR_TITLE,
                          ui_text(window_text::WRITE_FAILED)
                              .arg(what, ui_text(failure.reason))
                              .arg(written) +
                              (stop && !stop->not_written.empty() ? QStringLiteral("\n\n") + ui_text(not_written_text(*stop))
                                                                  : QString()));
}

// Shows any errors first, then the findings, then exactly one of three endings: failed, stopped or
// done. Needs the output folder and scan result to be set still.
void WriteFlow::_finish(const WriteRunOutcome& run) {
  const Config& config = ctx_.config;
  const fs::path& output_dir = *ctx_.output_dir;
  const std::vector<Batch> report_batches = run.written.report_batches();
  const std::size_t written = run.written.size();
  if (run.failure) _show_failure(*run.failure, run.stop, written);
  // Independent of the failure above: when both are set, the user sees two error boxes, one after
  // the other.
  if (run.report_error) {
    ctx_.dialogs.show_error(ctx_.window, ERROR_TITLE,
                            ui_text(window_text::REPORT_NOT_WRITTEN)
                                .arg(_native(output_dir / platform::utf8_to_path(REPORT_FILENAME)), ui_text(*run.report_error)));
  }
  const bool failed = run.failure || run.report_error;
  if (failed) {
    _set_status(ui_text(window_text::WRITE_FAILED_STATUS).arg(written).arg(run.total));
  }
  // Shown after failed and stopped runs too, as long as a report was written, because the text is
  // given the report's file name.
  if (run.report_path) {
    show_completion_warnings(run_completion_warnings_text(ctx_.scan_result->records, run.written, config,
                                                           platform::path_to_utf8(run.report_path->filename()),
                                                           run.stop.has_value(), run.skipped));
  }
  const std::string report_name = REPORT_FILENAME;
  // Tested before the stop, so a run that both failed and was stopped gets only this ending.
  if (failed) {
    // The error box has told what happened; the folder holds what was done.
    if (written > 0 || run.report_path) offer_open_output_folder(output_dir);
    return;
  }
  if (run.aborted) {
    _set_status(ui_text(window_text::WRITE_STOPPED_STATUS).arg(written).arg(run.total));
    // Reads run.stop without a test, so an outcome marked as aborted must carry its stop.
    ctx_.dialogs.show_warning(ctx_.window, ui_text(window_text::WRITE_STOPPED_TITLE),
                              ui_text(abort_message(*run.stop, written, report_name)));
    // With no file written the folder holds nothing to look at but the report.
    if (written > 0) offer_open_output_folder(output_dir);
    return;
  }
  _set_status(ui_text(window_text::WRITE_DONE_STATUS).arg(written).arg(report_batches.size()));
  // Two or more batches are announced with a warning that covers them all. One batch, or none,
  // gets the plain message with the folder from single_batch_dir.
  if (report_batches.size() >= 2) {
    ctx_.dialogs.show_warning(ctx_.window, ui_text(window_text::MULTI_BATCH_TITLE),
                              ui_text(multi_batch_message(report_batches, _native(output_dir).toStdString(), report_name)));
  } else {
    ctx_.dialogs.show_information(ctx_.window, ui_text(window_text::WRITE_DONE_TITLE),
                                  ui_text(single_batch_message(written, _native(run.written.single_batch_dir(output_dir)).toStdString(),
                                                                       report_name)));
  }
  offer_open_output_folder(output_dir);
}

void WriteFlow::show_completion_warnings(const std::string& text) {
  // An empty text means there are no findings, and an empty box would only interrupt.
  if (text.empty()) return;
  ctx_.dialogs.show_warning(ctx_.window, ui_text(window_text::FINDINGS_TITLE), ui_text(text));
}

// The folder opens only when the user says yes. Each caller decides beforehand whether there is
// something in it worth looking at.
void WriteFlow::offer_open_output_folder(const fs::path& output_dir) {
  if (ctx_.dialogs.ask_yes_no(ctx_.window, ui_text(window_text::OPEN_FOLDER_TITLE),
                              ui_text(window_text::OPEN_FOLDER_QUESTION))) {
    ctx_.dialogs.open_folder(_native(output_dir));
  }
}

}  // namespace kelvra::ui
