// What the command line prints and writes for the shipped samples, held
// against files checked in under tests/data/expected: a change of one
// character in a finding, a note, the report or a written file fails here.
// After a change that is meant, run the core tests with
// KELVRA_UPDATE_EXPECTED=1 to write the files anew, and read their diff.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_test_support.hpp"
#include "platform/os/filesystem.hpp"
#include "test_support.hpp"
#include "text/joining.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

const fs::path EXPECTED_DIR = fs::path(KELVRA_SOURCE_DIR) / "tests" / "data" / "expected";

// Compares with the expected file, or writes it when asked to.
void expect_as_checked_in(const std::string& actual, const std::string& file_name) {
  const fs::path expected_file = EXPECTED_DIR / file_name;
  if (std::getenv("KELVRA_UPDATE_EXPECTED") != nullptr) {
    testing::write_file(expected_file, actual);
    return;
  }
  ASSERT_TRUE(fs::exists(expected_file)) << "missing " << expected_file << "; run with KELVRA_UPDATE_EXPECTED=1";
  const std::string expected = testing::read_file(expected_file);
  if (actual == expected) return;
  std::size_t line = 1, at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) line += actual[at++] == '\n';
  ADD_FAILURE() << file_name << " differs from line " << line << "\n--- expected from there:\n"
                << expected.substr(expected.rfind('\n', at) + 1, 600) << "\n--- actual from there:\n"
                << actual.substr(actual.rfind('\n', at) + 1, 600);
}

// The samples copied into a folder of the test's own, named the same on
// every run; the folders' paths are replaced by <IN> and <OUT>.
class ExpectedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(KELVRA_SOURCE_DIR) / "samples", in_);
    fs::create_directory(out_);
  }

  // The folders as placeholders, and the report's run time, which differs on every run.
  std::string normalised(const std::string& text) const {
    std::string out = replace_all(replace_all(text, platform::path_to_utf8(in_), "<IN>"), platform::path_to_utf8(out_), "<OUT>");
    const std::string label = "作成日時：";
    const auto at = out.find(label);
    if (at != std::string::npos) {
      const auto end = out.find_first_of("\r\n", at);
      out.replace(at + label.size(), end - at - label.size(), "<TIME>");
    }
    return out;
  }

  testing::CliRun run(std::vector<std::string> args) const {
    // Without text recognition, so that a build without the engine (Windows
    // for now) prints the same; the recognition tests cover what it adds.
    args.insert(args.end(), {"--config", platform::path_to_utf8(testing::shipped_config_path()), "--no-ocr"});
    return testing::run_cli_here(args);
  }

  testing::TempDir dir_;
  const fs::path in_ = dir_.path() / "in";
  const fs::path out_ = dir_.path() / "out";
};

TEST_F(ExpectedOutput, Scan) {
  const testing::CliRun text = run({"scan", platform::path_to_utf8(in_)});
  ASSERT_EQ(text.status, 0) << text.err;
  expect_as_checked_in(normalised(text.out), "scan.txt");

  const testing::CliRun json = run({"scan", platform::path_to_utf8(in_), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json doc = nlohmann::json::parse(json.out);
  // Paths in the folder's own separators; the rest as printed.
  doc["root"] = "<IN>";
  for (auto& record : doc["records"]) {
    std::string relative =
        platform::path_to_utf8(platform::utf8_to_path(record["path"].get<std::string>()).lexically_relative(in_));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    record["path"] = "<IN>/" + relative;
  }
  expect_as_checked_in(doc.dump(1) + "\n", "scan.json");
}

// What was written, a line a file: name, size and, for files other than
// PDFs, a checksum of the bytes (a PDF's bytes carry a document ID of the
// run; its pages are checked by the tests of the stamp and the merge).
std::string written_listing(const fs::path& folder) {
  std::string listing;
  for (const std::string& name : testing::folder_names(folder)) {
    const std::string bytes = testing::read_file(folder / platform::utf8_to_path(name));
    listing += name;
    if (name.ends_with(".pdf") || name.ends_with(".txt")) {
      listing += "\n";
      continue;
    }
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char line[64];
    std::snprintf(line, sizeof line, "\t%zu bytes\tcrc32 %08lx\n", bytes.size(), static_cast<unsigned long>(crc));
    listing += line;
  }
  return listing;
}

TEST_F(ExpectedOutput, Prepare) {
  const testing::CliRun r = run({"prepare", platform::path_to_utf8(in_), platform::path_to_utf8(out_), "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_as_checked_in(normalised(r.out), "prepare.txt");
  expect_as_checked_in(written_listing(out_), "prepare_written.txt");
  expect_as_checked_in(normalised(testing::read_file(out_ / platform::utf8_to_path("kelvra提出前レポート.txt"))), "prepare_report.txt");
}

TEST_F(ExpectedOutput, Config) {
  const std::string config = platform::path_to_utf8(testing::shipped_config_path());
  const testing::CliRun r = testing::run_cli_here({"config", config});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_as_checked_in(replace_all(r.out, config, "<CONFIG>"), "config.txt");
}

}  // namespace
}  // namespace kelvra
