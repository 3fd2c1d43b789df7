#pragma once
// The write started by "ファイルを書き出し": checks, the overwrite and size
// warnings, the merge confirmation, the plan and its batches, the review
// and writing of one item at a time, the report and the closing messages.
// Runs on the window's thread; every question goes through DialogService.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "presentation/write_plan.hpp"
#include "ui/dialog_service.hpp"

class QLabel;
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
};

class WriteFlow {
 public:
  explicit WriteFlow(WriteFlowContext context);

  // The whole flow; returns when its last message has been closed.
  void _start_output_write();

  void _show_completion_warnings(const std::vector<std::string>& critical_lines,
                                 const std::vector<std::string>& check_lines,
                                 const std::vector<std::string>& sequence_lines,
                                 const std::filesystem::path& report_path);
  void _offer_open_output_folder(const std::filesystem::path& output_dir);

 private:
  struct RunState {
    std::vector<PlannedCopy> written;
    std::map<int, std::vector<PlannedCopy>> written_per_batch;
    std::map<std::string, int> used_names;
    std::size_t total = 0;
    std::size_t taken = 0;
    bool aborted = false;
    bool failed = false;  // an error box has been shown
  };

  std::optional<std::vector<FileRecord>> _records_to_write();
  std::vector<BranchGroup> _confirm_merges(const std::vector<BranchGroup>& candidates);
  void _remember_accepted_conflicts(const PlanAndBatches& pre_plan);
  bool _accepted(const std::filesystem::path& destination) const;
  void _write_batches(const PlanAndBatches& plan, RunState& run);
  bool _write_item(const PlannedCopy& item, const Batch& batch, const std::filesystem::path& batch_dir,
                   const std::vector<Batch>& batches, RunState& run);
  void _finish(RunState& run);
  void _show_failure(const QString& what, const std::exception& error, std::size_t written);
  void _set_status(const QString& text);

  WriteFlowContext ctx_;
  // Files already in the output folder that the user agreed to replace.
  std::set<std::pair<std::filesystem::path, std::string>> accepted_;
};

}  // namespace kelvra::ui
