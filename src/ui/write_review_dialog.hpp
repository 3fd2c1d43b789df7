#pragma once
// One item of the write, shown before it is written: what it is, how far the
// write has got, the processing it may get, where the stamp goes, and a
// picture of its pages with the boxes over text outlined. Confirming hands back the final item; aborting
// or closing stops the whole write. The dialog itself writes nothing.

#include <QDialog>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "config.hpp"
#include "presentation/review_logic.hpp"
#include "ui/preview_pane.hpp"
#include "ui/shrink_estimate_label.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kelvra::ui {

class StampPositionControl;


class WriteReviewDialog : public QDialog {
  Q_OBJECT

 public:
  // `renderer` and `estimator` replace the real preview and the real
  // estimate of the shrunk size in tests.
  WriteReviewDialog(QWidget* parent, const ReviewItem& item, int index, int total,
                    const FilenameConfig& filename_config, const EvidenceStampConfig& evidence_stamp_config,
                    PreviewRenderer renderer = nullptr, ShrinkEstimator estimator = nullptr);

  const std::optional<PlannedCopy>& result() const { return result_; }

  // Asked before Escape or the close button ends the whole run; true aborts.
  // By default a message box asks 「書き出しを中止しますか？」, No preselected.
  void set_abort_question(std::function<bool()> ask) { ask_abort_ = std::move(ask); }

  double stamp_margin_top_mm() const { return _stamp_margin_top_mm; }
  double stamp_margin_right_mm() const { return _stamp_margin_right_mm; }
  PreviewPane* preview_pane() const { return _preview_label; }
  // Beside the shrink option; absent when the file offers none.
  ShrinkEstimateLabel* shrink_estimate() const { return _shrink_estimate; }

 public slots:
  void _adjust_stamp_position(int dx = 0, int dy = 0);
  void _reset_stamp_position();
  void _refresh_preview();
  // The shrunk size for the options as they are now, while 「容量を減らす」 is ticked.
  void _refresh_shrink_estimate();
  // Another page of the preview: -1 the one before, +1 the one after.
  void _turn_page(int step);
  // 「該当ページを表示：1ページ目、3ページ目」 under the findings, each a link
  // that shows its page; only for a file of several pages.
  void _add_page_links(QWidget* parent, QVBoxLayout* layout);
  void _add_mark_legend(QWidget* parent, QVBoxLayout* layout);
  // The page read closely (a larger picture in a scroll area), or whole.
  void _set_zoomed(bool zoomed);
  void _on_confirm();
  void _on_abort();
  // Writes the file without its password when the field's password opens
  // it; otherwise says so and lets the user try again.
  void _on_unlock();

 protected:
  // Ctrl + mouse wheel over the preview zooms in (away from you) or back
  // to the whole page.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape and the title bar's close button abort, like the abort button,
  // once the user confirms: one stray key must not end the run.
  void reject() override;

 private:
  void _build_preview(QWidget* pane);
  QWidget* _build_options(QWidget* parent);
  void _build_position_controls(QWidget* parent, QVBoxLayout* layout);
  EvidenceStampConfig effective_stamp_config() const;
  bool _stamp_chosen() const;
  void _update_position_label();
  void _build_password_row(QWidget* parent, QVBoxLayout* layout);
  // The copy's name, proposed by the options and editable; checked as typed.
  void _build_name_row(QWidget* parent, QVBoxLayout* layout);
  ReviewChoices _choices() const;
  // The item as the options and the name field make it; nothing, and the
  // problem shown, when the typed name may not be written.
  std::optional<PlannedCopy> _final_item();
  // The name the options give now; shown unless the user has typed one.
  void _update_proposed_name();
  void _check_name();

  std::optional<PlannedCopy> result_;
  const ReviewItem _item;
  const FilenameConfig _filename_config;
  const EvidenceStampConfig _evidence_stamp_config;
  const std::optional<std::string> _stamp_label;
  std::map<std::string, QCheckBox*> _choice_vars;
  PreviewPane* _preview_label = nullptr;
  // The page shown (0-based) of the preview's `_page_count`; the buttons and
  // 「{n} / {N} ページ」 below the picture, for a file of more than one page.
  int _page_index = 0;
  int _page_count = 1;
  QPushButton* _previous_page = nullptr;
  QPushButton* _next_page = nullptr;
  QLabel* _page_label = nullptr;
  QScrollArea* _preview_scroll = nullptr;
  QPushButton* _zoom_button = nullptr;
  double _stamp_margin_top_mm;
  double _stamp_margin_right_mm;
  StampPositionControl* _position_controls = nullptr;
  // A PDF that needs a password to open: where the user may give it.
  QLineEdit* _password_field = nullptr;
  QLineEdit* _name_field = nullptr;
  QLabel* _name_problem = nullptr;
  QPushButton* _confirm_button = nullptr;
  bool _name_edited = false;
  QLabel* _password_message = nullptr;
  ShrinkEstimateLabel* _shrink_estimate = nullptr;
  PreviewRenderer renderer_;
  ShrinkEstimator estimator_;
  std::function<bool()> ask_abort_;
};

// Shows the dialog modally; the final item, or nothing when the user aborts.
std::optional<PlannedCopy> review_and_confirm(QWidget* parent, const ReviewItem& item, int index, int total,
                                              const FilenameConfig& filename_config,
                                              const EvidenceStampConfig& evidence_stamp_config);

}  // namespace kelvra::ui
