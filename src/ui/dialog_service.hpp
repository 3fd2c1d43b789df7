#pragma once
// Message boxes, folder choosers and the write's own dialogs behind one
// small interface, so the window's flows can be driven without a person
// (tests put their own in).

#include <QString>
#include <optional>
#include <vector>

#include "config.hpp"
#include "presentation/review_logic.hpp"
#include "ui/checklist_dialog.hpp"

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
  // The choice pressed, counted from 0 in the order given (the first is the
  // default, for Enter); nothing for `cancel` or when the question is closed.
  virtual std::optional<int> ask_choice(QWidget* parent, const QString& title, const QString& text,
                                        const std::vector<QString>& choices, const QString& cancel) = 0;
  // An existing folder, or nothing when the user cancels.
  virtual std::optional<QString> choose_folder(QWidget* parent, const QString& title) = 0;
  // Key to ticked state, or nothing when cancelled or closed.
  virtual std::optional<ChecklistResult> ask_checklist(QWidget* parent, const QString& title,
                                                       const QString& description,
                                                       const std::vector<ChecklistItem>& items) = 0;
  // The final item, or nothing when the user aborts the write.
  virtual std::optional<PlannedCopy> review_and_confirm(QWidget* parent, const ReviewItem& item, int index, int total,
                                                        const FilenameConfig& filename_config,
                                                        const EvidenceStampConfig& evidence_stamp_config) = 0;
  // Shows the folder in the system's file manager.
  virtual void open_folder(const QString& path) = 0;
};

// The real dialogs: modal, keeping the event loop running while they wait.
class QtDialogService : public DialogService {
 public:
  void show_error(QWidget* parent, const QString& title, const QString& text) override;
  void show_information(QWidget* parent, const QString& title, const QString& text) override;
  void show_warning(QWidget* parent, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
  std::optional<int> ask_choice(QWidget* parent, const QString& title, const QString& text,
                                const std::vector<QString>& choices, const QString& cancel) override;
  std::optional<QString> choose_folder(QWidget* parent, const QString& title) override;
  std::optional<ChecklistResult> ask_checklist(QWidget* parent, const QString& title, const QString& description,
                                               const std::vector<ChecklistItem>& items) override;
  std::optional<PlannedCopy> review_and_confirm(QWidget* parent, const ReviewItem& item, int index, int total,
                                                const FilenameConfig& filename_config,
                                                const EvidenceStampConfig& evidence_stamp_config) override;
  void open_folder(const QString& path) override;
};

}  // namespace kelvra::ui
