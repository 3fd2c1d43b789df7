#pragma once
// The application's look: Fusion, a light palette, one style sheet and the
// base font. Applied once before the first widget so every window and dialog
// shares it.

#include <QString>
#include <QStringList>

class QApplication;

namespace kelvra::ui {

inline constexpr const char* ACCENT = "#0078d4";
inline constexpr const char* WINDOW_BG = "#f0f0f0";
inline constexpr const char* CONTROL_BG = "#fdfdfd";
inline constexpr const char* HOVER_BG = "#e0eef9";
inline constexpr const char* PRESSED_BG = "#cce4f7";
inline constexpr const char* BORDER = "#c8c8c8";
inline constexpr const char* TEXT = "#1a1a1a";
inline constexpr const char* SCROLL_TROUGH = "#f0f0f0";
inline constexpr const char* SCROLL_THUMB = "#c1c1c1";
inline constexpr const char* SCROLL_THUMB_ACTIVE = "#a8a8a8";
inline constexpr const char* SCROLL_THUMB_PRESSED = "#8a8a8a";

// The dynamic property that marks the two main action buttons.
inline constexpr const char* EMPHASIS_PROPERTY = "emphasis";
// The dynamic property that marks grey hint lines.
inline constexpr const char* HINT_PROPERTY = "hint";
inline constexpr const char* HINT_TEXT = "#666666";
// Inside of a check box the user cannot change.
inline constexpr const char* DISABLED_BOX_FILL = "#d9d9d9";
// Text of findings that need fixing before the file is filed (class B).
inline constexpr const char* WARNING_TEXT = "#b3261e";

// The base family among the installed ones: the preferred family, else the
// first Japanese fallback, else empty (keep the toolkit's font).
QString pick_font_family(const QStringList& installed_families);

// The application style sheet.
QString style_sheet();

void apply_theme(QApplication& app);

}  // namespace kelvra::ui
