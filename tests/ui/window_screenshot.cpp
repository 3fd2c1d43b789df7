// Not a test: scans a folder in the real window and saves what it looks like
// at the default and at the minimum size, the second at the third row that
// the arrow keys reached, for a person to look at.
//   window_screenshot <folder> <output prefix>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <iostream>

#include "ui/main_window.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"
#include "ui/wrapping_table.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: window_screenshot <folder> <output prefix>\n";
    return 2;
  }
  QApplication app(argc, argv);
  kelvra::ui::install_japanese_qt_translation(app);
  kelvra::ui::apply_theme(app);
  kelvra::ui::MainWindow window;
  const QString prefix = QString::fromLocal8Bit(argv[2]);
  window.findChild<QLineEdit*>("input_dir_edit")->setText(QString::fromLocal8Bit(argv[1]));
  window.show();
  window.activateWindow();

  auto shoot = [&](QSize size, const QString& name) {
    window.resize(size);
    QTimer::singleShot(300, &app, [&, name] {
      window.grab().save(prefix + name);
      std::cout << "saved " << (prefix + name).toStdString() << " at " << window.width() << "x" << window.height()
                << "\n";
    });
  };
  QObject::connect(&window, &kelvra::ui::MainWindow::scan_completed, &app, [&] {
    shoot(QSize(1300, 700), "_1300x700.png");
    QTimer::singleShot(600, &app, [&] {
      // The table has the focus after a scan; two presses of the down arrow.
      window.table()->set_current_row(2);
      shoot(QSize(900, 500), "_min.png");
    });
    QTimer::singleShot(1200, &app, [&] { app.quit(); });
  });
  QObject::connect(&window, &kelvra::ui::MainWindow::scan_failed, &app, [&] { app.exit(1); });
  QTimer::singleShot(200, &window, [&] { window.findChild<QPushButton*>("scan_button")->click(); });
  return app.exec();
}
