#pragma once
// Message boxes and folder choosers behind one small interface, so the
// window's flows can be driven without a person (tests put their own in).

#include <QString>
#include <optional>

class QWidget;

namespace kelvra::ui {

class DialogService {
 public:
  virtual ~DialogService() = default;

  virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void show_information(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
  // True for yes.
  virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
  // An existing folder, or nothing when the user cancels.
  virtual std::optional<QString> choose_folder(QWidget* parent, const QString& title) = 0;
};

// The real dialogs: modal, keeping the event loop running while they wait.
class QtDialogService : public DialogService {
 public:
  void show_error(QWidget* parent, const QString& title, const QString& text) override;
  void show_information(QWidget* parent, const QString& title, const QString& text) override;
  void show_warning(QWidget* parent, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
  std::optional<QString> choose_folder(QWidget* parent, const QString& title) override;
};

}  // namespace kelvra::ui
