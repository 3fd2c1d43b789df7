#pragma once
// The display texts (UTF-8, see presentation/window_text.hpp) as Qt strings.

#include <QString>
#include <string_view>

namespace kelvra::ui {

inline QString ui_text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace kelvra::ui
