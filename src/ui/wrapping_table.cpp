#include "ui/wrapping_table.hpp"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>

#include "ui/wrapping_table_parts.hpp"

namespace kelvra::ui {

struct WrappingTable::_Private {
  _HeightCache heights;
  _WrappingHeader* header = nullptr;
  // The column the rows are sorted by (-1: the order they were added) and
  // how; kept here because the header flips its own indicator on a click.
  int sorted_section = -1;
  Qt::SortOrder sorted_order = Qt::AscendingOrder;
};

WrappingTable::WrappingTable(QWidget* parent, std::vector<ColumnSpec> columns, QMap<QString, QColor> tag_colors,
                             QColor header_bg, bool with_checkbox)
    : QFrame(parent),
      columns_(std::move(columns)),
      tag_colors_(std::move(tag_colors)),
      with_checkbox_(with_checkbox),
      d_(std::make_unique<_Private>()) {
  model_ = new _WrappingModel(columns_, with_checkbox_, this);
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
  // A click on a caption sorts the rows by that column, a second click the
  // other way round; what the table reports keeps the order rows were added.
  d_->header->setSectionsClickable(true);
  connect(d_->header, &QHeaderView::sectionClicked, this, [this](int section) { _sort_by(section); });
  // The view would make a pressed caption select its column and move the
  // current row to the top; the current row stays on its file instead.
  disconnect(d_->header, &QHeaderView::sectionPressed, view_, nullptr);
  disconnect(d_->header, &QHeaderView::sectionEntered, view_, nullptr);
  d_->header->setHighlightSections(false);
  d_->header->setSectionResizeMode(QHeaderView::Fixed);
  d_->header->setMinimumSectionSize(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  relayout_timer_.setSingleShot(true);
  relayout_timer_.setInterval(0);
  connect(&relayout_timer_, &QTimer::timeout, this, [this] { _relayout_rows(); });

  // Tab and Shift+Tab leave the table; inside it the arrows move the
  // current row, which the delegate frames while the table has the focus.
  view_->setTabKeyNavigation(false);
  view_->setFocusPolicy(Qt::StrongFocus);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, view_->viewport(),
          [this] { view_->viewport()->update(); });

  _apply_column_widths();
  view_->viewport()->installEventFilter(this);
  view_->installEventFilter(this);
}

int WrappingTable::current_row() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void WrappingTable::set_current_row(int row) {
  if (model_->size() == 0) return;
  row = qBound(0, row, model_->size() - 1);
  const int column = view_->currentIndex().isValid() ? view_->currentIndex().column() : model_->offset();
  const QModelIndex index = model_->index(row, column);
  view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  view_->scrollTo(index);
}

bool WrappingTable::_on_view_key(QKeyEvent* key) {
  const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Ctrl+Tab too, which the view would otherwise keep.
      focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
      return true;
    case Qt::Key_Space:
      if (!plain || !with_checkbox_ || current_row() < 0) return false;
      toggle_row(current_row());
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End: {
      // Rows move one by one, also past rows whose box is disabled, which
      // the view's own cursor would skip in the check-box column.
      if (!plain || model_->size() == 0) return false;
      const int row = current_row();
      const int next = key->key() == Qt::Key_Up     ? row - 1
                       : key->key() == Qt::Key_Down ? row + 1
                       : key->key() == Qt::Key_Home ? 0
                                                     : model_->size() - 1;
      set_current_row(row < 0 ? 0 : next);
      return true;
    }
    default:
      return false;
  }
}

void WrappingTable::toggle_row(int row) {
  if (!with_checkbox_ || row < 0 || row >= model_->size()) return;
  const QModelIndex box = model_->index(row, 0);
  model_->setData(box, model_->row(row).checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

WrappingTable::~WrappingTable() = default;

bool WrappingTable::_apply_column_widths() {
  const int offset = with_checkbox_ ? 1 : 0;
  int minimum_total = with_checkbox_ ? _CHECKBOX_COLUMN_WIDTH : 0;
  int stretch_count = 0;
  for (const auto& c : columns_) {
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
  if (with_checkbox_) set_width(0, _CHECKBOX_COLUMN_WIDTH);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    int width = columns_[i].width;
    if (columns_[i].stretch) {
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
  if (with_checkbox_) tallest = qMax(tallest, style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view_));
  const int offset = with_checkbox_ ? 1 : 0;
  const int count = qMin(static_cast<int>(columns_.size()), static_cast<int>(r.values.size()));
  for (int i = 0; i < count; ++i) {
    const int text_width = view_->columnWidth(i + offset) - 2 * _CELL_PAD_X;
    tallest = qMax(tallest, d_->heights.height(r.values[i], font, text_width));
  }
  // A file with a hundred findings would make one row taller than the table:
  // the rest of such a cell is in its tooltip.
  tallest = qMin(tallest, _MAX_CELL_LINES * QFontMetrics(font).lineSpacing());
  // The grid line is part of the row.
  return tallest + 2 * _CELL_PAD_Y + (view_->showGrid() ? 1 : 0);
}

void WrappingTable::_relayout_rows() {
  QHeaderView* rows = view_->verticalHeader();
  for (int i = 0; i < model_->size(); ++i) rows->resizeSection(i, _row_height(i));
}

void WrappingTable::add_row(const QStringList& values, const std::optional<QString>& tag, bool checked,
                            bool checkable, const QStringList& sort_keys) {
  _WrappingModel::Row row;
  row.values = values.mid(0, static_cast<qsizetype>(columns_.size()));
  row.background = _background_of(tag);
  row.checked = with_checkbox_ && checked;
  row.checkable = with_checkbox_ && checkable;
  row.sort_keys = sort_keys;
  row.order = model_->size();
  model_->append(std::move(row));
  const int index = model_->size() - 1;
  view_->verticalHeader()->resizeSection(index, _row_height(index));
  if (index == 0) set_current_row(0);
}

QColor WrappingTable::_background_of(const std::optional<QString>& tag) const {
  if (tag) {
    const auto it = tag_colors_.constFind(*tag);
    if (it != tag_colors_.constEnd()) return *it;
  }
  return QColor(Qt::white);
}

void WrappingTable::update_row(int index, const QStringList& values, const std::optional<QString>& tag,
                               bool checkable, const QStringList& sort_keys) {
  if (index < 0 || index >= model_->size()) {
    throw std::out_of_range("WrappingTable::update_row: no row " + std::to_string(index));
  }
  const int position = model_->position_of(index);
  const _WrappingModel::Row& old = model_->row(position);
  _WrappingModel::Row row;
  row.values = values.mid(0, static_cast<qsizetype>(columns_.size()));
  row.background = _background_of(tag);
  row.checkable = with_checkbox_ && checkable;
  row.checked = row.checkable && (old.checkable ? old.checked : true);
  row.sort_keys = sort_keys;
  model_->replace(position, std::move(row));
  view_->verticalHeader()->resizeSection(position, _row_height(position));
  if (d_->sorted_section < 0) return;
  // By the same column and the same way again (a second click would turn it round).
  const int current = current_row() >= 0 ? model_->row(current_row()).order : -1;
  model_->sort_rows(d_->sorted_section - model_->offset(), d_->sorted_order);
  _relayout_rows();
  if (current >= 0) set_current_row(model_->position_of(current));
}

void WrappingTable::clear() {
  model_->remove_all();
  d_->sorted_section = -1;
  d_->header->setSortIndicatorShown(false);
}

void WrappingTable::_sort_by(int section) {
  if (model_->is_check_column(section) || model_->size() == 0) return;
  const bool again = d_->sorted_section == section;
  const Qt::SortOrder order =
      again && d_->sorted_order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  d_->sorted_section = section;
  d_->sorted_order = order;
  const int current = current_row() >= 0 ? model_->row(current_row()).order : -1;
  model_->sort_rows(section - model_->offset(), order);
  d_->header->setSortIndicatorShown(true);
  d_->header->setSortIndicator(section, order);
  _relayout_rows();
  if (current >= 0) set_current_row(model_->position_of(current));
}

QMap<QString, QString> WrappingTable::get_row(int index) const {
  if (index < 0 || index >= model_->size()) {
    throw std::out_of_range("WrappingTable::get_row: no row " + std::to_string(index));
  }
  QMap<QString, QString> out;
  const QStringList& values = model_->row(model_->position_of(index)).values;
  for (qsizetype i = 0; i < values.size(); ++i) out.insert(columns_[static_cast<std::size_t>(i)].key, values[i]);
  return out;
}

std::vector<bool> WrappingTable::get_checked_states() const {
  std::vector<bool> states;
  if (!with_checkbox_) return states;
  states.resize(static_cast<std::size_t>(model_->size()));
  for (int i = 0; i < model_->size(); ++i) {
    states[static_cast<std::size_t>(model_->row(i).order)] = model_->row(i).checked;
  }
  return states;
}

int WrappingTable::row_count() const { return model_->size(); }

QColor WrappingTable::row_background(int index) const { return model_->row(index).background; }

bool WrappingTable::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    if (event->type() == QEvent::KeyPress && _on_view_key(static_cast<QKeyEvent*>(event))) return true;
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) view_->viewport()->update();
  }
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
