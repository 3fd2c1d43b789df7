#include "ui/shrink_estimate_label.hpp"

#include <QThread>

#include "presentation/report_writer.hpp"
#include "presentation/window_text.hpp"
#include "processors/pdf_shrinker.hpp"
#include "ui/theme.hpp"
#include "ui/ui_text.hpp"
#include "wording/error_text.hpp"

namespace kelvra::ui {
namespace {

std::optional<ShrinkSizes> _estimate(const PlannedCopy& item, const std::atomic<bool>& stop) {
  return estimate_shrink(item, &stop);
}

// The options of the review that change what the estimate reads or how the
// copy is rewritten before its shrink (the source, merged or not, is the
// dialog's own).
std::string _options_key(const PlannedCopy& item) {
  std::string key;
  for (const bool option : {item.strip_metadata, item.stamp_label.has_value() || item.merge_stamp, item.lift_protection,
                            item.finish_redaction}) {
    key += option ? '1' : '0';
  }
  return key;
}

}  // namespace

struct ShrinkEstimateLabel::Job {
  PlannedCopy item;
  std::atomic<bool> stop{false};
  std::optional<ShrinkSizes> sizes;
  std::string failure;  // why there are no sizes, in words
};

ShrinkEstimateLabel::ShrinkEstimateLabel(QWidget* parent, ShrinkEstimator estimator)
    : QLabel(parent), estimator_(estimator ? std::move(estimator) : _estimate) {
  setObjectName("shrink_estimate_label");
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setVisible(false);
}

ShrinkEstimateLabel::~ShrinkEstimateLabel() {
  if (!running_) return;
  job_->stop = true;
  running_->wait();
  delete running_;
}

void ShrinkEstimateLabel::request(const PlannedCopy& item) {
  setVisible(true);
  if (const auto known = known_.find(_options_key(item)); known != known_.end()) {
    _stop_running();
    _show(ui_text(shrink_label(known->second)), false);
    return;
  }
  _show(ui_text(window_text::SHRINK_ESTIMATING), false);
  if (running_) {
    job_->stop = true;  // stale: the newest request starts once it has ended
    pending_ = item;
    return;
  }
  _start(item);
}

void ShrinkEstimateLabel::clear() {
  _stop_running();
  setVisible(false);
}

void ShrinkEstimateLabel::_stop_running() {
  pending_.reset();
  if (running_) job_->stop = true;
}

void ShrinkEstimateLabel::_start(const PlannedCopy& item) {
  auto job = std::make_shared<Job>();
  job->item = item;
  job_ = job;
  running_ = QThread::create([job, estimator = estimator_] {
    try {
      job->sizes = estimator(job->item, job->stop);
      if (!job->sizes && !job->stop) throw Error(ErrorCode::INTERNAL, {.detail = "an estimate without sizes"});
    } catch (const std::exception& e) {
      job->failure = wording::describe_error(e);
    } catch (...) {
      job->failure = wording::describe_error(Error(ErrorCode::INTERNAL, {.detail = "an estimate failed"}));
    }
  });
  connect(running_, &QThread::finished, this, &ShrinkEstimateLabel::_on_finished);
  running_->start();
}

void ShrinkEstimateLabel::_on_finished() {
  running_->deleteLater();
  running_ = nullptr;
  const std::shared_ptr<Job> done = std::move(job_);
  if (pending_) {
    const PlannedCopy next = std::move(*pending_);
    pending_.reset();
    _start(next);
    return;
  }
  if (done->stop) return;  // cleared, or answered from what was known
  if (done->sizes) {
    known_[_options_key(done->item)] = *done->sizes;
    _show(ui_text(shrink_label(*done->sizes)), false);
  } else {
    _show(ui_text(window_text::SHRINK_ESTIMATE_FAILED).arg(ui_text(done->failure)), true);
  }
  emit estimate_shown();
}

void ShrinkEstimateLabel::_show(const QString& text, bool failure) {
  setText(text);
  setStyleSheet(QStringLiteral("color:%1").arg(QString::fromLatin1(failure ? WARNING_TEXT : HINT_TEXT)));
}

}  // namespace kelvra::ui
