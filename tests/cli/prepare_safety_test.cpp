// What the tool promises about files: scanning and writing never change an
// input file (unless the user let the output replace it, and then only whole),
// and a write that fails leaves no partial or temporary file behind while the
// report lists what was written.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "cli/cli_test_support.hpp"
#include "cli_app.hpp"
#include "detectors/format_detector.hpp"
#include "detectors/metadata_detector.hpp"
#include "detectors/pdf_detector.hpp"
#include "pdf_fixtures.hpp"
#include "wording/error_text.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/os/safe_write.hpp"
#include "image_fixtures.hpp"
#include "media_fixtures.hpp"
#include "processors/output_writer.hpp"
#include "presentation/report_writer.hpp"
#include "scanner/walker.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::FileSnapshot;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// With `with_info` the PDF carries an author and a title, which gives the metadata step something
// to remove.
std::string small_pdf(const std::string& text, bool with_info) {
  testing::PdfSpec spec{.pages = {testing::PdfPageSpec{.content = testing::pdf_text(100, 700, 12, text)}}};
  if (with_info) spec.info = {{"Author", "Yamada Taro"}, {"Title", "draft"}};
  return testing::pdf_bytes(spec);
}

// A name the sanitiser renames; Windows file names cannot hold any of the
// forbidden characters, so there the memo keeps a plain name.
#ifdef _WIN32
const char* const MEMO_NAME = "甲006_メモ.pdf";
#else
// On POSIX the written copy therefore gets another name than its input, so writing into the input
// folder does not replace this file.
const char* const MEMO_NAME = "甲006_メモ*.pdf";
#endif

// One file of every kind that a processing step changes, and one that none
// may touch.
std::map<std::string, std::string> evidence_folder() {
  // One generated picture serves both the JPEG and the PNG entry; each fixture adds metadata of
  // its own kind.
  const auto photo = testing::photo_like(64, 48);
  return {
      {"甲001_契約書.pdf", small_pdf("TEL 03-1234-5678", true)},
      {"甲002-1_領収書.pdf", small_pdf("receipt 1", true)},
      {"甲002-2_領収書.pdf", small_pdf("receipt 2", false)},
      {"甲003_現場写真.jpg", testing::jpeg_with_gps(photo)},
      {"甲004_図面.png", testing::png_with_metadata(photo)},
      {"甲005_録音.mp3", testing::mp3_with_tags()},
      {MEMO_NAME, small_pdf("memo", true)},
      {"readme.txt", "not evidence\n"},
  };
}

// Writes each file and takes its snapshot straight away, before the tool has run. The result is
// keyed by file name, so tests can walk it later and compare every input with its earlier state.
std::map<std::string, FileSnapshot> write_folder(const fs::path& dir, const std::map<std::string, std::string>& files) {
  std::map<std::string, FileSnapshot> before;
  for (const auto& [name, bytes] : files) {
    testing::write_file(dir / platform::utf8_to_path(name), bytes);
    before[name] = testing::snapshot(dir / platform::utf8_to_path(name));
  }
  return before;
}

using testing::CliRun;
using testing::expect_complete;
using testing::expect_no_temporary_files;
using testing::written_names;

using testing::run_cli_here;

// ---- inputs never change -------------------------------------------------------

TEST(InputsNeverChange, ScanAndPrepareIntoAnotherFolder) {
  // Input and output are separate folders here, so every input must keep its snapshot through both
  // a scan and a full prepare run.
  testing::TempDir in, out;
  const auto before = write_folder(in.path(), evidence_folder());

  // The scan is judged by an empty error stream: one warning about these fixtures would fail the
  // test.
  EXPECT_EQ(run_cli_here({"scan", platform::path_to_utf8(in.path())}).err, "");
  const CliRun r = run_cli_here({"prepare", platform::path_to_utf8(in.path()), platform::path_to_utf8(out.path()), "--yes"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  for (const auto& [name, snapshot] : before) EXPECT_TRUE(testing::snapshot(in / name) == snapshot) << name;
  // The snapshots cover only the files known beforehand; the count also catches a file added to
  // the input folder.
  EXPECT_EQ(testing::folder_names(in.path()).size(), before.size());

  // Of the eight inputs, readme.txt is not evidence, which leaves seven; the two 甲002 receipts
  // become one file, which makes six.
  const auto written = written_names(r.out);
  // Every eligible file, the two branch files as one merged file.
  EXPECT_EQ(written.size(), 6u) << r.out;
  std::set<std::string> expected(written.begin(), written.end());
  // The report is not among the names on the progress lines, so it is added by hand. Comparing
  // whole sets then fails on a missing file as well as on an extra one, such as a leftover
  // temporary file.
  expected.insert(REPORT_FILENAME);
  const auto present = testing::folder_names(out.path());
  EXPECT_EQ(std::set<std::string>(present.begin(), present.end()), expected);
  for (const auto& name : present) expect_complete(out / name);
  // Processing took place: the metadata of the copies is gone.
  for (const auto& name : written) {
    // A copy for which the detector returns nothing is passed over, and the condition below leaves
    // out images, so the check falls on the PDF and MP3 copies.
    const auto finding = detect_metadata(out / name);
    if (finding && lower_extension(out / name) != ".png" && lower_extension(out / name) != ".jpg") {
      EXPECT_FALSE(finding->has_metadata) << name;
    }
  }
}

// Uses one folder as input and output, first without and then with the permission option. Inputs
// whose name was written must be complete files afterwards, and all others must still match their
// snapshot.
TEST(InputsNeverChange, OutputIntoTheInputFolderReplacesOnlyTheWrittenNamesAndThoseWhole) {
  testing::TempDir in;
  const auto before = write_folder(in.path(), evidence_folder());
  const std::string folder = platform::path_to_utf8(in.path());

  EXPECT_EQ(run_cli_here({"prepare", folder, folder, "--yes"}).status, 2);  // refused without the explicit permission
  // Status 2 alone would not show that the refusal came before the first write, so the inputs are
  // compared as well.
  for (const auto& [name, snapshot] : before) EXPECT_TRUE(testing::snapshot(in / name) == snapshot) << name;

  const CliRun r = run_cli_here({"prepare", folder, folder, "--yes", "--allow-same-folder"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const auto written = written_names(r.out);
  ASSERT_FALSE(written.empty());
  const std::set<std::string> replaced(written.begin(), written.end());
  for (const auto& [name, snapshot] : before) {
    if (replaced.count(name)) {
      expect_complete(in / name);  // replaced by the finished copy
    } else {
      // readme.txt ends up here, as does any evidence file whose output was given a different
      // name.
      EXPECT_TRUE(testing::snapshot(in / name) == snapshot) << name;
    }
  }
  // The files named like an input replaced it; at least the plain evidence
  // number names are such files.
  EXPECT_TRUE(replaced.count("甲001_契約書.pdf"));
  expect_no_temporary_files(in.path());
  // The loop above went over the inputs; this one goes over the outputs, so files written under a
  // name that no input had are opened too.
  for (const auto& name : written) expect_complete(in / name);
}

// Without --yes the run ends with status 1, distinct from the 2 that a refusal or a write error
// gives in this file.
TEST(InputsNeverChange, PrepareWithoutYesWritesNothing) {
  testing::TempDir in, out;
  const auto before = write_folder(in.path(), evidence_folder());
  EXPECT_EQ(run_cli_here({"prepare", platform::path_to_utf8(in.path()), platform::path_to_utf8(out.path())}).status, 1);
  EXPECT_TRUE(testing::folder_names(out.path()).empty());
  for (const auto& [name, snapshot] : before) EXPECT_TRUE(testing::snapshot(in / name) == snapshot) << name;
}

// ---- faults while writing ------------------------------------------------------

TEST(WriteFaults, AFullDiskStopsTheRunWithAMessageAndLeavesOnlyWholeFiles) {
  // The child's logs get a folder of their own, because the output folder's whole listing is
  // checked below.
  testing::TempDir in, out, logs;
  const auto big = testing::png_with_metadata(testing::photo_like(400, 400));
  // Guards the fixture: the picture must exceed 204,800 bytes, well over the 131,072 allowed per
  // file. If it shrank, the limit might not be reached and the test would no longer exercise the
  // fault.
  ASSERT_GT(big.size(), std::size_t{200} << 10);
  const auto before = write_folder(in.path(), {{"甲001.pdf", small_pdf("one", true)},
                                               {"甲002.pdf", small_pdf("two", false)},
                                               {"甲003_大きな図面.png", big}});
  // 128 << 10 is 131,072 bytes. The limit applies to each file, so the small PDFs can be written
  // in full while the large PNG cannot.
  const CliRun r = testing::run_cli_with_file_size_limit(
      {"prepare", platform::path_to_utf8(in.path()), platform::path_to_utf8(out.path()), "--yes"}, 128 << 10,
      logs.path());
  // A limit that could not be set says nothing about the tool, so the test is skipped, not failed.
  if (r.status == testing::CHILD_SETUP_FAILED) GTEST_SKIP() << "needs fork() and a file size limit (POSIX only)";
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  // The reason names the file (its path): the line names it once.
  EXPECT_TRUE(contains(r.err, "エラー: 保存先に書き込めるファイルの大きさの上限を超えました：" +
                                  platform::path_to_utf8(out / "甲003_大きな図面.png") + "\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "書き出し済みのファイルはレポートに記載しています")) << r.err;

  // The failed write must clean up after itself: neither a temporary file nor, in the loop below,
  // the PNG under its final name may be left.
  expect_no_temporary_files(out.path());
  const std::string report = testing::read_file(out / REPORT_FILENAME);
  for (const auto& name : testing::folder_names(out.path())) {
    EXPECT_NE(name, "甲003_大きな図面.png");
    expect_complete(out / name);
    // The report is in the folder too but is not expected to list itself.
    if (name != REPORT_FILENAME) {
      EXPECT_TRUE(contains(report, name)) << name << " is not in the report";
    }
  }
  // The PNG is exempt because its progress line may have been printed before its write failed. Any
  // other name reported as written must exist.
  for (const auto& name : written_names(r.out)) {
    if (name != "甲003_大きな図面.png") {
      EXPECT_TRUE(fs::exists(out / name)) << name;
    }
  }
  for (const auto& [name, snapshot] : before) EXPECT_TRUE(testing::snapshot(in / name) == snapshot) << name;
}

// What goes wrong between scanning the file and copying it. The first two faults hit the reading
// side, the last one the writing side.
enum class Fault { SOURCE_REMOVED, SOURCE_BECAME_A_FOLDER, OUTPUT_FOLDER_REMOVED };

// One combination of input file, processing steps and fault. `name` becomes part of the test's
// name, and `file` also serves as the output name.
struct FaultCase {
  std::string name;
  std::string file;
  std::string bytes;
  bool strip;
  bool stamp;
  Fault fault;
  std::string reason;  // the start of describe_write_error's text
};
class WriteFault : public ::testing::TestWithParam<FaultCase> {};

// Calls the scanner and copy_to_output directly, without the command line, so that the fault can
// be placed exactly between the two. It then checks the exception's text and that neither folder
// holds anything unexpected.
TEST_P(WriteFault, ThrowsAReadableReasonAndLeavesNothing) {
  const FaultCase& c = GetParam();
  testing::TempDir in, out_parent;
  const fs::path source = in / c.file;
  testing::write_file(source, c.bytes);
  // The scan has to come before the fault: the record must describe an intact file, as it would if
  // the file vanished during a real run.
  const FileRecord record = scan_file(source, testing::shipped_config());
  ASSERT_NE(record.classification, Classification::D_UNSUPPORTED) << testing::notes_of(record).front();
  PlannedCopy item{.record = record, .output_filename = c.file, .strip_metadata = c.strip};
  // The label is set only for stamping cases; the others leave it at its default, so the plain
  // copy and strip paths are exercised on their own.
  if (c.stamp) item.stamp_label = "甲001";
  const fs::path out = out_parent / "out";
  fs::create_directory(out);

  // From here on the planned item no longer matches the disk, which is the state copy_to_output
  // has to cope with.
  switch (c.fault) {
    case Fault::SOURCE_REMOVED:
      fs::remove(source);
      break;
    case Fault::SOURCE_BECAME_A_FOLDER:
      fs::remove(source);
      fs::create_directory(source);
      break;
    case Fault::OUTPUT_FOLDER_REMOVED:
      fs::remove(out);
      break;
  }
  try {
    // If nothing is thrown, FAIL returns from the test at once, so the folder checks further down
    // run only after an exception.
    copy_to_output({item}, out, testing::shipped_config().evidence_stamp);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    const std::string reason = wording::describe_error(e);
    EXPECT_TRUE(reason.starts_with(c.reason)) << reason << "\n" << e.what();
    // Every case uses a file name beginning with 甲001, so this one check fits all of them, whether
    // the reason names the source or the output.
    EXPECT_TRUE(contains(reason, "甲001")) << "names no file: " << reason;
  }
  // The folder is absent in the OUTPUT_FOLDER_REMOVED case, and listing it is then skipped.
  if (fs::exists(out)) {
    EXPECT_TRUE(testing::folder_names(out).empty());
  }
  // The parent holds just `out`, so one entry is expected, or none after its removal: a failed
  // copy must not create the folder again or put a file beside it.
  EXPECT_EQ(testing::folder_names(out_parent.path()).size(), c.fault == Fault::OUTPUT_FOLDER_REMOVED ? 0u : 1u);
  // One entry is left in the input folder, either the untouched file or the folder that took its
  // place; none is left if the source was removed.
  EXPECT_EQ(testing::folder_names(in.path()).size(), c.fault == Fault::SOURCE_REMOVED ? 0u : 1u);
}

// Only the start of the message, compared with starts_with, so the file named after it does not
// have to be spelled out in each case.
const std::string NOT_FOUND = "ファイルまたはフォルダが見つかりません";

// Crosses six kinds of processing with the three faults, which gives 18 cases. A new kind added to
// the table gets all three faults without further changes.
std::vector<FaultCase> fault_cases() {
  const auto photo = testing::photo_like(32, 24);
  struct Kind {
    std::string name, file, bytes;
    bool strip, stamp;
  };
  // The flags at the end are strip and stamp. Together the rows cover a plain copy, stripping
  // alone, and stripping with stamping, over PDF, JPEG, PNG and MP3.
  const std::vector<Kind> kinds = {
      {"Copy", "甲001.pdf", small_pdf("x", false), false, false},
      {"StripPdf", "甲001.pdf", small_pdf("x", true), true, false},
      {"StampPdf", "甲001.pdf", small_pdf("x", true), true, true},
      {"StripJpeg", "甲001.jpg", testing::jpeg_with_gps(photo), true, false},
      {"StampPng", "甲001.png", testing::png_with_metadata(photo), true, true},
      {"StripMp3", "甲001.mp3", testing::mp3_with_tags(), true, false},
  };
  std::vector<FaultCase> cases;
  for (const auto& k : kinds) {
    cases.push_back({k.name + "SourceRemoved", k.file, k.bytes, k.strip, k.stamp, Fault::SOURCE_REMOVED, NOT_FOUND});
    cases.push_back({k.name + "SourceBecameAFolder", k.file, k.bytes, k.strip, k.stamp, Fault::SOURCE_BECAME_A_FOLDER, ""});
    cases.push_back(
        {k.name + "OutputFolderRemoved", k.file, k.bytes, k.strip, k.stamp, Fault::OUTPUT_FOLDER_REMOVED, NOT_FOUND});
  }
  return cases;
}

// GoogleTest needs unique names made of letters, digits and underscores. Kind plus fault gives
// that, for example Items/WriteFault.ThrowsAReadableReasonAndLeavesNothing/CopySourceRemoved.
INSTANTIATE_TEST_SUITE_P(Items, WriteFault, ::testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return info.param.name; });

// The moment that matters most: the folder goes, or reading fails, after part
// of the file is written.
TEST(WriteFaults, OutputFolderRemovedHalfWayThroughAFile) {
  testing::TempDir parent;
  const fs::path out = parent / "out";
  fs::create_directory(out);
  // The callback writes half a file to the temporary path and then deletes the folder around it,
  // so the content has nowhere to go once the callback returns. The error must reach the caller as
  // a filesystem_error.
  EXPECT_THROW(platform::write_replacing(out / "甲001.pdf",
                                         [&](const fs::path& temp) {
                                           testing::write_file(temp, "%PDF-1.7\nhalf");
                                           fs::remove_all(out);
                                         }),
               fs::filesystem_error);
  // An empty parent shows that the output folder was not recreated and that no temporary file was
  // placed next to it.
  EXPECT_TRUE(testing::folder_names(parent.path()).empty());
}

// Here the target already exists and the callback itself throws after writing half of its data.
// The earlier file must survive, which works only if the new bytes stay apart from it until they
// are complete.
TEST(WriteFaults, AReadErrorHalfWayLeavesTheOldFileAndNoTemporaryFile) {
  testing::TempDir out;
  testing::write_file(out / "甲001.pdf", "the earlier, complete file");
  const auto earlier = testing::snapshot(out / "甲001.pdf");
  EXPECT_THROW(platform::write_replacing(out / "甲001.pdf",
                                         [&](const fs::path& temp) {
                                           testing::write_file(temp, "%PDF-1.7\nhalf");
                                           throw fs::filesystem_error("読めません", out / "source.pdf",
                                                                      std::make_error_code(std::errc::io_error));
                                         }),
               fs::filesystem_error);
  EXPECT_TRUE(testing::snapshot(out / "甲001.pdf") == earlier);
  // Comparing the complete listing catches a leftover temporary file whatever its name is.
  EXPECT_EQ(testing::folder_names(out.path()), std::vector<std::string>{"甲001.pdf"});
}

TEST(WriteFaults, DescribedReasons) {
  // A bare relative name keeps the expected sentences free of a folder that changes from run to
  // run.
  const fs::path p = platform::utf8_to_path("甲001.pdf");
  EXPECT_EQ(wording::describe_error(fs::filesystem_error("x", p, std::make_error_code(std::errc::no_space_on_device))),
            "保存先のディスクの空き容量が足りません：甲001.pdf");
  // A library's English is never searched for a reason: the adapters hand
  // on error numbers.
  EXPECT_EQ(wording::describe_error(std::runtime_error("error writing to out.pdf: No space left on device")),
            "処理中にエラーが起きました（error writing to out.pdf: No space left on device）");
  // A message already in Japanese comes back unchanged, whereas the English one above is wrapped
  // in a Japanese sentence.
  EXPECT_EQ(wording::describe_error(std::runtime_error("何か別の理由")), "何か別の理由");
}

// Every reason is Japanese and names the file it concerns, also for errors
// that have no sentence of their own.
TEST(WriteFaults, DescribedReasonsAreNeverTheSystemsEnglish) {
  testing::TempDir dir;
  // A plain file with the folder's name makes create_directories fail for real, so the first
  // reason comes from an error the system raised, not from one built by hand.
  testing::write_file(dir / "提出用_01", "a file where a folder should be");
  std::vector<std::string> reasons;
  try {
    fs::create_directories(dir / "提出用_01/sub");
  } catch (const std::exception& e) {
    reasons.push_back(wording::describe_error(e));
    EXPECT_TRUE(contains(reasons.back(), "提出用_01")) << reasons.back();
  }
  reasons.push_back(wording::describe_error(fs::filesystem_error("x", dir / "a.pdf", std::make_error_code(std::errc::no_link))));
  reasons.push_back(wording::describe_error(std::bad_alloc()));
  reasons.push_back(wording::describe_error(std::runtime_error("unexpected thing")));
  // If create_directories did not throw, only three reasons would be collected; the count catches
  // that.
  ASSERT_EQ(reasons.size(), 4u);
  for (const auto& reason : reasons) {
    EXPECT_FALSE(contains(reason, "filesystem error")) << reason;
    // Tests only the start, since the original English may still appear in brackets inside a
    // Japanese sentence, as in the test before this one.
    EXPECT_FALSE(reason.starts_with("unexpected")) << reason;
    // In UTF-8 every byte of a Japanese character is 0x80 or above, so one such byte shows that
    // the text is not plain ASCII. The cast is needed where char is signed: those bytes would be
    // negative and never counted.
    EXPECT_GT(std::count_if(reason.begin(), reason.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0)
        << reason;
  }
}

}  // namespace
}  // namespace kelvra
