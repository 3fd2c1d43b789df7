/*
 * Drives the command line in-process through run_cli_here and checks the exit status together with
 * what reaches each output stream. The config cases feed it the shipped file or a broken one: a
 * file that cannot be loaded ends with status 2, while one that loads but holds unusable settings
 * ends with status 1. The last two tests cover argument errors, which also give 2.
 */
#include <gtest/gtest.h>


#include "cli/cli_test_support.hpp"
#include "cli_app.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using testing::run_cli_here;

TEST(CliConfig, PrintsTheLoadedValues) {
  const auto r = run_cli_here({"config", testing::shipped_config_path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The safe size is the limit times the margin ratio: 200 × 1048576 = 209715200, and 0.9 of that
  // is 188743680.
  EXPECT_NE(r.out.find("max_total_bytes: 209715200, safe_batch_bytes: 188743680"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("symbols: ['甲', '乙', '丙']"), std::string::npos);
  EXPECT_NE(r.out.find("style: red_boxed"), std::string::npos);
}

TEST(CliConfig, LoadErrorGoesToStandardErrorWithStatus2) {
  testing::TempDir dir;
  // The bracket is never closed, so the YAML parser itself fails.
  testing::write_file(dir / "config.yaml", "upload: [\n");
  const auto r = run_cli_here({"config", "--config", (dir / "config.yaml").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("書き方に誤り"), std::string::npos) << r.err;
}

TEST(CliConfig, ShiftJisAndDuplicateKeysAreRefusedWithStatus2) {
  testing::TempDir dir;
  const std::string shipped = testing::read_file(testing::shipped_config_path());
  std::string sjis = shipped;
  // The two bytes are 甲 in Shift_JIS; 0x8D cannot start a UTF-8 character. If the shipped file
  // lost this exact line, find would return npos and replace would throw.
  sjis.replace(sjis.find("    - 甲"), std::string("    - 甲").size(), "    - \x8D\x62");
  std::string twice = shipped;
  twice.replace(twice.find("  digits: 3"), std::string("  digits: 3").size(), "  digits: 3\n  digits: 4");
  for (const auto& [text, message] : {std::pair{sjis, std::string("UTF-8 で保存されていません")},
                                      std::pair{twice, std::string("キー「digits」が2回書かれています")}}) {
    testing::write_file(dir / "config.yaml", text);
    const auto r = run_cli_here({"config", (dir / "config.yaml").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

TEST(CliConfig, SettingsThatWouldFailEveryFileAreReported) {
  testing::TempDir dir;
  std::string text = testing::read_file(testing::shipped_config_path());
  // The counts 14 and 12 are the lengths of the searched texts and must change with them. The
  // inserted pattern has an unclosed parenthesis, and both faults must be reported in a single
  // run.
  text.replace(text.find("shift_jis_2004"), 14, "klingon-8");
  text.replace(text.find("  patterns:\n"), 12, "  patterns:\n    壊れた: '(abc'\n");
  testing::write_file(dir / "config.yaml", text);
  const auto r = run_cli_here({"config", (dir / "config.yaml").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("filename.jis_x0213_codec"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("「壊れた」"), std::string::npos) << r.err;
}

TEST(Cli, UnknownCommandAndNoArguments) {
  EXPECT_EQ(run_cli_here({}).status, 2);
  EXPECT_EQ(run_cli_here({"frobnicate"}).status, 2);
  EXPECT_EQ(run_cli_here({"--help"}).status, 0);
}

TEST(Cli, JobsMustBeAWholeNumberFromOneToEight) {
  testing::TempDir dir;
  const std::string folder = dir.path().string();
  // The last value has twenty digits and exceeds 64 bits, so it must be refused as overflow, not
  // wrapped into range. The empty string is a value that was given, unlike the missing one tested
  // after the loop.
  for (const char* bad : {"0", "9", "-1", "two", "", "99999999999999999999"}) {
    const auto r = run_cli_here({"scan", folder, "--jobs", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--jobs には同時に検査するファイル数を 1〜8 の整数で指定してください"), std::string::npos) << r.err;
  }
  EXPECT_EQ(run_cli_here({"scan", folder, "--jobs"}).status, 2);
  for (const char* good : {"1", "8"}) EXPECT_EQ(run_cli_here({"scan", folder, "--jobs", good}).status, 0) << good;
}

}  // namespace
}  // namespace kelvra
