#include <QApplication>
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
  window->show();
  return app.exec();
}
