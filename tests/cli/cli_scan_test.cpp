// `scan --json`: the covered boxes beside the covered-text details.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_app.hpp"
#include "pdf_fixtures.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

nlohmann::json scan_json(const testing::TempDir& dir) {
  std::ostringstream out, err;
  const int status =
      cli::run_cli({"scan", dir.path().string(), "--json", "--config", testing::shipped_config_path().string()}, out, err);
  EXPECT_EQ(status, 0) << err.str();
  return status == 0 ? nlohmann::json::parse(out.str()) : nlohmann::json{{"records", nlohmann::json::array()}};
}

TEST(CliScanJson, ListsTheCoveredBoxesWithTheirVerdicts) {
  testing::TempDir dir;
  const std::string text = testing::pdf_text(100, 700, 12, "Hello World");
  testing::write_pdf(dir / "a.pdf",
                     testing::PdfSpec{.pages = {
                                          {.content = text + testing::pdf_filled_rect(128, 690, 36, 25)},
                                          {.content = testing::pdf_filled_rect(128, 690, 36, 25, 0.8) + text},
                                      }});
  const nlohmann::json doc = scan_json(dir);
  ASSERT_EQ(doc["records"].size(), 1u);
  const auto& finding = doc["records"][0]["redaction_finding"];
  ASSERT_EQ(finding["details"].size(), 2u);
  const auto& boxes = finding["covered_boxes"];
  ASSERT_EQ(boxes.size(), 2u);
  // Page 1 of 842 pt height: the box from y 690 to 715 lies 127 to 152 pt from the top.
  EXPECT_EQ(boxes[0]["page"], 1);
  EXPECT_EQ(boxes[0]["kind"], "塗りつぶし矩形（黒塗り等）");
  EXPECT_EQ(boxes[0]["box"], nlohmann::json::parse("[128.0, 127.0, 164.0, 152.0]"));
  EXPECT_EQ(boxes[0]["snippet"], "World");
  EXPECT_EQ(boxes[0]["verdict"], "hidden");
  EXPECT_EQ(boxes[1]["page"], 2);
  EXPECT_EQ(boxes[1]["verdict"], "shown");
}

// What could not be checked travels with the record: a page cut off by a limit.
TEST(CliScanJson, CarriesWhatCouldNotBeChecked) {
  testing::TempDir dir;
  std::string nested;
  for (int i = 0; i < 10001; ++i) nested += "q\n";
  testing::write_pdf(dir / "a.pdf", testing::PdfSpec{.pages = {{.content = "0 0 1 1 re f"}, {.content = nested}}});
  const nlohmann::json doc = scan_json(dir);
  ASSERT_EQ(doc["records"].size(), 1u);
  EXPECT_EQ(doc["records"][0]["classification"], "B");
  EXPECT_EQ(doc["records"][0]["unchecked"],
            nlohmann::json::parse(R"({"pdf_has_no_pages": false, "pdf_content": false, "pdf_pages": [2], "metadata": false,
                                    "unrecognized_pages": [], "image_text": false})"));
}

// An empty file is said to be empty, in Japanese, not a mismatch of an
// "unknown" content; the JSON keeps the format's name.
TEST(CliScan, AnEmptyFileIsCalledEmpty) {
  testing::TempDir dir;
  testing::write_file(dir / "空.pdf", "");
  std::ostringstream out, err;
  ASSERT_EQ(cli::run_cli({"scan", dir.path().string(), "--config", testing::shipped_config_path().string()}, out, err), 0)
      << err.str();
  const std::string line = out.str().substr(0, out.str().find('\n'));
  EXPECT_NE(line.find(" | 不明 | "), std::string::npos) << line;
  EXPECT_NE(line.find("空のファイル（0バイト）"), std::string::npos) << line;
  EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
  EXPECT_EQ(scan_json(dir)["records"][0]["detected_format"], "unknown");
}

// A folder that cannot be scanned: one sentence that names it once, status 2.
TEST(CliScan, AFolderThatCannotBeReadIsNamedOnce) {
  testing::TempDir dir;
  testing::write_file(dir / "file.pdf", "x");
  struct Row {
    std::string folder;
    std::string expected;
  };
  const std::string missing = (dir / "nowhere").string();
  const std::string file = (dir / "file.pdf").string();
  const Row rows[] = {{missing, "フォルダが見つかりません：" + missing + "\n"},
                      {file, "フォルダではありません：" + file + "\n"}};
  for (const Row& row : rows) {
    for (const char* command : {"scan", "prepare"}) {
      std::vector<std::string> args = {command, row.folder};
      if (std::string(command) == "prepare") args.push_back(dir.path().string());
      args.insert(args.end(), {"--config", testing::shipped_config_path().string()});
      std::ostringstream out, err;
      EXPECT_EQ(cli::run_cli(args, out, err), 2) << command;
      EXPECT_EQ(err.str(), row.expected) << command;
    }
  }
}

}  // namespace
}  // namespace kelvra

namespace kelvra {
namespace {

// The records are written one at a time, in the layout a single dump of the
// whole document gives: tools that compared outputs byte for byte keep working.
TEST(CliScanJson, WrittenAsOneDocumentWithAnIndentOfTwo) {
  for (const int files : {0, 1, 3}) {
    testing::TempDir dir;
    for (int i = 0; i < files; ++i) {
      testing::write_pdf(dir / ("甲00" + std::to_string(i + 1) + " 資料.pdf"),
                         testing::PdfSpec{.pages = {{.content = testing::pdf_text(100, 700, 12, "Line \"quoted\"")}}});
    }
    std::ostringstream out, err;
    ASSERT_EQ(cli::run_cli({"scan", dir.path().string(), "--json", "--config", testing::shipped_config_path().string()},
                           out, err),
              0)
        << err.str();
    EXPECT_EQ(out.str(), nlohmann::ordered_json::parse(out.str()).dump(2) + "\n") << files << " files";
  }
}

// Standard output that takes only the first bytes, as a full disk behind a
// redirection does.
class FullDisk : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (taken_ >= 100) return traits_type::eof();
    ++taken_;
    return c;
  }

 private:
  int taken_ = 0;
};

TEST(CliScanJson, OutputCutShortIsAFailure) {
  testing::TempDir dir;
  testing::write_pdf(dir / "甲001 資料.pdf", testing::PdfSpec{.pages = {{.content = testing::pdf_text(100, 700, 12, "x")}}});
  FullDisk full;
  std::ostream out(&full);
  std::ostringstream err;
  EXPECT_EQ(cli::run_cli({"scan", dir.path().string(), "--json", "--config", testing::shipped_config_path().string()},
                         out, err),
            2);
  EXPECT_NE(err.str().find("結果を最後まで出力できませんでした"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kelvra
