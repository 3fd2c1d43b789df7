#include "ui/scan_controller.hpp"

#include <QMetaObject>
#include <utility>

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

void ScanController::_post(std::function<void()> deliver) {
  QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
}

void ScanController::_run_scan_worker(std::filesystem::path input_dir) {
  ScanRequest request{
      .folder = input_dir,
      .progress =
          [this](std::size_t done, std::size_t total) {
            const auto d = static_cast<qint64>(done);
            const auto t = static_cast<qint64>(total);
            _post([this, d, t] { emit progress(d, t); });
          },
      .stop = &stop_requested_,
      .quick_checks_done =
          [this](ScanResult quick, std::size_t pages) {
            auto shown = std::make_shared<const ScanResult>(std::move(quick));
            _post([this, shown, n = static_cast<qint64>(pages)] { emit quick_checks_done(shown, n); });
          },
      .recognition_progress =
          [this](std::size_t done, std::size_t total) {
            const auto d = static_cast<qint64>(done);
            const auto t = static_cast<qint64>(total);
            _post([this, d, t] { emit recognition_progress(d, t); });
          },
      .record_recognized =
          [this](std::size_t index, const FileRecord& record) {
            auto shown = std::make_shared<const FileRecord>(record);
            _post([this, shown, i = static_cast<qint64>(index)] { emit record_recognized(i, shown); });
          },
  };
  FolderScan scan;
  if (scan_) {
    scan = [this](const std::filesystem::path& dir, const Config& config, const ScanEvents& events, unsigned) {
      return scan_(dir, config, events);
    };
  }
  // Stopped by the user, or by the owner going away (the queued call then goes with it).
  ScanOutcome outcome = run_scan(request, config_, scan);
  if (outcome.result) {
    auto result = std::make_shared<const ScanResult>(std::move(*outcome.result));
    _hand_over([this, result, stopped = outcome.recognition_stopped] { emit finished(result, stopped); });
  } else if (outcome.stopped) {
    _hand_over([this] { emit stopped(); });
  } else {
    const Error failure = outcome.failure.value_or(Error(ErrorCode::INTERNAL));
    const std::string text = wording::scan_failure_text(platform::path_to_utf8(input_dir), failure);
    _hand_over([this, text = QString::fromStdString(text)] { emit failed(text); });
  }
}

}  // namespace kelvra::ui
