/*
 * Finds Qt's Japanese texts by trying each folder in turn and installs them in the application.
 */
#include "ui/translations.hpp"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace kelvra::ui {

QStringList qt_translation_folders() {
  return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool load_qt_translation(QTranslator& translator, const QStringList& folders) {
  for (const QString& folder : folders) {
    if (translator.load(QStringLiteral("qtbase_ja"), folder)) return true;
  }
  return false;
}

bool install_japanese_qt_translation(QApplication& app) {
  // The application owns the translator, which has to stay alive while installed because
  // installTranslator does not take ownership; a failed load deletes it at once.
  auto* translator = new QTranslator(&app);
  if (!load_qt_translation(*translator, qt_translation_folders())) {
    delete translator;
    return false;
  }
  return QApplication::installTranslator(translator);
}

}  // namespace kelvra::ui
