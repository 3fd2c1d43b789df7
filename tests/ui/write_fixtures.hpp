#pragma once
// Folders for the write tests: evidence PDFs with a readable marker text,
// padded to a chosen size, and the window driven through a whole write.

#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "fake_dialogs.hpp"
#include "test_support.hpp"
#include "ui/main_window.hpp"

namespace kelvra::ui::testing {

// An A4 page showing `marker`; `padding` characters of random comment make
// the file larger by most of that (the writer compresses it a little); `info` goes into /Info.
void write_evidence_pdf(const std::filesystem::path& path, const std::string& marker, std::size_t padding = 0,
                        const std::vector<std::pair<std::string, std::string>>& info = {});

// The shipped configuration with another upload limit (in MB).
Config config_with_upload_limit(double max_total_mb);
std::string config_yaml_with_upload_limit(double max_total_mb);

// Every file below `root`, by its path relative to it (generic form), with
// its bytes; folders appear with an empty value and a trailing slash.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& root);

QString native(const std::filesystem::path& path);

// The window over an input and an output folder, with scripted dialogs.
struct WriteHarness {
  kelvra::testing::TempDir in;
  kelvra::testing::TempDir out;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::unique_ptr<MainWindow> window;

  explicit WriteHarness(const Config& config);
  // Scans `in` with the real scan; false on failure or time-out.
  bool scan();
  // The table row of the file with this name; -1 when it is not listed.
  int row_of(const std::string& file_name) const;
  void untick(const std::string& file_name);
  // Puts `out` into the output field and presses the write button.
  void write(const QString& output_field);
  void write() { write(native(out.path())); }
  QString status() const;
  bool write_enabled() const;
};

}  // namespace kelvra::ui::testing
