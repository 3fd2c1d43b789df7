#include "ui/scan_controller.hpp"

#include <QMetaObject>

#include "platform/os/filesystem.hpp"
#include "wording/error_text.hpp"

namespace kelvra::ui {

ScanController::ScanController(const Config& config, ScanFunction scan, QObject* parent)
    : QObject(parent), config_(config), scan_(std::move(scan)) {}

ScanController::~ScanController() {
  stop_requested_ = true;
  if (worker_.joinable()) worker_.join();
}

void ScanController::start(const std::filesystem::path& input_dir) {
  if (worker_.joinable()) return;
  stop_requested_ = false;
  worker_ = std::thread([this, input_dir] { _run_scan_worker(input_dir); });
}

void ScanController::_hand_over(std::function<void()> deliver) {
  // Queued onto the owner's thread. The worker is joined there before the
  // outcome is announced, so a handler may start the next scan at once.
  // Should the controller be destroyed first, Qt drops the queued call with it.
  QMetaObject::invokeMethod(
      this,
      [this, deliver = std::move(deliver)] {
        if (worker_.joinable()) worker_.join();
        deliver();
      },
      Qt::QueuedConnection);
}

void ScanController::_run_scan_worker(std::filesystem::path input_dir) {
  const ScanProgress report = [this](std::size_t done, std::size_t total) {
    const auto d = static_cast<qint64>(done);
    const auto t = static_cast<qint64>(total);
    QMetaObject::invokeMethod(this, [this, d, t] { emit progress(d, t); }, Qt::QueuedConnection);
  };
  FolderScan scan;
  if (scan_) {
    scan = [this](const std::filesystem::path& dir, const Config& config, const ScanProgress& progress, unsigned) {
      return scan_(dir, config, progress);
    };
  }
  // Stopped by the user, or by the owner going away (the queued call then goes with it).
  ScanOutcome outcome = run_scan({.folder = input_dir, .progress = report, .stop = &stop_requested_}, config_, scan);
  if (outcome.result) {
    auto result = std::make_shared<const ScanResult>(std::move(*outcome.result));
    _hand_over([this, result] { emit finished(result); });
  } else if (outcome.stopped) {
    _hand_over([this] { emit stopped(); });
  } else {
    const Error failure = outcome.failure.value_or(Error(ErrorCode::INTERNAL));
    const std::string text = wording::scan_failure_text(platform::path_to_utf8(input_dir), failure);
    _hand_over([this, text = QString::fromStdString(text)] { emit failed(text); });
  }
}

}  // namespace kelvra::ui
