#include "application/write_plan.hpp"

#include <gtest/gtest.h>

#include "application/write_run.hpp"
#include "platform/os/filesystem.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

FileRecord record(const std::string& name, const std::string& format = "PDF") {
  return FileRecord{.path = platform::utf8_to_path("/in/" + name), .size_bytes = 10, .format_status = FormatStatus::RECORD_READY,
                    .detected_format = format, .classification = Classification::B_NEEDS_FIX,
                    .filename_finding = {.length = 10}};
}

TEST(BuildPlanAndBatches, EveryRecommendedProcessingSwitchedOn) {
  const Config& config = testing::shipped_config();
  FileRecord colon = record("甲001:写し.pdf");
  colon.filename_finding.forbidden_chars_found = {":"};
  FileRecord photo = record("甲002.jpg", "JPEG");
  photo.metadata_finding = MetadataFinding{.has_metadata = true, .detected_fields = {"Make"}};
  FileRecord locked = record("甲003.pdf");
  locked.pdf_finding = PdfFinding{.has_password = true};
  const FileRecord audio = record("甲004.mp3", "MP3");
  const FileRecord b1 = record("甲005-1.pdf");
  const FileRecord b2 = record("甲005-2.pdf");
  const std::vector<FileRecord> records{colon, photo, locked, audio, b1, b2};
  const auto groups = find_branch_merge_groups(records, config.evidence_number);

  const auto [plan, batches] = build_plan_and_batches(records, groups, config);
  ASSERT_EQ(plan.size(), 5u);
  EXPECT_EQ(plan[0].output_filename, "甲001_写し.pdf");
  EXPECT_EQ(plan[0].stamp_label, "甲001");
  EXPECT_TRUE(plan[1].strip_metadata);
  EXPECT_EQ(plan[1].stamp_label, "甲002");
  EXPECT_FALSE(plan[2].stamp_label);  // needs a password
  EXPECT_FALSE(plan[3].stamp_label);  // audio cannot take a stamp
  EXPECT_TRUE(plan[4].is_merge());
  EXPECT_TRUE(plan[4].merge_stamp);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].items.size(), 5u);
}

TEST(DedupeOutputFilename, ARunKeepsNamesDistinct) {
  std::map<std::string, int> seen;
  std::vector<std::string> out;
  for (const char* n : {"a.pdf", "a.pdf", "a_2.pdf", "a.pdf", "A.PDF"}) out.push_back(dedupe_output_filename(n, seen));
  EXPECT_EQ(out, (std::vector<std::string>{"a.pdf", "a_2.pdf", "a_2_2.pdf", "a_3.pdf", "A_4.PDF"}));
}

// Writing into the input folder: a copy never takes the name of another input
// file (which may not have been read yet), only its own source's.
TEST(FinalOutputFilename, AvoidsTheNamesOfOtherInputsInTheInputFolder) {
  testing::TempDir in, elsewhere;
  const auto record = [&](const std::string& name) { return FileRecord{.path = in / name}; };
  const std::vector<FileRecord> scanned = {record("x3:y.pdf"), record("x3_y.pdf"), record("readme.txt")};
  const InputFolderNames inputs = input_folder_names(in.path(), scanned);
  struct Case {
    std::string source, wanted;
    bool into_input_folder;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"x3:y.pdf", "x3_y.pdf", true, "x3_y_2.pdf"},     // another input's name
      {"x3_y.pdf", "x3_y.pdf", true, "x3_y.pdf"},       // its own source: allowed
      {"x3:y.pdf", "README.TXT", true, "README_2.TXT"},  // names differing in case are one file
      {"x3:y.pdf", "x3_y.pdf", false, "x3_y.pdf"},      // another folder: nothing to avoid
  };
  for (const auto& c : cases) {
    std::map<std::string, int> seen;
    const PlannedCopy item{.record = record(c.source), .output_filename = c.wanted};
    EXPECT_EQ(final_output_filename(item, c.into_input_folder ? in.path() : elsewhere.path(), inputs, seen), c.expected)
        << c.source << " -> " << c.wanted;
  }
  // Within one run: the own-name copy after the renamed one still keeps its name.
  std::map<std::string, int> seen;
  EXPECT_EQ(final_output_filename({.record = record("x3:y.pdf"), .output_filename = "x3_y.pdf"}, in / ".", inputs, seen),
            "x3_y_2.pdf");
  EXPECT_EQ(final_output_filename({.record = record("x3_y.pdf"), .output_filename = "x3_y.pdf"}, in.path(), inputs, seen),
            "x3_y.pdf");
}

// The failure line names the item once: by the reason's path when it has one.
TEST(WriteRun, FailureTextNamesTheFileOnce) {
  struct Row {
    std::string item_name;
    std::string reason;
    std::string expected;
  };
  const Row rows[] = {
      {"甲001 契約書.pdf", "保存先のディスクの空き容量が足りません：/out/甲001 契約書.pdf",
       "保存先のディスクの空き容量が足りません：/out/甲001 契約書.pdf"},
      {"甲001.pdf", "もう一度ファイルを読み込んでから書き出してください：C:\\in\\甲001.pdf",
       "もう一度ファイルを読み込んでから書き出してください：C:\\in\\甲001.pdf"},
      {"甲001.pdf", "書き出した結果が空のファイルになりました", "甲001.pdf：書き出した結果が空のファイルになりました"},
      // Another file whose name ends the same is not this one.
      {"a.pdf", "アクセスが拒否されました：/in/data.pdf", "a.pdf：アクセスが拒否されました：/in/data.pdf"},
      // A cleaned name differs from its source's: both are named.
      {"甲001_x.pdf", "アクセスが拒否されました：/in/甲001:x.pdf", "甲001_x.pdf：アクセスが拒否されました：/in/甲001:x.pdf"},
      {"", "フォルダを作成できません：/out/提出用_02", "フォルダを作成できません：/out/提出用_02"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(failure_text(WriteFailure{.item_name = row.item_name, .reason = row.reason}), row.expected);
  }
}

}  // namespace
}  // namespace kelvra
