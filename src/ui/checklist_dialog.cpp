/*
 * Builds a modal list of proposed changes and turns the ticks into a map from key to state. The
 * constructor lays out the description, count line, scrolled rows and buttons, and records the
 * boxes in _vars under their items' keys. Executing copies the box states into result_, cancelling
 * clears it, and both then end the dialog through done(). ask_checklist reads the result only
 * after exec() has returned.
 */
#include "ui/checklist_dialog.hpp"
#include "ui/screen_fit.hpp"
#include "presentation/window_text.hpp"
#include "ui/ui_text.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace kelvra::ui {
namespace {

QLabel* _wrapped_label(const QString& text, int wrap_width, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Keeps Qt from interpreting the text as markup, so "<b>" in it is shown as typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setMaximumWidth(wrap_width);
  return label;
}

// A label as wide as its longest line, up to `wrap_width`, where it wraps:
// the rows keep their natural width inside the scrolled list.
QLabel* _row_label(const QString& text, int wrap_width, QWidget* parent) {
  QLabel* label = _wrapped_label(text, wrap_width, parent);
  int natural = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    natural = std::max(natural, label->fontMetrics().horizontalAdvance(line));
  }
  // The slack of 2 counts towards the cap: a natural width of 300 gives 302, but 649 gives 650.
  label->setFixedWidth(std::min(natural + 2, wrap_width));
  return label;
}

}  // namespace

ChecklistDialog::ChecklistDialog(QWidget* parent, const QString& title, const QString& description,
                                 const std::vector<ChecklistItem>& items)
    : QDialog(parent) {
  setObjectName("checklist_dialog");
  setWindowTitle(title);
  setModal(true);
  fit_to_screen(this, QSize(750, 550), QSize(400, 300));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The extra 24 is the left and right margin of 12 each, which leaves up to 700 for the text.
  auto* description_label = _wrapped_label(description, 700 + 24, this);
  description_label->setObjectName("description_label");
  description_label->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(description_label);

  // Counts items, so two items with the same key count as two although the result holds one entry
  // for them.
  count_label_ = new QLabel(ui_text(window_text::CHECKLIST_COUNT).arg(items.size()), this);
  count_label_->setObjectName("count_label");
  count_label_->setContentsMargins(12, 0, 12, 8);
  layout->addWidget(count_label_, 0, Qt::AlignLeft);

  // The rows keep their natural width; the list scrolls, the count line and
  // the buttons stay where they are.
  auto* inner = new QWidget;
  inner->setObjectName("checklist_rows");
  auto* rows = new QVBoxLayout(inner);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (const ChecklistItem& item : items) {
    auto* row = new QWidget(inner);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 4, 0, 4);
    row_layout->setSpacing(4);
    auto* box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("item_") + item.key);
    box->setChecked(item.default_checked);
    row_layout->addWidget(box, 0, Qt::AlignTop);
    auto* label = _row_label(item.before_text + QStringLiteral("\n  → ") + item.after_text, 650, row);
    row_layout->addWidget(label, 0, Qt::AlignTop);
    row_layout->addStretch(1);
    rows->addWidget(row, 0, Qt::AlignLeft);

    // With a repeated key both boxes are shown, but _on_execute reads the state of the later one.
    const auto same_key = std::find_if(_vars.begin(), _vars.end(), [&](const auto& v) { return v.first == item.key; });
    if (same_key == _vars.end()) {
      _vars.emplace_back(item.key, box);
    } else {
      same_key->second = box;
    }
  }
  rows->addStretch(1);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("checklist_scroll");
  scroll->setWidgetResizable(false);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scroll area does not resize its widget, so `inner` has to take its full size here, after
  // the last row is in.
  inner->adjustSize();
  // Hands ownership of `inner`, created without a parent, to the scroll area.
  scroll->setWidget(inner);
  auto* list_box = new QHBoxLayout;
  list_box->setContentsMargins(12, 0, 12, 0);
  list_box->addWidget(scroll);
  // The list has the only stretch factor in this layout, so it takes the spare height when the
  // dialog grows.
  layout->addLayout(list_box, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(12, 12, 12, 12);
  buttons->setSpacing(6);
  buttons->addStretch(1);
  auto* execute = new QPushButton(ui_text(window_text::CHECKLIST_EXECUTE), this);
  execute->setObjectName("execute_button");
  auto* cancel = new QPushButton(ui_text(window_text::CHECKLIST_CANCEL), this);
  cancel->setObjectName("cancel_button");
  // Enter executes; on the focused cancel button it cancels, as Space does.
  for (QPushButton* b : {execute, cancel}) b->setAutoDefault(true);
  execute->setDefault(true);
  buttons->addWidget(execute);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(execute, &QPushButton::clicked, this, &ChecklistDialog::_on_execute);
  connect(cancel, &QPushButton::clicked, this, &ChecklistDialog::_on_cancel);
}

void ChecklistDialog::_on_execute() {
  ChecklistResult states;
  for (const auto& [key, box] : _vars) states[key] = box->isChecked();
  // Set before done() ends exec(), so the caller finds it complete. With no items it is an empty
  // map, which still differs from the empty optional of a cancel.
  result_ = std::move(states);
  done(QDialog::Accepted);
}

// Ends with done() because reject() is overridden to call this method, and calling it from here
// would recurse.
void ChecklistDialog::_on_cancel() {
  result_.reset();
  done(QDialog::Rejected);
}

// Escape and the title bar's close button both end here.
void ChecklistDialog::reject() { _on_cancel(); }

std::optional<ChecklistResult> ask_checklist(QWidget* parent, const QString& title, const QString& description,
                                             const std::vector<ChecklistItem>& items) {
  ChecklistDialog dialog(parent, title, description, items);
  dialog.exec();
  // The return type makes this a copy; the reference that result() gives would die with the local
  // dialog.
  return dialog.result();
}

}  // namespace kelvra::ui
