#pragma once
// Qt's own texts (standard buttons, the folder chooser, the fields' context
// menus) in Japanese, like the rest of the window, whatever the system's
// language.

#include <QStringList>

class QApplication;
class QTranslator;

namespace kelvra::ui {

// Where Qt's Japanese translation (qtbase_ja.qm) is looked for, in order: the
// "translations" folder beside the program (the Windows zip carries it
// there) and then the folder of the Qt installation (Linux packages).
QStringList qt_translation_folders();

// Loads qtbase_ja.qm from the first of `folders` that has it; false when
// none has.
bool load_qt_translation(QTranslator& translator, const QStringList& folders);

// Loads Qt's Japanese translation into the application; false when it is
// not installed (the texts stay English).
bool install_japanese_qt_translation(QApplication& app);

}  // namespace kelvra::ui
