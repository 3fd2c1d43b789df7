#include <QApplication>
#include <QSettings>
#include <memory>

#include "ui/dialog_service.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelvra::ui::install_japanese_qt_translation(app);
  kelvra::ui::apply_theme(app);
  const auto window = kelvra::ui::open_main_window(std::make_shared<kelvra::ui::QtDialogService>());
  if (!window) return 1;
  // Where the user left the window last time; Qt moves a window whose screen
  // is gone back onto one that is there.
  QSettings settings(QStringLiteral("kelvra-check"), QStringLiteral("kelvra-check"));
  const QByteArray geometry = settings.value(QStringLiteral("main_window/geometry")).toByteArray();
  if (!geometry.isEmpty()) window->restoreGeometry(geometry);
  window->show();
  const int status = app.exec();
  settings.setValue(QStringLiteral("main_window/geometry"), window->saveGeometry());
  return status;
}
