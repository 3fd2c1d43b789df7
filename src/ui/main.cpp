#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>

#include "ui/main_window.hpp"
#include "ui/theme.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelvra::ui::apply_theme(app);
  std::unique_ptr<kelvra::ui::MainWindow> window;
  try {
    window = std::make_unique<kelvra::ui::MainWindow>();
  } catch (const std::exception& e) {
    // Someone who started the program by double-click has no console: say
    // why it did not start.
    QMessageBox::critical(nullptr, QStringLiteral("エラー"), QString::fromStdString(e.what()));
    return 1;
  }
  window->show();
  return app.exec();
}
