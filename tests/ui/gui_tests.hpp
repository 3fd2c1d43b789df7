#pragma once

#include <QObject>
#include <memory>

namespace kelvra::ui::testing {

std::unique_ptr<QObject> make_theme_test();
std::unique_ptr<QObject> make_wrapping_table_test();
std::unique_ptr<QObject> make_main_window_test();

}  // namespace kelvra::ui::testing
