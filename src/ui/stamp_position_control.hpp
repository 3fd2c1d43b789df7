#pragma once
// The arrows that move the review's stamp, with the line that shows where
// it stands. Holds no margins itself: the dialog owns them.

#include <QGroupBox>
#include <vector>

class QLabel;
class QPushButton;

namespace kelvra::ui {

// "現在位置：上端から{top}mm、右端から{right}mm", whole millimetres, an exact
// half going to the even neighbour.
QString position_label_text(double top_mm, double right_mm);

class StampPositionControl : public QGroupBox {
  Q_OBJECT

 public:
  explicit StampPositionControl(QWidget* parent);

  void show_position(double top_mm, double right_mm);
  QLabel* position_label() const { return position_label_; }
  // The arrows and the reset; the position line stays readable.
  void set_buttons_enabled(bool enabled);

 signals:
  // One step per click: dx +1 is right, dy +1 is down.
  void move_requested(int dx, int dy);
  void reset_requested();

 private:
  QLabel* position_label_ = nullptr;
  std::vector<QPushButton*> buttons_;
};

}  // namespace kelvra::ui
