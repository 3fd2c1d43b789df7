#pragma once
// The review dialog's picture of the file. Rendering a scanned page and
// stamping it takes longer than a click, so it runs on a helper thread; only
// the newest request counts: while one render runs, later requests replace
// each other and only the last is rendered, and a result that is already
// out of date when it arrives is dropped.

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config.hpp"
#include "models.hpp"
#include "platform/image/raster_image.hpp"
#include "presentation/preview.hpp"

class QThread;

namespace kelvra::ui {

struct PreviewRequest {
  FileRecord record;
  // Both present: the stamped picture; otherwise the plain one.
  std::optional<std::string> stamp_label;
  std::optional<EvidenceStampConfig> stamp_config;
  QString placeholder;  // shown when no picture can be made
  int page_index = 0;   // 0-based; PDFs only
  PiiPatterns pii_patterns;  // their matches in the page's text marked; none when empty
  // The picture's largest size: the pane's for the whole page, larger to
  // read it closely.
  int max_width = PREVIEW_MAX_WIDTH;
  int max_height = PREVIEW_MAX_HEIGHT;
};

// Runs on the helper thread; must not touch widgets.
using PreviewRenderer = std::function<std::optional<platform::RasterImage>(const PreviewRequest&)>;

// render_preview_with_stamp or render_preview, as the request says.
std::optional<platform::RasterImage> render_preview_request(const PreviewRequest& request);

QImage to_qimage(const platform::RasterImage& image);

class PreviewPane : public QLabel {
  Q_OBJECT

 public:
  explicit PreviewPane(QWidget* parent, PreviewRenderer renderer = nullptr);
  // Waits for a render that is still running: its libraries must be idle
  // before the write uses them on this thread.
  ~PreviewPane() override;

  void request(PreviewRequest request);

  // Whole page scaled into the pane (the default), or the picture at its own
  // size for a scroll area around the pane to move over.
  void set_actual_size(bool actual);
  bool actual_size() const { return actual_size_; }

  // True while a render runs or waits.
  bool busy() const { return running_ != nullptr; }
  // The picture on display, if any.
  const std::optional<QImage>& preview_photo() const { return photo_; }

 signals:
  // After a picture or a placeholder has replaced what was shown.
  void preview_shown();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Job;
  void _start(PreviewRequest request);
  void _on_finished();
  void _show_photo();

  PreviewRenderer renderer_;
  std::shared_ptr<Job> job_;
  QThread* running_ = nullptr;
  std::optional<PreviewRequest> pending_;
  std::optional<QImage> photo_;
  bool actual_size_ = false;
};

}  // namespace kelvra::ui
