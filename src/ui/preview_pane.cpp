/*
 * Renders previews on a worker thread and shows the latest one requested, either scaled to the
 * pane or at its actual size. One render runs at a time; a request made meanwhile waits in
 * pending_ and is started by _on_finished, which otherwise shows the picture or the placeholder.
 */
#include "ui/preview_pane.hpp"

#include <QPixmap>
#include <QResizeEvent>
#include <QThread>

#include "presentation/preview.hpp"

namespace kelvra::ui {

// Shared by the pane and the worker without a lock: the pane reads the picture only after the
// thread has finished.
struct PreviewPane::Job {
  PreviewRequest request;
  std::optional<platform::RasterImage> picture;
};

std::optional<platform::RasterImage> render_preview_request(const PreviewRequest& request) {
  // An empty set is passed as null. The pointer leads into `request`, which must outlive the call.
  const PiiPatterns* patterns = request.pii_patterns.empty() ? nullptr : &request.pii_patterns;
  if (request.stamp_label && request.stamp_config) {
    return render_preview_with_stamp(request.record, *request.stamp_label, *request.stamp_config, request.max_width,
                                     request.max_height, request.page_index, patterns);
  }
  return render_preview(request.record, request.max_width, request.max_height, request.page_index, patterns);
}

QImage to_qimage(const platform::RasterImage& image) {
  const platform::RasterImage rgb = platform::to_display_rgb(image);
  const bool alpha = rgb.mode == platform::PixelMode::RGBA;
  // The row length is given explicitly because QImage otherwise expects rows padded to 4 bytes: 5
  // RGB pixels take 15 bytes, not 16.
  const QImage view(rgb.pixels.data(), rgb.width, rgb.height, static_cast<qsizetype>(rgb.row_bytes()),
                    alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  return view.copy();  // the view borrows `rgb`, which goes away here
}

PreviewPane::PreviewPane(QWidget* parent, PreviewRenderer renderer)
    : QLabel(parent), renderer_(renderer ? std::move(renderer) : render_preview_request) {
  setObjectName("preview_label");
  setAlignment(Qt::AlignCenter);
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  // The pane keeps the size the layout gives it, whatever it shows.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  setMinimumSize(1, 1);
}

PreviewPane::~PreviewPane() {
  // Waits for the render to end, since a running QThread must not be destroyed.
  if (running_) {
    running_->wait();
    delete running_;
  }
}

void PreviewPane::request(PreviewRequest request) {
  if (running_) {
    // Replaces a request already waiting: if B and then C arrive while A renders, B is never
    // rendered.
    pending_ = std::move(request);
    return;
  }
  _start(std::move(request));
}

void PreviewPane::_start(PreviewRequest request) {
  auto job = std::make_shared<Job>(Job{std::move(request), std::nullopt});
  job_ = job;
  // The worker gets its own copy and does not capture the pane.
  const PreviewRenderer renderer = renderer_;
  running_ = QThread::create([job, renderer] { job->picture = renderer(job->request); });
  connect(running_, &QThread::finished, this, &PreviewPane::_on_finished);
  running_->start();
}

void PreviewPane::_on_finished() {
  running_->deleteLater();
  running_ = nullptr;
  const std::shared_ptr<Job> done = std::move(job_);
  if (pending_) {
    // Something changed while this render ran: its picture is already stale.
    PreviewRequest next = std::move(*pending_);
    pending_.reset();
    _start(std::move(next));
    return;
  }
  if (done->picture) {
    photo_ = to_qimage(*done->picture);
    setText(QString());
    _show_photo();
  } else {
    photo_.reset();
    setPixmap(QPixmap());
    setText(done->request.placeholder);
    if (actual_size_) setFixedSize(PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT);  // room for the sentence
  }
  emit preview_shown();
}

void PreviewPane::set_actual_size(bool actual) {
  actual_size_ = actual;
  if (!actual) {
    // setFixedSize set both the minimum and the maximum, so both have to be released.
    setMinimumSize(1, 1);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  }
  _show_photo();
}

void PreviewPane::_show_photo() {
  if (!photo_) return;
  if (actual_size_) {
    setFixedSize(photo_->size());
    setPixmap(QPixmap::fromImage(*photo_));
    return;
  }
  // Scaling starts from the full picture each time, so repeated resizing does not blur it. In a
  // 500 x 500 pane, 1000 x 1400 becomes 357 x 500; smaller pictures are not enlarged.
  QImage shown = *photo_;
  // A page taller than the pane is shown whole, scaled down, not cut off.
  if (shown.width() > width() || shown.height() > height()) {
    shown = shown.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  setPixmap(QPixmap::fromImage(shown));
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  _show_photo();
}

}  // namespace kelvra::ui
