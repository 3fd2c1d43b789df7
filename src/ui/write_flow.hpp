#pragma once
// The write started by "ファイルを書き出し": checks, the overwrite and size
// warnings, the merge confirmation, the plan and its batches, the review
// and writing of one item at a time, the report and the closing messages.
// Runs on the window's thread, every question through DialogService; each
// item's writing runs on a worker while the window's events go on.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "application/write_plan.hpp"
#include "application/write_run.hpp"
#include "ui/dialog_service.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kelvra::ui {

struct WriteFlowContext {
  QWidget* window = nullptr;
  const Config& config;
  // A copy: a scan that ends while the write waits in a dialog must not
  // change the records under it.
  std::optional<ScanResult> scan_result;
  std::vector<bool> checked_states;  // one per table row, in record order
  std::optional<std::filesystem::path> input_dir;
  std::optional<std::filesystem::path> output_dir;
  QPushButton* write_button = nullptr;
  QLabel* status_label = nullptr;
  DialogService& dialogs;
  // Shown while an item is written on a worker; may be absent.
  QPushButton* stop_button = nullptr;
  QProgressBar* progress_bar = nullptr;
  // True once the user asked the run to stop; absent: never.
  std::function<bool()> stop_requested;
};

class WriteFlow {
 public:
  explicit WriteFlow(WriteFlowContext context);

  // The whole flow; returns when its last message has been closed.
  void start_output_write();

  // The run's completion warnings (see run_completion_warnings_text), if any.
  void show_completion_warnings(const std::string& text);
  void offer_open_output_folder(const std::filesystem::path& output_dir);

 private:
  // The run's questions, asked through the dialogs.
  class _Questions;

  std::optional<std::vector<FileRecord>> _records_to_write();
  std::vector<BranchGroup> _confirm_merges(const std::vector<BranchGroup>& candidates);
  void _finish(const WriteRunOutcome& run);
  void _show_failure(const WriteFailure& failure, const std::optional<RunStop>& stop, std::size_t written);
  void _set_status(const QString& text);

  WriteFlowContext ctx_;
};

}  // namespace kelvra::ui
