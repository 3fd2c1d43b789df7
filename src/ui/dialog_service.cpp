#include "ui/dialog_service.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "ui/message_box.hpp"
#include "ui/write_review_dialog.hpp"

namespace kelvra::ui {

void QtDialogService::show_error(QWidget* parent, const QString& title, const QString& text) {
  show_message(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

void QtDialogService::show_information(QWidget* parent, const QString& title, const QString& text) {
  show_message(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void QtDialogService::show_warning(QWidget* parent, const QString& title, const QString& text) {
  show_message(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

// Whatever show_message returns other than Yes counts as no.
bool QtDialogService::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  // No is the default: the questions guard against overwriting originals.
  return show_message(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

std::optional<int> QtDialogService::ask_choice(QWidget* parent, const QString& title, const QString& text,
                                               const std::vector<QString>& choices, const QString& cancel) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  std::vector<QAbstractButton*> buttons;
  for (const QString& choice : choices) buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
  QPushButton* cancel_button = box.addButton(cancel, QMessageBox::RejectRole);
  box.setEscapeButton(cancel_button);
  if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  box.exec();
  const auto pressed = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  if (pressed == buttons.end()) return std::nullopt;
  return static_cast<int>(pressed - buttons.begin());
}

std::optional<QString> QtDialogService::choose_folder(QWidget* parent, const QString& title) {
  const QString folder = QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
  // Qt reports a cancelled chooser as an empty string; callers get nothing instead of an empty
  // path.
  if (folder.isEmpty()) return std::nullopt;
  // Qt writes paths with '/'; on Windows "C:/a" becomes "C:\a".
  return QDir::toNativeSeparators(folder);
}

std::optional<ChecklistResult> QtDialogService::ask_checklist(QWidget* parent, const QString& title,
                                                              const QString& description,
                                                              const std::vector<ChecklistItem>& items) {
  // The qualified name is needed: a plain ask_checklist would find this method and call it again
  // without end.
  return kelvra::ui::ask_checklist(parent, title, description, items);
}

std::optional<PlannedCopy> QtDialogService::review_and_confirm(QWidget* parent, const ReviewItem& item, int index,
                                                               int total, const FilenameConfig& filename_config,
                                                               const EvidenceStampConfig& evidence_stamp_config) {
  // Qualified to reach the free function, not this method.
  return kelvra::ui::review_and_confirm(parent, item, index, total, filename_config, evidence_stamp_config);
}

// fromLocalFile accepts native separators, so a path from choose_folder can be passed as it is.
void QtDialogService::open_folder(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace kelvra::ui
