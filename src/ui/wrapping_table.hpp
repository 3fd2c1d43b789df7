#pragma once
// A table whose cells wrap inside their column, each row as tall as its
// tallest cell, with an optional leading check-box column and row colours
// chosen by tag. Built on QTableView, so only visible rows are painted.

#include <QColor>
#include <QFrame>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QTableView;

namespace kelvra::ui {

struct ColumnSpec {
  QString key;    // name under which get_row reports the cell
  QString label;  // header caption
  int width = 0;  // minimum width in pixels; text wraps at width - 12
  bool stretch = false;  // takes a share of the width beyond the minimums
};

class _WrappingModel;

class WrappingTable : public QFrame {
  Q_OBJECT

 public:
  static constexpr int _CHECKBOX_COLUMN_WIDTH = 32;
  // Horizontal and vertical spacing inside a cell.
  static constexpr int _CELL_PAD_X = 6;
  static constexpr int _CELL_PAD_Y = 4;
  // The most lines a row shows of its tallest cell.
  static constexpr int _MAX_CELL_LINES = 8;

  WrappingTable(QWidget* parent, std::vector<ColumnSpec> columns, QMap<QString, QColor> tag_colors = {},
                QColor header_bg = QColor("#e8e8e8"), bool with_checkbox = false);
  ~WrappingTable() override;

  // Values beyond the column count are kept out; missing ones leave empty
  // cells. A tag missing from the colour map gives a white row. `checked` and
  // `checkable` mean nothing without the check-box column.
  // `sort_keys`, per column, sort in place of the values where given (a size
  // by its bytes rather than its "2.0 KB").
  void add_row(const QStringList& values, const std::optional<QString>& tag = std::nullopt, bool checked = true,
               bool checkable = true, const QStringList& sort_keys = {});
  void clear();
  // Puts new values in the row added as `index`-th, where it stands. Its tick
  // stays as the user left it while the row may still be ticked; a row that
  // may no longer be ticked is cleared, one that may again is ticked. A
  // sorted table is sorted again. Throws std::out_of_range like get_row.
  void update_row(int index, const QStringList& values, const std::optional<QString>& tag, bool checkable,
                  const QStringList& sort_keys = {});

  // Rows are numbered in the order they were added, whatever order a click
  // on a caption shows them in.
  // Column key to text for the given values only. Throws std::out_of_range
  // for an index outside the rows.
  QMap<QString, QString> get_row(int index) const;
  // Empty without the check-box column.
  std::vector<bool> get_checked_states() const;
  int row_count() const;

  QTableView* view() const { return view_; }
  // The row that the keyboard acts on, framed while the table has the focus;
  // -1 without rows. Setting it clamps to the rows and scrolls it into view.
  int current_row() const;
  void set_current_row(int row);
  // Ticks or clears the box of a row the user may change, as Space does.
  void toggle_row(int row);
  // Background colour of a row where it is shown (for tests and for the owner's own use).
  QColor row_background(int index) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Tab leaves, Space toggles, the arrows move the current row; true when
  // the key was taken.
  bool _on_view_key(QKeyEvent* key);
  // Sets the column widths for the current viewport width; true when any changed.
  bool _apply_column_widths();
  void _relayout_rows();
  // Sorts by the column whose caption was clicked: ascending, or the other
  // way when it was the sorted column already.
  void _sort_by(int section);
  int _row_height(int row) const;
  QColor _background_of(const std::optional<QString>& tag) const;

  struct _Private;

  std::vector<ColumnSpec> columns_;
  QMap<QString, QColor> tag_colors_;
  bool with_checkbox_ = false;
  std::unique_ptr<_Private> d_;
  _WrappingModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QTimer relayout_timer_;
};

}  // namespace kelvra::ui
