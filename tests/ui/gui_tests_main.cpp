// One executable for the window's tests; the first argument names the class
// to run, so each class is its own ctest entry.
#include <QApplication>
#include <QTest>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "gui_tests.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // As the program does at start.
  kelvra::ui::install_japanese_qt_translation(app);
  kelvra::ui::apply_theme(app);
  const std::map<std::string, std::function<std::unique_ptr<QObject>()>> suites = {
      {"ThemeTest", kelvra::ui::testing::make_theme_test},
      {"WrappingTableTest", kelvra::ui::testing::make_wrapping_table_test},
      {"MainWindowTest", kelvra::ui::testing::make_main_window_test},
      {"ChecklistDialogTest", kelvra::ui::testing::make_checklist_dialog_test},
      {"WriteReviewDialogTest", kelvra::ui::testing::make_write_review_dialog_test},
      {"WriteFlowTest", kelvra::ui::testing::make_write_flow_test},
      {"WriteEndToEndTest", kelvra::ui::testing::make_write_end_to_end_test},
      {"WindowHabitsTest", kelvra::ui::testing::make_window_habits_test},
      {"ScreenFitTest", kelvra::ui::testing::make_screen_fit_test},
      {"RecognitionFillInTest", kelvra::ui::testing::make_recognition_fill_in_test},
  };
  if (argc < 2 || !suites.contains(argv[1])) {
    int status = 0;
    for (const auto& [name, make] : suites) {
      const auto suite = make();
      status |= QTest::qExec(suite.get(), 1, argv);
    }
    return status;
  }
  const auto suite = suites.at(argv[1])();
  // The remaining arguments go to QTest (test function names, -v2, ...).
  argv[1] = argv[0];
  return QTest::qExec(suite.get(), argc - 1, argv + 1);
}
