#pragma once
// The pieces under WrappingTable: its model, the delegate that paints wrapped
// cells and check boxes, and the header whose captions wrap. Internal to the
// table; not for other widgets.

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QHeaderView>
#include <QStringList>
#include <QStyledItemDelegate>
#include <vector>

#include "ui/wrapping_table.hpp"

namespace kelvra::ui {

// Height of a text wrapped at `width` pixels: between words where possible,
// anywhere inside a word that alone is too long.
int text_height(const QString& text, const QFont& font, int width);

class _WrappingModel : public QAbstractTableModel {
 public:
  struct Row {
    QStringList values;
    QStringList sort_keys;  // per column; a missing one sorts by the value
    QColor background;
    bool checked = false;
    bool checkable = false;
    int order = 0;  // the row's place in the order it was added
  };

  _WrappingModel(const std::vector<ColumnSpec>& columns, bool with_checkbox, QObject* parent);

  int offset() const { return with_checkbox_ ? 1 : 0; }
  bool is_check_column(int column) const { return with_checkbox_ && column == 0; }
  const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
  int size() const { return static_cast<int>(rows_.size()); }
  void append(Row row);
  // The row at `position` becomes `row`, its place in the adding order kept.
  void replace(int position, Row row);
  void remove_all();
  // Puts the rows in the order of a value column (numbers in the text by
  // their value, equal keys in the order added).
  void sort_rows(int value_column, Qt::SortOrder order);
  // The displayed position of the row added as `order`-th; -1 when none.
  int position_of(int order) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<ColumnSpec> columns_;
  bool with_checkbox_;
  std::vector<Row> rows_;
};

// Paints cells as wrapped text with the cell spacing, and the check box at the
// top of its cell; a click anywhere in an enabled check cell toggles it.
class _WrappingDelegate : public QStyledItemDelegate {
 public:
  _WrappingDelegate(_WrappingModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  void _paint_check(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  void _paint_current_row_frame(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const;

  _WrappingModel* model_;
};

// Header captions wrap like cells, on the header colour, in bold.
class _WrappingHeader : public QHeaderView {
 public:
  _WrappingHeader(QColor background, _WrappingModel* model, QWidget* parent);

  // Tall enough for the tallest wrapped caption at the current widths.
  int height_for_widths() const;
  // The view sizes its header from this; the style's own measure does not
  // know that captions wrap.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;

 private:
  QFont caption_font() const;
  QRect caption_box(const QRect& section, int logical_index) const;

  QColor background_;
  _WrappingModel* model_;
};

// Texts repeat a lot across rows (labels, formats, the same findings), so
// measured heights are kept per width and text.
class _HeightCache {
 public:
  int height(const QString& text, const QFont& font, int width);
  void clear() { cache_.clear(); }

 private:
  QHash<QString, int> cache_;
};

}  // namespace kelvra::ui
