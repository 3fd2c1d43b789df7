#pragma once
// Qt's own texts (standard buttons, the folder chooser, the fields' context
// menus) in Japanese, like the rest of the window, whatever the system's
// language.

class QApplication;

namespace kelvra::ui {

// Loads the installed Japanese translation of Qt's base texts into the
// application; false when it is not installed (the texts stay English).
bool install_japanese_qt_translation(QApplication& app);

}  // namespace kelvra::ui
