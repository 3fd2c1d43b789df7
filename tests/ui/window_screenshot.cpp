// Not a test: scans a folder in the real window and saves what it looks like
// at the default and at the minimum size, the second at the third row that
// the arrow keys reached, for a person to look at; with pictures to read,
// also while text recognition fills the table in. It prints when the table
// came and when the scan ended.
//   window_screenshot <folder> <output prefix>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <iostream>
#include <string>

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
  QElapsedTimer clock;
  const auto elapsed = [&] { return std::to_string(clock.elapsed()) + " ms"; };
  QObject::connect(&window, &kelvra::ui::MainWindow::quick_checks_shown, &app, [&] {
    std::cout << "table shown after " << elapsed() << "\n";
    QTimer::singleShot(300, &app, [&] {
      window.grab().save(prefix + "_recognizing.png");
      std::cout << "saved " << (prefix + "_recognizing.png").toStdString() << ": "
                << window.findChild<QLabel*>("status_label")->text().toStdString() << "\n";
    });
  });
  QObject::connect(&window, &kelvra::ui::MainWindow::scan_completed, &app, [&] {
    std::cout << "scan completed after " << elapsed() << "\n";
    shoot(QSize(1300, 700), "_1300x700.png");
    QTimer::singleShot(600, &app, [&] {
      // The table has the focus after a scan; two presses of the down arrow.
      window.table()->set_current_row(2);
      shoot(QSize(900, 500), "_min.png");
    });
    QTimer::singleShot(1200, &app, [&] { app.quit(); });
  });
  QObject::connect(&window, &kelvra::ui::MainWindow::scan_failed, &app, [&] { app.exit(1); });
  QTimer::singleShot(200, &window, [&] {
    clock.start();
    window.findChild<QPushButton*>("scan_button")->click();
  });
  return app.exec();
}
