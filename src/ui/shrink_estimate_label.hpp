#pragma once
// Beside the review's shrink option: the size the copy will have before and
// after its shrink, in the report's words (「圧縮：250.3MB → 96.1MB」).
// Working it out reads and re-encodes the whole file, seconds for a large
// scan, so it runs on a helper thread while 「圧縮後の大きさを計算中…」 shows;
// only the newest request counts: a later one stops the estimate in hand,
// whose result is stale, and the label's end stops it and waits for it, so
// that no worker outlives the dialog. Sizes once known for a set of options
// are shown again at once.

#include <QLabel>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "processors/output_planner.hpp"

class QThread;

namespace kelvra::ui {

// Runs on the helper thread and must not touch widgets; nothing once `stop`
// is set; a failure as an exception. estimate_shrink unless a test says.
using ShrinkEstimator = std::function<std::optional<ShrinkSizes>(const PlannedCopy&, const std::atomic<bool>& stop)>;

class ShrinkEstimateLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ShrinkEstimateLabel(QWidget* parent, ShrinkEstimator estimator = nullptr);
  ~ShrinkEstimateLabel() override;

  // Shows the label with the sizes of `item`'s copy, computing them first
  // unless its options were estimated before.
  void request(const PlannedCopy& item);
  // Hides the label and stops the estimate in hand.
  void clear();

  // True while an estimate runs.
  bool busy() const { return running_ != nullptr; }

 signals:
  // After the sizes, or why they are not known, replaced the computing text.
  void estimate_shown();

 private:
  struct Job;
  void _start(const PlannedCopy& item);
  void _on_finished();
  void _show(const QString& text, bool failure);
  void _stop_running();

  ShrinkEstimator estimator_;
  std::shared_ptr<Job> job_;
  QThread* running_ = nullptr;
  std::optional<PlannedCopy> pending_;
  std::map<std::string, ShrinkSizes> known_;  // by the options that change the sizes
};

}  // namespace kelvra::ui
