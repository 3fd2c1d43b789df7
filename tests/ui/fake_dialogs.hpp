#pragma once
// Answers the window's message boxes and folder choosers from a script and
// records what was shown, so no test waits for a person.

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/dialog_service.hpp"

namespace kelvra::ui::testing {

class FakeDialogs : public DialogService {
 public:
  struct Shown {
    QString kind;  // "error", "information", "warning", "question", "choice", "folder", "checklist", "review"
    QString title;
    QString text;
  };

  struct Review {
    ReviewItem item;
    int index = 0;
    int total = 0;
  };
  using ReviewHandler = std::function<std::optional<PlannedCopy>(const Review&, const FilenameConfig&,
                                                                 const EvidenceStampConfig&)>;

  std::deque<std::optional<QString>> folder_answers;
  std::deque<bool> yes_no_answers;
  // Nothing left in the queue: cancel.
  std::deque<std::optional<int>> choice_answers;
  std::vector<std::vector<QString>> choices;
  std::vector<Shown> shown;
  // Nothing left in the queue: cancel, as closing the dialog would.
  std::deque<std::optional<ChecklistResult>> checklist_answers;
  // Gains one entry per "checklist" in `shown`, in the same order, with the items that the dialog
  // was given.
  std::vector<std::vector<ChecklistItem>> checklists;
  // Without a handler every item is confirmed as the dialog leaves it when
  // nothing is touched.
  ReviewHandler review_handler;
  std::vector<Review> reviews;
  std::vector<QString> opened_folders;

  // Builds the options for the item, takes the default choice for each and applies them with the
  // configured stamp margins. It has the form of a ReviewHandler, so a test's own handler can
  // inspect or change something and then hand over to it.
  static std::optional<PlannedCopy> confirm_defaults(const Review& review, const FilenameConfig& filename_config,
                                                     const EvidenceStampConfig& stamp_config) {
    const auto choices = default_review_choices(build_review_options(review.item, filename_config));
    return apply_review_choices(review.item, choices, filename_config,
                                std::make_pair(stamp_config.margin_top_mm(), stamp_config.margin_right_mm()));
  }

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
  std::optional<int> ask_choice(QWidget*, const QString& title, const QString& text,
                                const std::vector<QString>& offered, const QString& cancel) override {
    shown.push_back({"choice", title, text});
    choices.push_back(offered);
    choices.back().push_back(cancel);
    if (choice_answers.empty()) return std::nullopt;
    const auto answer = choice_answers.front();
    choice_answers.pop_front();
    return answer;
  }
  std::optional<QString> choose_folder(QWidget*, const QString& title) override {
    shown.push_back({"folder", title, {}});
    if (folder_answers.empty()) return std::nullopt;
    auto answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
  }
  std::optional<ChecklistResult> ask_checklist(QWidget*, const QString& title, const QString& description,
                                               const std::vector<ChecklistItem>& items) override {
    shown.push_back({"checklist", title, description});
    checklists.push_back(items);
    if (checklist_answers.empty()) return std::nullopt;
    auto answer = checklist_answers.front();
    checklist_answers.pop_front();
    return answer;
  }
  std::optional<PlannedCopy> review_and_confirm(QWidget*, const ReviewItem& item, int index, int total,
                                                const FilenameConfig& filename_config,
                                                const EvidenceStampConfig& stamp_config) override {
    shown.push_back({"review", QString::number(index), QString::number(total)});
    reviews.push_back({item, index, total});
    const auto& handler = review_handler ? review_handler : ReviewHandler(confirm_defaults);
    return handler(reviews.back(), filename_config, stamp_config);
  }
  void open_folder(const QString& path) override { opened_folders.push_back(path); }

  // What was shown of one kind, in order.
  std::vector<Shown> of_kind(const QString& kind) const {
    std::vector<Shown> out;
    for (const auto& s : shown) {
      if (s.kind == kind) out.push_back(s);
    }
    return out;
  }
};

}  // namespace kelvra::ui::testing
