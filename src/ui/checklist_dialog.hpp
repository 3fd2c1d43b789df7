#pragma once
// A modal list of proposed changes, one check box each, confirmed together:
// the write asks with it which branch-file groups to merge.

#include <QDialog>
#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QWidget;

namespace kelvra::ui {

struct ChecklistItem {
  QString key;
  QString before_text;  // first line of the item
  QString after_text;   // second line, behind the arrow
  bool default_checked = true;
};

using ChecklistResult = std::map<QString, bool>;

class ChecklistDialog : public QDialog {
  Q_OBJECT

 public:
  ChecklistDialog(QWidget* parent, const QString& title, const QString& description,
                  const std::vector<ChecklistItem>& items);

  // Every key with its box's state after "この内容で実行"; nothing after
  // cancel or close.
  const std::optional<ChecklistResult>& result() const { return result_; }

  QLabel* count_label() const { return count_label_; }

 public slots:
  void _on_execute();
  void _on_cancel();

 protected:
  void reject() override;

 private:
  std::optional<ChecklistResult> result_;
  // In item order; a repeated key keeps its first place and the later box.
  std::vector<std::pair<QString, QCheckBox*>> _vars;
  QLabel* count_label_ = nullptr;
};

// Shows the dialog modally and returns its result; nothing means cancelled
// or closed, which callers treat as "nothing ticked".
std::optional<ChecklistResult> ask_checklist(QWidget* parent, const QString& title, const QString& description,
                                             const std::vector<ChecklistItem>& items);

}  // namespace kelvra::ui
