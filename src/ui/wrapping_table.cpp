#include "ui/wrapping_table.hpp"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>
#include <stdexcept>

#include "ui/theme.hpp"

namespace kelvra::ui {
namespace {

constexpr int _PAD_X = WrappingTable::_CELL_PAD_X;
constexpr int _PAD_Y = WrappingTable::_CELL_PAD_Y;

// Lays a text out in lines of at most `width` pixels, breaking between words
// where possible and anywhere inside a word that alone is too long (a file
// name without blanks must still wrap). Returns the height used.
qreal _lay_out(QTextLayout& layout, int width, Qt::Alignment alignment) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(qMax(1, width));
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

QString _displayable(QString text) {
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

int _text_height(const QString& text, const QFont& font, int width) {
  if (text.isEmpty()) return QFontMetrics(font).height();
  QTextLayout layout(_displayable(text), font);
  return qCeil(_lay_out(layout, width, Qt::AlignLeft));
}

void _draw_text(QPainter* painter, const QRect& box, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment alignment = Qt::AlignLeft) {
  if (text.isEmpty()) return;
  QTextLayout layout(_displayable(text), font);
  _lay_out(layout, box.width(), alignment);
  painter->save();
  painter->setPen(color);
  painter->setClipRect(box.adjusted(-_PAD_X, -_PAD_Y, _PAD_X, _PAD_Y), Qt::IntersectClip);
  layout.draw(painter, box.topLeft());
  painter->restore();
}

}  // namespace

class _WrappingModel : public QAbstractTableModel {
 public:
  struct Row {
    QStringList values;
    QColor background;
    bool checked = false;
    bool checkable = false;
  };

  _WrappingModel(const std::vector<ColumnSpec>& columns, bool with_checkbox, QObject* parent)
      : QAbstractTableModel(parent), columns_(columns), with_checkbox_(with_checkbox) {}

  int offset() const { return with_checkbox_ ? 1 : 0; }
  bool is_check_column(int column) const { return with_checkbox_ && column == 0; }
  const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
  int size() const { return static_cast<int>(rows_.size()); }

  void append(Row row) {
    const int at = size();
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
  }

  void remove_all() {
    beginResetModel();
    rows_.clear();
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : size(); }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size()) + offset();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Row& r = row(index.row());
    if (role == Qt::BackgroundRole) return r.background;
    if (is_check_column(index.column())) {
      if (role == Qt::CheckStateRole) return r.checked ? Qt::Checked : Qt::Unchecked;
      return {};
    }
    if (role == Qt::DisplayRole) return r.values.value(index.column() - offset());
    return {};
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::CheckStateRole || !is_check_column(index.column())) return false;
    Row& r = rows_.at(static_cast<std::size_t>(index.row()));
    if (!r.checkable) return false;
    r.checked = value.value<Qt::CheckState>() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (is_check_column(index.column())) {
      // Without ItemIsEnabled the box is drawn greyed and ignores the user.
      return row(index.row()).checkable ? (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable) : Qt::ItemIsUserCheckable;
    }
    return Qt::ItemIsEnabled;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (is_check_column(section)) return QStringLiteral("対象");
    const int data_column = section - offset();
    if (data_column < 0 || data_column >= static_cast<int>(columns_.size())) return {};
    return columns_[static_cast<std::size_t>(data_column)].label;
  }

 private:
  std::vector<ColumnSpec> columns_;
  bool with_checkbox_;
  std::vector<Row> rows_;
};

// Paints cells as wrapped text with the cell spacing, and the check box at the
// top of its cell; a click anywhere in an enabled check cell toggles it.
class _WrappingDelegate : public QStyledItemDelegate {
 public:
  explicit _WrappingDelegate(_WrappingModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

  static QRect indicator_rect(const QStyleOptionViewItem& option, const QWidget* widget) {
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
    return {option.rect.left() + (option.rect.width() - w) / 2, option.rect.top() + _PAD_Y, w, h};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant background = index.data(Qt::BackgroundRole);
    painter->fillRect(option.rect, background.isValid() ? background.value<QColor>() : QColor(Qt::white));
    const QWidget* widget = option.widget;
    if (model_->is_check_column(index.column())) {
      QStyleOptionViewItem box(option);
      box.rect = indicator_rect(option, widget);
      box.state = QStyle::State_None;
      if (index.flags() & Qt::ItemIsEnabled) box.state |= QStyle::State_Enabled;
      box.state |= index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On
                                                                                          : QStyle::State_Off;
      const QStyle* style = widget ? widget->style() : QApplication::style();
      style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
      return;
    }
    _draw_text(painter, option.rect.adjusted(_PAD_X, _PAD_Y, -_PAD_X, -_PAD_Y), index.data().toString(), option.font,
               QColor(TEXT));
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (!model_->is_check_column(index.column()) || !(index.flags() & Qt::ItemIsEnabled)) return false;
    bool toggle = false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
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

 private:
  _WrappingModel* model_;
};

// Header captions wrap like cells, on the header colour, in bold.
class _WrappingHeader : public QHeaderView {
 public:
  _WrappingHeader(QColor background, _WrappingModel* model, QWidget* parent)
      : QHeaderView(Qt::Horizontal, parent), background_(std::move(background)), model_(model) {}

  QFont caption_font() const {
    QFont f = font();
    f.setBold(true);
    return f;
  }

  // The narrow check column keeps less spacing, so its caption stays on one line.
  QRect caption_box(const QRect& section, int logical_index) const {
    return model_->is_check_column(logical_index) ? section.adjusted(2, _PAD_Y, -2, -_PAD_Y)
                                                  : section.adjusted(_PAD_X, _PAD_Y, -_PAD_X, -_PAD_Y);
  }

  int height_for_widths() const {
    int tallest = QFontMetrics(caption_font()).height();
    for (int i = 0; i < count(); ++i) {
      const QString caption = model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
      tallest = qMax(tallest, _text_height(caption, caption_font(), caption_box(QRect(0, 0, sectionSize(i), 1), i).width()));
    }
    return tallest + 2 * _PAD_Y + 1;
  }

  // The view sizes its header from this; the style's own measure does not
  // know that captions wrap.
  QSize sizeHint() const override { return {QHeaderView::sizeHint().width(), height_for_widths()}; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), background_);
    painter.end();
    QHeaderView::paintEvent(event);
  }

  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override {
    if (!rect.isValid()) return;
    painter->fillRect(rect, background_);
    painter->setPen(QColor(BORDER));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    const QString caption = model_->headerData(logical_index, Qt::Horizontal, Qt::DisplayRole).toString();
    const Qt::Alignment alignment = model_->is_check_column(logical_index) ? Qt::AlignHCenter : Qt::AlignLeft;
    _draw_text(painter, caption_box(rect, logical_index), caption, caption_font(), QColor(TEXT), alignment);
  }

 private:
  QColor background_;
  _WrappingModel* model_;
};

namespace {

class _HeightCache {
 public:
  int height(const QString& text, const QFont& font, int width) {
    const QString key = QString::number(width) + QLatin1Char('\x1f') + text;
    const auto it = cache_.constFind(key);
    if (it != cache_.constEnd()) return *it;
    const int h = _text_height(text, font, width);
    cache_.insert(key, h);
    return h;
  }
  void clear() { cache_.clear(); }

 private:
  QHash<QString, int> cache_;
};

}  // namespace

// Texts repeat a lot across rows (labels, formats, the same findings), so
// measured heights are kept per width and text.
struct WrappingTable::_Private {
  QMap<QString, QColor> tag_colors;
  _HeightCache heights;
  _WrappingHeader* header = nullptr;
};

}  // namespace kelvra::ui

namespace kelvra::ui {

WrappingTable::WrappingTable(QWidget* parent, std::vector<ColumnSpec> columns, QMap<QString, QColor> tag_colors,
                             QColor header_bg, bool with_checkbox)
    : QFrame(parent),
      _columns(std::move(columns)),
      _tag_colors(std::move(tag_colors)),
      _with_checkbox(with_checkbox),
      d_(std::make_unique<_Private>()) {
  model_ = new _WrappingModel(_columns, _with_checkbox, this);
  view_ = new QTableView(this);
  view_->setObjectName("wrapping_table_view");
  d_->header = new _WrappingHeader(header_bg, model_, view_);
  view_->setHorizontalHeader(d_->header);
  view_->setModel(model_);
  view_->setItemDelegate(new _WrappingDelegate(model_, view_));
  view_->setWordWrap(true);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Always shown, so the viewport width (and with it every wrap) does not
  // jump when the rows start to overflow.
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setMinimumSectionSize(1);
  d_->header->setSectionsClickable(false);
  d_->header->setHighlightSections(false);
  d_->header->setSectionResizeMode(QHeaderView::Fixed);
  d_->header->setMinimumSectionSize(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  relayout_timer_.setSingleShot(true);
  relayout_timer_.setInterval(0);
  connect(&relayout_timer_, &QTimer::timeout, this, [this] { _relayout_rows(); });

  _apply_column_widths();
  view_->viewport()->installEventFilter(this);
}

WrappingTable::~WrappingTable() = default;

bool WrappingTable::_apply_column_widths() {
  const int offset = _with_checkbox ? 1 : 0;
  int minimum_total = _with_checkbox ? _CHECKBOX_COLUMN_WIDTH : 0;
  int stretch_count = 0;
  for (const auto& c : _columns) {
    minimum_total += c.width;
    if (c.stretch) ++stretch_count;
  }
  const int extra = stretch_count > 0 ? qMax(0, view_->viewport()->width() - minimum_total) : 0;
  int extra_left = extra;
  int stretch_seen = 0;

  bool changed = false;
  auto set_width = [&](int section, int width) {
    if (d_->header->sectionSize(section) != width) {
      d_->header->resizeSection(section, width);
      changed = true;
    }
  };
  if (_with_checkbox) set_width(0, _CHECKBOX_COLUMN_WIDTH);
  for (std::size_t i = 0; i < _columns.size(); ++i) {
    int width = _columns[i].width;
    if (_columns[i].stretch) {
      ++stretch_seen;
      const int share = stretch_seen == stretch_count ? extra_left : extra / stretch_count;
      width += share;
      extra_left -= share;
    }
    set_width(static_cast<int>(i) + offset, width);
  }
  d_->header->setMinimumHeight(d_->header->height_for_widths());
  return changed;
}

int WrappingTable::_row_height(int row) const {
  const QFont font = view_->font();
  const auto& r = model_->row(row);
  int tallest = QFontMetrics(font).height();
  if (_with_checkbox) tallest = qMax(tallest, style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view_));
  const int offset = _with_checkbox ? 1 : 0;
  const int count = qMin(static_cast<int>(_columns.size()), static_cast<int>(r.values.size()));
  for (int i = 0; i < count; ++i) {
    const int text_width = view_->columnWidth(i + offset) - 2 * _PAD_X;
    tallest = qMax(tallest, d_->heights.height(r.values[i], font, text_width));
  }
  // The grid line is part of the row.
  return tallest + 2 * _PAD_Y + (view_->showGrid() ? 1 : 0);
}

void WrappingTable::_relayout_rows() {
  QHeaderView* rows = view_->verticalHeader();
  for (int i = 0; i < model_->size(); ++i) rows->resizeSection(i, _row_height(i));
}

void WrappingTable::add_row(const QStringList& values, const std::optional<QString>& tag, bool checked,
                            bool checkable) {
  _WrappingModel::Row row;
  row.values = values.mid(0, static_cast<qsizetype>(_columns.size()));
  row.background = QColor(Qt::white);
  if (tag) {
    const auto it = _tag_colors.constFind(*tag);
    if (it != _tag_colors.constEnd()) row.background = *it;
  }
  row.checked = _with_checkbox && checked;
  row.checkable = _with_checkbox && checkable;
  model_->append(std::move(row));
  const int index = model_->size() - 1;
  view_->verticalHeader()->resizeSection(index, _row_height(index));
}

void WrappingTable::clear() { model_->remove_all(); }

QMap<QString, QString> WrappingTable::get_row(int index) const {
  if (index < 0 || index >= model_->size()) {
    throw std::out_of_range("WrappingTable::get_row: no row " + std::to_string(index));
  }
  QMap<QString, QString> out;
  const QStringList& values = model_->row(index).values;
  for (qsizetype i = 0; i < values.size(); ++i) out.insert(_columns[static_cast<std::size_t>(i)].key, values[i]);
  return out;
}

std::vector<bool> WrappingTable::get_checked_states() const {
  std::vector<bool> states;
  if (!_with_checkbox) return states;
  states.reserve(static_cast<std::size_t>(model_->size()));
  for (int i = 0; i < model_->size(); ++i) states.push_back(model_->row(i).checked);
  return states;
}

int WrappingTable::row_count() const { return model_->size(); }

QColor WrappingTable::row_background(int index) const { return model_->row(index).background; }

bool WrappingTable::eventFilter(QObject* watched, QEvent* event) {
  // Stretching columns follow the viewport; their rows re-wrap once the
  // size has settled.
  if (watched == view_->viewport() && event->type() == QEvent::Resize && _apply_column_widths()) {
    relayout_timer_.start();
  }
  return QFrame::eventFilter(watched, event);
}

void WrappingTable::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    d_->heights.clear();
    _apply_column_widths();
    relayout_timer_.start();
  }
}

}  // namespace kelvra::ui
