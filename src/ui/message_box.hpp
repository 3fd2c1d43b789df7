#pragma once
// Message boxes that fit the screen whatever their text. A short text is a
// plain QMessageBox; a long one (a list of hundreds of missing evidence
// numbers, of files) shows its first paragraph above a scrolling, read-only
// text area with the whole text, sized within the screen, so that its
// buttons are always in view.

#include <QMessageBox>
#include <QString>
#include <memory>

class QDialog;
class QWidget;

namespace kelvra::ui {

// Whether `text` goes into a scrolling area rather than a plain box.
bool needs_scrolling(const QString& text);

// The dialog for a long text, not yet shown: its result is the standard
// button pressed (Escape: No where there is one, else OK).
std::unique_ptr<QDialog> make_long_message_dialog(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton default_button);

// Shows the box, modal, and gives the standard button pressed. Text is always plain.
QMessageBox::StandardButton show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                         const QString& text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button = QMessageBox::NoButton);

}  // namespace kelvra::ui
