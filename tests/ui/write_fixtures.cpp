/*
 * Builds input PDFs and altered configurations, and drives the main window through its own
 * widgets, as a user would. A WriteHarness holds an input and an output folder, the dialogs it
 * shares with the window, and the window itself. A test fills `in`, calls scan, then write, and
 * afterwards reads the status label, the recorded dialogs and folder_contents to see what the run
 * did.
 */
#include "write_fixtures.hpp"

#include <QAbstractItemModel>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <random>

#include "pdf_fixtures.hpp"
#include "platform/os/filesystem.hpp"

namespace kelvra::ui::testing {

namespace fs = std::filesystem;

void write_evidence_pdf(const fs::path& path, const std::string& marker, std::size_t padding,
                        const std::vector<std::pair<std::string, std::string>>& info) {
  std::string content = kelvra::testing::pdf_text(72, 760, 14, marker);
  if (padding > 0) {
    // Random digits survive the writer's compression, so the file grows.
    std::mt19937 random(static_cast<unsigned>(padding) ^ static_cast<unsigned>(marker.size()));
    std::string noise = "%";
    for (std::size_t i = 0; i < padding; ++i) {
      // The bytes run from '!' (33) to 'z' (122), so none of them can end the PDF comment; each
      // line break added after 100 of them needs its own '%' to stay a comment.
      noise += static_cast<char>('!' + random() % 90);
      if (i % 100 == 99) noise += "\n%";
    }
    content += noise + "\n";
  }
  kelvra::testing::write_pdf(path, {.pages = {{.content = content}}, .info = info});
}

std::string config_yaml_with_upload_limit(double max_total_mb) {
  std::string yaml = kelvra::testing::read_file(kelvra::testing::shipped_config_path());
  const std::string key = "max_total_mb: 200";
  // The shipped file must hold the key exactly as written, or find gives npos and replace throws
  // std::out_of_range. A limit of 0.05 is written as "max_total_mb: 0.050000".
  yaml.replace(yaml.find(key), key.size(), "max_total_mb: " + std::to_string(max_total_mb));
  return yaml;
}

Config config_with_upload_limit(double max_total_mb) {
  const kelvra::testing::TempDir dir;
  kelvra::testing::write_file(dir / "config.yaml", config_yaml_with_upload_limit(max_total_mb));
  return load_config(dir / "config.yaml");
}

std::map<std::string, std::string> folder_contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = platform::path_to_utf8(fs::relative(entry.path(), root).generic_string());
    // is_directory follows links but the iterator does not by default, so a linked folder is
    // listed without its contents.
    if (entry.is_directory()) {
      out[relative + "/"] = "";
    } else {
      out[relative] = kelvra::testing::read_file(entry.path());
    }
  }
  return out;
}

QString native(const fs::path& path) { return QDir::toNativeSeparators(QString::fromStdString(platform::path_to_utf8(path))); }

WriteHarness::WriteHarness(const Config& config) : window(std::make_unique<MainWindow>(config, dialogs)) {}

bool WriteHarness::scan() {
  window->findChild<QLineEdit*>("input_dir_edit")->setText(native(in.path()));
  // Both spies are connected before the click, so a signal sent during it is counted too. A failed
  // scan ends the wait early and still returns false.
  QSignalSpy done(window.get(), &MainWindow::scan_completed);
  QSignalSpy failed(window.get(), &MainWindow::scan_failed);
  window->findChild<QPushButton*>("scan_button")->click();
  return QTest::qWaitFor([&] { return done.count() + failed.count() > 0; }, 20000) && done.count() == 1;
}

int WriteHarness::row_of(const std::string& file_name) const {
  for (int row = 0; row < window->table()->row_count(); ++row) {
    if (window->table()->get_row(row).value("filename") == QString::fromStdString(file_name)) return row;
  }
  return -1;
}

// A failed QVERIFY2 returns from this helper alone: the test is marked as failed, but its body
// runs on.
void WriteHarness::untick(const std::string& file_name) {
  const int row = row_of(file_name);
  // A missing row would make the untick a silent no-op.
  QVERIFY2(row >= 0, file_name.c_str());
  QAbstractItemModel* model = window->table()->view()->model();
  model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
}

void WriteHarness::write(const QString& output_field) {
  window->findChild<QLineEdit*>("output_dir_edit")->setText(output_field);
  window->findChild<QPushButton*>("write_button")->click();
}

QString WriteHarness::status() const { return window->findChild<QLabel*>("status_label")->text(); }

bool WriteHarness::write_enabled() const { return window->findChild<QPushButton*>("write_button")->isEnabled(); }

}  // namespace kelvra::ui::testing
