#include "ui/screen_fit.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace kelvra::ui {
namespace {

// Room for the frame and title bar that the window manager adds around the
// client area that resize() sets.
constexpr int _FRAME_WIDTH = 16;
constexpr int _FRAME_HEIGHT = 48;

QSize _bounded(QSize size, const QSize& room) {
  return {std::clamp(size.width(), 1, std::max(1, room.width())), std::clamp(size.height(), 1, std::max(1, room.height()))};
}

}  // namespace

QRect available_area(const QWidget* widget) {
  const QWidget* anchor = widget != nullptr && widget->parentWidget() != nullptr ? widget->parentWidget() : widget;
  QScreen* screen = anchor != nullptr ? anchor->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize fitted_size(QSize wanted, const QRect& area) {
  return _bounded(wanted, QSize(area.width() - _FRAME_WIDTH, area.height() - _FRAME_HEIGHT));
}

void fit_to_screen(QWidget* widget, QSize wanted, QSize minimum, const QRect& area) {
  const QSize size = fitted_size(wanted, area);
  widget->setMinimumSize(fitted_size(minimum, area).boundedTo(size));
  widget->resize(size);
  // A dialog is placed over its parent by Qt, kept on the screen; a window
  // of its own is centred in the area, the frame included.
  if (widget->parentWidget() != nullptr) return;
  const QPoint corner(area.x() + (area.width() - size.width()) / 2,
                      area.y() + std::max(0, (area.height() - size.height() - _FRAME_HEIGHT) / 2));
  widget->move(corner);
}

void fit_to_screen(QWidget* widget, QSize wanted, QSize minimum) {
  fit_to_screen(widget, wanted, minimum, available_area(widget));
}

}  // namespace kelvra::ui
