#pragma once
// Windows that open within the screen whatever its size and scaling: a
// wanted size is kept where it fits and shrunk to the available area (the
// screen without its task bar) where it does not, so that title-bar buttons,
// scroll bars and dialog buttons are never off-screen.

#include <QRect>
#include <QSize>

class QWidget;

namespace kelvra::ui {

// The area that `widget` can use: that of its parent's screen, or of the
// primary screen before it is shown.
QRect available_area(const QWidget* widget);

// The size that `wanted` gets within `area` (room left for the window frame).
QSize fitted_size(QSize wanted, const QRect& area);

// Resizes `widget` to `wanted` and sets its minimum to `minimum`, each
// bounded by `area` (leaving room for the window frame); a window without a
// parent is also centred there.
void fit_to_screen(QWidget* widget, QSize wanted, QSize minimum, const QRect& area);
void fit_to_screen(QWidget* widget, QSize wanted, QSize minimum);

}  // namespace kelvra::ui
