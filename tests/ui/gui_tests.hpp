#pragma once

#include <QObject>
#include <memory>

namespace kelvra::ui::testing {

std::unique_ptr<QObject> make_theme_test();
std::unique_ptr<QObject> make_wrapping_table_test();
std::unique_ptr<QObject> make_main_window_test();
std::unique_ptr<QObject> make_checklist_dialog_test();
std::unique_ptr<QObject> make_write_review_dialog_test();
std::unique_ptr<QObject> make_write_flow_test();
std::unique_ptr<QObject> make_write_end_to_end_test();
std::unique_ptr<QObject> make_window_habits_test();
std::unique_ptr<QObject> make_screen_fit_test();
std::unique_ptr<QObject> make_recognition_fill_in_test();

}  // namespace kelvra::ui::testing
