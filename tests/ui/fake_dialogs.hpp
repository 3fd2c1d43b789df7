#pragma once
// Answers the window's message boxes and folder choosers from a script and
// records what was shown, so no test waits for a person.

#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "ui/dialog_service.hpp"

namespace kelvra::ui::testing {

class FakeDialogs : public DialogService {
 public:
  struct Shown {
    QString kind;  // "error", "information", "warning", "question", "folder"
    QString title;
    QString text;
  };

  std::deque<std::optional<QString>> folder_answers;
  std::deque<bool> yes_no_answers;
  std::vector<Shown> shown;

  void show_error(QWidget*, const QString& title, const QString& text) override {
    shown.push_back({"error", title, text});
  }
  void show_information(QWidget*, const QString& title, const QString& text) override {
    shown.push_back({"information", title, text});
  }
  void show_warning(QWidget*, const QString& title, const QString& text) override {
    shown.push_back({"warning", title, text});
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    shown.push_back({"question", title, text});
    if (yes_no_answers.empty()) return false;
    const bool answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
  }
  std::optional<QString> choose_folder(QWidget*, const QString& title) override {
    shown.push_back({"folder", title, {}});
    if (folder_answers.empty()) return std::nullopt;
    auto answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
  }
};

}  // namespace kelvra::ui::testing
