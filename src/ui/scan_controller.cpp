#include "ui/scan_controller.hpp"

#include <QMetaObject>
#include <exception>

#include "platform/os/filesystem.hpp"
#include "wording/error_text.hpp"

namespace kelvra::ui {
namespace {

// Thrown from the progress callback to leave a scan whose window is closing.
struct _ScanStopped {};

}  // namespace

ScanFunction default_scan_function() {
  return [](const std::filesystem::path& dir, const Config& config, const ScanProgress& progress) {
    return scan_folder(dir, config, false, progress);
  };
}

ScanController::ScanController(const Config& config, ScanFunction scan, QObject* parent)
    : QObject(parent), config_(config), scan_(scan ? std::move(scan) : default_scan_function()) {}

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
    if (stop_requested_) throw _ScanStopped{};
    const auto d = static_cast<qint64>(done);
    const auto t = static_cast<qint64>(total);
    QMetaObject::invokeMethod(this, [this, d, t] { emit progress(d, t); }, Qt::QueuedConnection);
  };
  try {
    auto result = std::make_shared<const ScanResult>(scan_(input_dir, config_, report));
    _hand_over([this, result] { emit finished(result); });
  } catch (const _ScanStopped&) {
    // Asked by the user, or by the owner going away (the queued call then
    // goes with it).
    _hand_over([this] { emit stopped(); });
  } catch (const std::exception& e) {
    const std::string text = wording::scan_failure_text(platform::path_to_utf8(input_dir), e);
    _hand_over([this, text = QString::fromStdString(text)] { emit failed(text); });
  } catch (...) {
    _hand_over([this] { emit failed(QStringLiteral("不明なエラー")); });
  }
}

}  // namespace kelvra::ui
