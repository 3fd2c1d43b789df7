/*
 * Builds a group box with a position line above a cross of four arrows around a reset button.
 * Clicks only emit signals; the control stores no position and does not change its own label. The
 * owner works out the new position and passes it back through show_position, and until the first
 * such call the line is empty.
 */
#include "ui/stamp_position_control.hpp"
#include "presentation/window_text.hpp"
#include "ui/ui_text.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace kelvra::ui {

QString position_label_text(double top_mm, double right_mm) {
  // nearbyint rounds in the default mode, to nearest with ties to even.
  return ui_text(window_text::STAMP_POSITION)
      .arg(static_cast<long long>(std::nearbyint(top_mm)))
      .arg(static_cast<long long>(std::nearbyint(right_mm)));
}

StampPositionControl::StampPositionControl(QWidget* parent)
    : QGroupBox(ui_text(window_text::STAMP_POSITION_TITLE), parent) {
  setObjectName("stamp_position_control");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 8);
  layout->setSpacing(0);

  position_label_ = new QLabel(this);
  position_label_->setObjectName("position_label");
  position_label_->setContentsMargins(0, 0, 0, 4);
  layout->addWidget(position_label_, 0, Qt::AlignLeft);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  // Measured once from the font at construction; a later font change does not resize the arrows.
  const int arrow_width = fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12;
  auto add = [&](const QString& text, const char* name, int row, int column) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // Enter presses the focused button, as Space does; elsewhere in the
    // dialog it confirms.
    button->setAutoDefault(true);
    grid->addWidget(button, row, column);
    buttons_.push_back(button);
    return button;
  };
  QPushButton* up = add(QStringLiteral("↑"), "stamp_up_button", 0, 1);
  QPushButton* left = add(QStringLiteral("←"), "stamp_left_button", 1, 0);
  QPushButton* reset = add(ui_text(window_text::STAMP_RESET), "stamp_reset_button", 1, 1);
  QPushButton* right = add(QStringLiteral("→"), "stamp_right_button", 1, 2);
  QPushButton* down = add(QStringLiteral("↓"), "stamp_down_button", 2, 1);
  // Reset is left out because its caption needs its own natural width.
  for (QPushButton* arrow : {up, left, right, down}) arrow->setFixedWidth(arrow_width);
  // Column 3 holds nothing and takes all spare width, which keeps the three button columns
  // together at the left.
  grid->setColumnStretch(3, 1);
  layout->addLayout(grid);

  // The signs are screen directions, not changes to the distances shown.
  connect(up, &QPushButton::clicked, this, [this] { emit move_requested(0, -1); });
  connect(down, &QPushButton::clicked, this, [this] { emit move_requested(0, 1); });
  connect(left, &QPushButton::clicked, this, [this] { emit move_requested(-1, 0); });
  connect(right, &QPushButton::clicked, this, [this] { emit move_requested(1, 0); });
  connect(reset, &QPushButton::clicked, this, &StampPositionControl::reset_requested);
}

void StampPositionControl::set_buttons_enabled(bool enabled) {
  for (QPushButton* button : buttons_) button->setEnabled(enabled);
}

void StampPositionControl::show_position(double top_mm, double right_mm) {
  position_label_->setText(position_label_text(top_mm, right_mm));
}

}  // namespace kelvra::ui
