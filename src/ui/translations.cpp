#include "ui/translations.hpp"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kelvra::ui {

bool install_japanese_qt_translation(QApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QApplication::installTranslator(translator);
}

}  // namespace kelvra::ui
