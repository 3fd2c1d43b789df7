#pragma once
// Runs one folder scan at a time on a worker thread and hands exactly one
// outcome (the result or the error text) back on the owner's thread; before
// it, the records of the quick checks and each file's record once its
// pictures are read.

#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "config.hpp"
#include "models.hpp"
#include "application/scan_run.hpp"

namespace kelvra::ui {

// The scan the controller runs; scan_folder when empty, or a test's own.
using ScanFunction = std::function<ScanResult(const std::filesystem::path&, const Config&, const ScanEvents&)>;

class ScanController : public QObject {
  Q_OBJECT

 public:
  // `config` must outlive the controller; the worker only reads it.
  ScanController(const Config& config, ScanFunction scan, QObject* parent = nullptr);
  // Asks a running scan to stop after its current file and waits for it, so
  // no worker outlives the window whose configuration it reads.
  ~ScanController() override;

  bool is_running() const { return worker_.joinable(); }
  // Ignored while a scan runs.
  void start(const std::filesystem::path& input_dir);
  // Asks the running scan to stop after its current file; it ends with
  // `stopped` instead of an outcome. Once the quick checks are done, it
  // stops the recognition instead, after the pages being read: the outcome
  // comes with the other pages named in its records.
  void request_stop() { stop_requested_ = true; }

 signals:
  void progress(qint64 done, qint64 total);
  void quick_checks_done(std::shared_ptr<const kelvra::ScanResult> result, qint64 pages);
  void recognition_progress(qint64 done, qint64 total);
  void record_recognized(qint64 index, std::shared_ptr<const kelvra::FileRecord> record);
  void finished(std::shared_ptr<const kelvra::ScanResult> result, bool recognition_stopped);
  void failed(const QString& error_text);
  void stopped();

 private:
  void _run_scan_worker(std::filesystem::path input_dir);
  void _hand_over(std::function<void()> deliver);
  // Queued onto the owner's thread while the scan goes on.
  void _post(std::function<void()> deliver);

  const Config& config_;
  ScanFunction scan_;
  std::thread worker_;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace kelvra::ui
