#include "ui/wrapping_table_parts.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCollator>
#include <QLocale>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

#include "ui/theme.hpp"
#include "presentation/window_text.hpp"
#include "ui/ui_text.hpp"

namespace kelvra::ui {
namespace {

constexpr int _PAD_X = WrappingTable::_CELL_PAD_X;
constexpr int _PAD_Y = WrappingTable::_CELL_PAD_Y;

// Stacks the lines from y = 0 downwards and returns their summed height: three lines of 15 pixels
// sit at 0, 15 and 30 and give 45. The lines stay in the caller's layout, which _draw_text then
// draws without breaking them again.
qreal _lay_out(QTextLayout& layout, int width, Qt::Alignment alignment) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    // An invalid line means the text is used up; this is the only way out of the loop.
    if (!line.isValid()) break;
    // A column narrower than its padding would give zero or a negative width, so the line width is
    // held at 1 or more.
    line.setLineWidth(qMax(1, width));
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

// QTextLayout does not break a line at '\n', only at the Unicode line separator. Measuring and
// drawing must both pass through here, or a text with newlines would get the wrong row height.
QString _displayable(QString text) {
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

void _draw_text(QPainter* painter, const QRect& box, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment alignment = Qt::AlignLeft) {
  if (text.isEmpty()) return;
  QTextLayout layout(_displayable(text), font);
  _lay_out(layout, box.width(), alignment);
  painter->save();
  painter->setPen(color);
  // The box arrives without its padding, so widening it by the padding lets a cell's text use the
  // whole cell but not run into the next row when it is taller than the row. Intersecting keeps
  // the clip already set on the painter.
  painter->setClipRect(box.adjusted(-_PAD_X, -_PAD_Y, _PAD_X, _PAD_Y), Qt::IntersectClip);
  layout.draw(painter, box.topLeft());
  painter->restore();
}

const QStyle* _style_of(const QWidget* widget) { return widget ? widget->style() : QApplication::style(); }

}  // namespace

int text_height(const QString& text, const QFont& font, int width) {
  // An empty text still counts as one line, so a row of empty cells does not collapse.
  if (text.isEmpty()) return QFontMetrics(font).height();
  QTextLayout layout(_displayable(text), font);
  // Rounded up because line heights may be fractional: 30.4 becomes 31, where 30 would cut the
  // last line.
  return qCeil(_lay_out(layout, width, Qt::AlignLeft));
}

// ---- model

_WrappingModel::_WrappingModel(const std::vector<ColumnSpec>& columns, bool with_checkbox, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), with_checkbox_(with_checkbox) {}

void _WrappingModel::append(Row row) {
  // The new row goes last even when the table has been sorted; it takes its sorted place only at
  // the next sort_rows. The position must be read before the push, as beginInsertRows wants the
  // index the row will have.
  const int at = size();
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
}

void _WrappingModel::replace(int position, Row row) {
  Row& r = rows_.at(static_cast<std::size_t>(position));
  row.order = r.order;
  r = std::move(row);
  emit dataChanged(index(position, 0), index(position, columnCount() - 1));
}

// The column counts values, without the check-box column. Numeric mode compares digits by their
// value, so "9" comes before "10".
void _WrappingModel::sort_rows(int value_column, Qt::SortOrder order) {
  QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
  collator.setNumericMode(true);
  const auto key = [value_column](const Row& r) {
    // A sort key list too short for this column falls back to the shown text, and a row without
    // that value sorts as an empty text. A key that is present but empty is used as it is.
    return value_column < r.sort_keys.size() ? r.sort_keys[value_column] : r.values.value(value_column);
  };
  emit layoutAboutToBeChanged();
  std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
    const int c = collator.compare(key(a), key(b));
    // Descending tests for c > 0 instead of reversing the result, so rows with equal keys keep
    // their relative places in both directions. Both tests are strict, as stable_sort requires.
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  });
  emit layoutChanged();
}

// Searches from the top, as sorting moves rows but leaves their order number alone. With rows 0,
// 1, 2 shown as 2, 0, 1, position_of(0) gives 1.
int _WrappingModel::position_of(int order) const {
  for (int i = 0; i < size(); ++i) {
    if (row(i).order == order) return i;
  }
  return -1;
}

void _WrappingModel::remove_all() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

// A table has no rows below a cell, so a valid parent has no children; columnCount follows the
// same rule.
int _WrappingModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : size(); }

int _WrappingModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size()) + offset();
}

QVariant _WrappingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row& r = row(index.row());
  // Answered before the check column is singled out, so that the box's cell gets the row colour
  // too.
  if (role == Qt::BackgroundRole) return r.background;
  if (is_check_column(index.column())) {
    if (role == Qt::CheckStateRole) return r.checked ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  // The tooltip holds the whole text of a cell cut at the row's height cap.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return r.values.value(index.column() - offset());
  return {};
}

// Only the check state can be changed, and only in the check column. A row that is not checkable
// is refused here as well as in flags(), so a caller that skips the flags cannot change it either.
bool _WrappingModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || !is_check_column(index.column())) return false;
  Row& r = rows_.at(static_cast<std::size_t>(index.row()));
  if (!r.checkable) return false;
  r.checked = value.value<Qt::CheckState>() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags _WrappingModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (is_check_column(index.column())) {
    // Without ItemIsEnabled the box is drawn greyed and ignores the user.
    return row(index.row()).checkable ? (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable) : Qt::ItemIsUserCheckable;
  }
  return Qt::ItemIsEnabled;
}

QVariant _WrappingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (is_check_column(section)) return ui_text(window_text::CHECK_COLUMN);
  // With the check column present, section 1 is data column 0; without it the numbers agree.
  const int data_column = section - offset();
  if (data_column < 0 || data_column >= static_cast<int>(columns_.size())) return {};
  return columns_[static_cast<std::size_t>(data_column)].label;
}

// ---- delegate

void _WrappingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The order matters: the row colour covers the cell, the content goes over it, and the
  // current-row frame comes last so that neither hides it.
  const QVariant background = index.data(Qt::BackgroundRole);
  painter->fillRect(option.rect, background.isValid() ? background.value<QColor>() : QColor(Qt::white));
  if (!model_->is_check_column(index.column())) {
    _draw_text(painter, option.rect.adjusted(_PAD_X, _PAD_Y, -_PAD_X, -_PAD_Y), index.data().toString(), option.font,
               QColor(TEXT));
  } else {
    _paint_check(painter, option, index);
  }
  _paint_current_row_frame(painter, option, index);
}

// The keyboard's current row, framed in the accent colour across all its
// cells while the table has the focus; the row colours stay visible inside.
void _WrappingDelegate::_paint_current_row_frame(QPainter* painter, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // Only the row is compared, so the whole row is framed whichever of its cells is current.
  if (!view || !view->hasFocus() || view->currentIndex().row() != index.row()) return;
  constexpr int width = 2;
  const QRect r = option.rect;
  const QColor accent(ACCENT);
  painter->fillRect(QRect(r.left(), r.top(), r.width(), width), accent);
  // QRect::bottom() is the last pixel inside the rectangle. For a cell from 0 with height 20 it is
  // 19, so the strip starts at 18 and covers 18 and 19.
  painter->fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), accent);
  // Each cell draws its own piece of the top and bottom edges; the sides belong to the first and
  // last columns only, which joins the pieces into one frame around the row.
  if (index.column() == 0) painter->fillRect(QRect(r.left(), r.top(), width, r.height()), accent);
  if (index.column() == model_->columnCount() - 1) {
    painter->fillRect(QRect(r.right() - width + 1, r.top(), width, r.height()), accent);
  }
}

void _WrappingDelegate::_paint_check(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const QWidget* widget = option.widget;
  const QStyle* style = _style_of(widget);
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
  const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
  QStyleOptionViewItem box(option);
  // Centred across the cell but kept at the top, level with the first line of text in a tall row.
  // A 16 pixel indicator in a 32 pixel column gets 8 pixels on each side.
  box.rect = QRect(option.rect.left() + (option.rect.width() - w) / 2, option.rect.top() + _PAD_Y, w, h);
  // Built up from nothing, so the cell's own focus, hover or selection state does not reach the
  // drawn box.
  box.state = QStyle::State_None;
  if (index.flags() & Qt::ItemIsEnabled) {
    box.state |= QStyle::State_Enabled;
  } else {
    // Greyed inside and out: the theme's white base would leave it looking
    // like an enabled, empty box that the user could tick.
    box.palette.setCurrentColorGroup(QPalette::Disabled);
    box.palette.setColor(QPalette::Disabled, QPalette::Base, QColor(DISABLED_BOX_FILL));
  }
  const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  box.state |= checked ? QStyle::State_On : QStyle::State_Off;
  style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
}

bool _WrappingDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // Returning false leaves the event to the view, as for text cells and greyed boxes.
  if (!model_->is_check_column(index.column()) || !(index.flags() & Qt::ItemIsEnabled)) return false;
  bool toggle = false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // Taken so that only the release toggles, once.
      return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A release outside the cell does not toggle, so the user can still drag away after
      // pressing.
      toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
      break;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      toggle = key == Qt::Key_Space || key == Qt::Key_Select;
      break;
    }
    default:
      return false;
  }
  if (!toggle) return false;
  const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// ---- header

_WrappingHeader::_WrappingHeader(QColor background, _WrappingModel* model, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), background_(std::move(background)), model_(model) {}

// Measuring and painting must share this font; bold text is wider, and a height taken from the
// plain font could be too small.
QFont _WrappingHeader::caption_font() const {
  QFont f = font();
  f.setBold(true);
  return f;
}

// The narrow check column keeps less spacing, so its caption stays on one line.
QRect _WrappingHeader::caption_box(const QRect& section, int logical_index) const {
  return model_->is_check_column(logical_index) ? section.adjusted(2, _PAD_Y, -2, -_PAD_Y)
                                                : section.adjusted(_PAD_X, _PAD_Y, -_PAD_X, -_PAD_Y);
}

int _WrappingHeader::height_for_widths() const {
  // Starting at one line keeps the header's height when it has no sections or only empty captions.
  int tallest = QFontMetrics(caption_font()).height();
  for (int i = 0; i < count(); ++i) {
    const QString caption = model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    // Only the width of the box counts here, so the section height of 1 is arbitrary. A 100 pixel
    // text column leaves 88 for its caption.
    const int width = caption_box(QRect(0, 0, sectionSize(i), 1), i).width();
    tallest = qMax(tallest, text_height(caption, caption_font(), width));
  }
  // The extra pixel is for the line that paintSection draws along the bottom.
  return tallest + 2 * _PAD_Y + 1;
}

QSize _WrappingHeader::sizeHint() const { return {QHeaderView::sizeHint().width(), height_for_widths()}; }

void _WrappingHeader::paintEvent(QPaintEvent* event) {
  // The strip right of the last column takes the header colour too.
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), background_);
  // The base class opens its own painter on the same viewport, and only one may be active on a
  // widget at a time.
  painter.end();
  QHeaderView::paintEvent(event);
}

// Draws the whole section without the base class, whose captions would not wrap here. Only the
// right and bottom edges get a line, so neighbouring sections do not double it.
void _WrappingHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
  if (!rect.isValid()) return;
  painter->fillRect(rect, background_);
  painter->setPen(QColor(BORDER));
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());
  QString caption = model_->headerData(logical_index, Qt::Horizontal, Qt::DisplayRole).toString();
  if (isSortIndicatorShown() && sortIndicatorSection() == logical_index) {
    // The sort mark is part of the text, so it wraps along with the caption.
    caption += sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral(" ▲") : QStringLiteral(" ▼");
  }
  const Qt::Alignment alignment = model_->is_check_column(logical_index) ? Qt::AlignHCenter : Qt::AlignLeft;
  _draw_text(painter, caption_box(rect, logical_index), caption, caption_font(), QColor(TEXT), alignment);
}

// ---- height cache

int _HeightCache::height(const QString& text, const QFont& font, int width) {
  // The separator keeps width and text apart: without it, width 1 with "23" and width 12 with "3"
  // would share the key "123". The font is not in the key, so the cache has to be cleared when the
  // font changes.
  const QString key = QString::number(width) + QLatin1Char('\x1f') + text;
  const auto it = cache_.constFind(key);
  if (it != cache_.constEnd()) return *it;
  const int h = text_height(text, font, width);
  cache_.insert(key, h);
  return h;
}

}  // namespace kelvra::ui
