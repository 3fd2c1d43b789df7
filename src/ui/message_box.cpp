/*
 * Shows a message in one of two forms, chosen by its length: a plain QMessageBox, or a dialog with
 * a summary above a scrolling text area. show_message makes the choice and runs the box until it
 * is closed. Both forms report a QMessageBox button, so a caller need not know which was used.
 */
#include "ui/message_box.hpp"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/screen_fit.hpp"

namespace kelvra::ui {
namespace {

// Beyond these a plain box grows past a laptop's 768 px screen.
constexpr int _MAX_PLAIN_LINES = 20;
constexpr qsizetype _MAX_PLAIN_CHARACTERS = 1500;

QStyle::StandardPixmap _pixmap_of(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Critical: return QStyle::SP_MessageBoxCritical;
    case QMessageBox::Warning: return QStyle::SP_MessageBoxWarning;
    case QMessageBox::Question: return QStyle::SP_MessageBoxQuestion;
    // The long dialog has a place for a picture in any case, so NoIcon gets the information
    // picture too.
    case QMessageBox::Information:
    case QMessageBox::NoIcon: break;
  }
  return QStyle::SP_MessageBoxInformation;
}

// The lines up to the first empty one: what the box says before its list.
QString _first_paragraph(const QString& text) {
  // "A\nB\n\nC" gives "A\nB"; without an empty line, "A\nB" gives just "A".
  const qsizetype end = text.indexOf(QStringLiteral("\n\n"));
  QString first = end < 0 ? text.section(QLatin1Char('\n'), 0, 0) : text.left(end);
  // This part does not scroll. With 10 or more line breaks it is cut to its first line, so that it
  // cannot crowd out the text area and the buttons.
  if (first.count(QLatin1Char('\n')) >= _MAX_PLAIN_LINES / 2) first = first.section(QLatin1Char('\n'), 0, 0);
  return first;
}

}  // namespace

// Either limit is enough: 20 line breaks, which means 21 lines, or 1501 characters, which may be a
// single line that wraps many times.
bool needs_scrolling(const QString& text) {
  return text.count(QLatin1Char('\n')) >= _MAX_PLAIN_LINES || text.size() > _MAX_PLAIN_CHARACTERS;
}

std::unique_ptr<QDialog> make_long_message_dialog(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton default_button) {
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setObjectName("long_message_dialog");
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  auto* layout = new QVBoxLayout(dialog.get());

  auto* head = new QHBoxLayout;
  auto* icon_label = new QLabel;
  const int icon_size = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog.get());
  icon_label->setPixmap(dialog->style()->standardIcon(_pixmap_of(icon), nullptr, dialog.get()).pixmap(icon_size));
  icon_label->setAlignment(Qt::AlignTop);
  head->addWidget(icon_label);
  const QString first = _first_paragraph(text);
  auto* summary = new QLabel(first);
  summary->setObjectName("summary");
  summary->setTextFormat(Qt::PlainText);
  summary->setWordWrap(true);
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  head->addWidget(summary, 1);
  layout->addLayout(head);

  // The rest under it, where it can be scrolled, searched and copied.
  QString rest = text.mid(first.size());
  while (rest.startsWith(QLatin1Char('\n'))) rest.remove(0, 1);
  // A text that is one long line is all summary and leaves no rest; the area then repeats the
  // whole text, so that it can be scrolled.
  auto* body = new QPlainTextEdit(rest.isEmpty() ? text : rest);
  body->setObjectName("body");
  body->setReadOnly(true);
  layout->addWidget(body, 1);

  // Both Qt enums use the same values for the same buttons, which is what the conversions through
  // int here and below depend on.
  auto* box = new QDialogButtonBox(QDialogButtonBox::StandardButtons(buttons.toInt()));
  layout->addWidget(box);
  const auto escape = buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
  QDialog* raw = dialog.get();
  // The result is the button's value, not Accepted or Rejected, so done() does not set off the
  // rejected handler below.
  QObject::connect(box, &QDialogButtonBox::clicked, raw,
                   [raw, box](QAbstractButton* b) { raw->done(static_cast<int>(box->standardButton(b))); });
  // Escape and the title bar's close button give the result 0, which is no button; it is replaced
  // before exec() returns it.
  QObject::connect(raw, &QDialog::rejected, raw, [raw, escape] { raw->setResult(static_cast<int>(escape)); });
  const auto default_choice = default_button != QMessageBox::NoButton ? default_button : escape;
  // Null when the default is not among the buttons offered.
  if (QPushButton* button = box->button(QDialogButtonBox::StandardButton(static_cast<int>(default_choice)))) {
    button->setDefault(true);
    button->setFocus();
  }
  fit_to_screen(raw, QSize(720, 560), QSize(360, 240), available_area(raw));
  return dialog;
}

QMessageBox::StandardButton show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                         const QString& text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) {
  if (needs_scrolling(text)) {
    const auto dialog = make_long_message_dialog(parent, icon, title, text, buttons, default_button);
    const int pressed = dialog->exec();
    return static_cast<QMessageBox::StandardButton>(pressed);
  }
  // Plain text always: a file name or an error text with "<" in it must show
  // as written, not as markup.
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace kelvra::ui
