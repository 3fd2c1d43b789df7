// Guards around a write: file names that cannot break the command line's
// text output, temporary files removed on a signal and by the next run, a
// source replaced after the scan, and a link inside the output folder.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <sstream>

#include "cli/cli_test_support.hpp"
#include "wording/error_text.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "presentation/formatting.hpp"
#include "application/write_run.hpp"
#include "processors/batch_planner.hpp"
#include "processors/output_writer.hpp"
#include "presentation/report_writer.hpp"
#include "scanner/walker.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;

using testing::pdf_saying;

// A newline at the very end adds no empty last line, since getline stops there, so the size is the
// number of printed lines. Blank lines in the middle do count.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- text output ---------------------------------------------------------------

TEST(TextOutput, EscapedFields) {
  // Each pair is the raw text and what must be printed, both as C++ literals: "a\\nb.pdf" is a, a
  // backslash, n, b. The backslash itself is doubled, so a printed \n for a line break can be told
  // from a name that really holds a backslash and an n.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain 甲001.pdf", "plain 甲001.pdf"}, {"a\nb.pdf", "a\\nb.pdf"},     {"x|y.pdf", "x\\|y.pdf"},
      {"e\x1b[31m.pdf", "e\\x1b[31m.pdf"},   {"back\\slash", "back\\\\slash"}, {"r\u202eev.pdf", "r\\u202eev.pdf"},
      {"c1\u0085.pdf", "c1\\u0085.pdf"},     {"tab\t.pdf", "tab\\t.pdf"},
  };
  for (const auto& [raw, escaped] : cases) EXPECT_EQ(escape_text_field(raw), escaped) << raw;
}

// An error line is no column: a Windows path keeps its single backslashes,
// control characters are still escaped.
TEST(TextOutput, EscapedMessages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Users\\甲001.pdf", "C:\\Users\\甲001.pdf"}, {"x|y.pdf", "x|y.pdf"}, {"a\nb.pdf", "a\\nb.pdf"},
      {"e\x1b[31m.pdf", "e\\x1b[31m.pdf"}, {"r\u202eev.pdf", "r\\u202eev.pdf"},
  };
  for (const auto& [raw, escaped] : cases) EXPECT_EQ(escape_message(raw), escaped) << raw;
}

// Names that would break the listing go through a real scan, and the output is then split the way
// a reading script would: by line, then by " | ".
TEST(TextOutput, EveryRecordStaysOneLineOfItsOwnColumns) {
  testing::TempDir in;
#ifdef _WIN32
  // Windows file names hold no control character and no '|': what is left
  // that could break or turn a line around.
  // Both lie outside JIS X 0213, which adds the notes column.
  const std::vector<std::string> names = {"r\u202eev.pdf", "c1\u0085.pdf"};
  const std::size_t expected_columns = 6;
#else
  // One name for each way to spoil a record: a line break would add a line, " | " would add a
  // column, and ESC would colour the terminal. Escaped, the second reads "x \| y.pdf"; the
  // backslash stands between the space and the bar, so a search for " | " no longer finds it.
  const std::vector<std::string> names = {"a\nb.pdf", "x | y.pdf", "e\x1b[31mred.pdf"};
  const std::size_t expected_columns = 5;
#endif
  for (const auto& name : names) testing::write_file(in / name, pdf_saying("x"));
  const auto r = testing::run_cli_here({"scan", path_to_utf8(in.path())});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  // Has to be an ASSERT, because the loop below indexes lines by record number. An unescaped
  // "a\nb.pdf" would give five lines here instead of four.
  ASSERT_EQ(lines.size(), names.size() + 1) << r.out;  // one per record, then the summary
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // Stops at the number of names, so the summary line, which has no columns to check, is left out.
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Counting starts at 1 because n separators part n + 1 columns. The search goes on 3 bytes
    // further, past the separator just found.
    std::size_t columns = 1;
    for (std::size_t at = lines[i].find(" | "); at != std::string::npos; at = lines[i].find(" | ", at + 3)) ++columns;
    EXPECT_EQ(columns, expected_columns) << lines[i];
  }
}

// ---- temporary files -----------------------------------------------------------

// Killed while two temporary files of one item exist: both are removed.
TEST(TemporaryFiles, RemovedWhenTheRunIsStoppedBySignal) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork() and SIGTERM/SIGINT raised in a child (POSIX only)";
#else
  for (const int signal_number : {SIGTERM, SIGINT}) {
    testing::TempDir out;
    // The folder is made before the fork, so parent and child know it by the same path and the
    // parent can look into it once the child is dead.
    const pid_t child = ::fork();
    if (child == 0) {
      // Called in the child, so the test process keeps its own signal handling, and before the
      // first temporary file exists, so that both are covered.
      platform::remove_temporaries_on_signals();
      // Stays in scope while write_replacing runs below, which is what makes two temporary files
      // exist at once. The signal ends the child without unwinding, so no destructor can do the
      // removal for the handler.
      platform::PendingFile stamped(out / "甲001.pdf", STAMP_TMP_SUFFIX);
      testing::write_file(stamped.temp_path(), "stamped");
      platform::write_replacing(out / "甲001.pdf", [&](const fs::path& temp) {
        testing::write_file(temp, "half");
        // Raised inside the callback: the second file is half written and has not yet taken its
        // final name. Should the signal not end the child, it reaches _exit(0) and the status
        // check in the parent fails.
        std::raise(signal_number);
      });
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must die of the signal itself and not exit with a code, so whatever cleans up
    // still has to let the signal take effect. A calling shell then sees an interrupted run.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    // An empty folder means neither temporary file is left and no half-written 甲001.pdf took the
    // final name.
    EXPECT_TRUE(testing::folder_names(out.path()).empty());
  }
#endif
}

TEST(TemporaryFiles, ARunRemovesStaleTemporaryFilesOfItsOwnPatternOnly) {
  if (!testing::can_make_symlinks()) GTEST_SKIP() << "symbolic links cannot be made here (Wine; Windows without the privilege)";
  testing::TempDir in, out, elsewhere;
  testing::write_file(in / "甲001.pdf", pdf_saying("one"));
  // The pattern is a leading dot, kelvra_, twelve lower-case hex digits and one of these endings.
  const std::vector<std::string> stale = {".kelvra_0123456789ab.tmp", ".kelvra_0123456789ab.stamp_tmp",
                                          ".kelvra_ffffffffffff.merge_tmp"};
  // Near misses that must survive: no leading dot, too few digits, upper-case hex digits, and
  // something after the ending.
  const std::vector<std::string> kept = {"kelvra_notes.tmp", ".kelvra_short.tmp", ".kelvra_0123456789AB.tmp",
                                         ".kelvra_0123456789ab.tmp.bak"};
  for (const auto& name : stale) testing::write_file(out / name, "left over");
  for (const auto& name : kept) testing::write_file(out / name, "the user's");
  testing::write_file(elsewhere / "target", "linked");
  // The link's name fits the pattern in full, so what spares it is that it is a link. Its target
  // is checked too, in case the removal followed it.
  fs::create_symlink(elsewhere / "target", out / ".kelvra_aaaaaaaaaaaa.tmp");
  const auto r = testing::run_cli_here({"prepare", path_to_utf8(in.path()), path_to_utf8(out.path()), "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(out / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(out / name)) << name;
  EXPECT_TRUE(fs::is_symlink(out / ".kelvra_aaaaaaaaaaaa.tmp"));
  EXPECT_EQ(testing::read_file(elsewhere / "target"), "linked");
  // The three stale files; the link is neither removed nor counted.
  EXPECT_NE(r.out.find("一時ファイルを 3 件削除しました"), std::string::npos) << r.out;
}

// ---- the source is still what was scanned ---------------------------------------

enum class Change { REPLACED_BY_LINK, GREW, REWRITTEN_SAME_SIZE };

// Each change is made between the scan and the copy, and copy_to_output must throw instead of
// writing bytes nobody scanned.
TEST(SourceRecheck, AChangedSourceStopsItsItemAskingForARescan) {
  for (const Change change : {Change::REPLACED_BY_LINK, Change::GREW, Change::REWRITTEN_SAME_SIZE}) {
    // Without symbolic links (Wine) the two other changes are still checked.
    if (change == Change::REPLACED_BY_LINK && !testing::can_make_symlinks()) continue;
    testing::TempDir in, out, elsewhere;
    const fs::path source = in / "甲001.pdf";
    testing::write_file(source, pdf_saying("scanned"));
    // The record holds the state at scan time, so it has to be taken before the switch changes the
    // file.
    const FileRecord record = scan_file(source, testing::shipped_config());
    const PlannedCopy item{.record = record, .output_filename = "甲001.pdf"};
    switch (change) {
      case Change::REPLACED_BY_LINK:
        // The link's target gets the same bytes as the scanned file, so comparing contents could
        // not reveal the swap. The copy has to be made before the source is removed.
        testing::write_file(elsewhere / "other.pdf", testing::read_file(source));
        fs::remove(source);
        fs::create_symlink(elsewhere / "other.pdf", source);
        break;
      case Change::GREW:
        testing::write_file(source, pdf_saying("scanned") + "\n");
        // One byte more than was scanned, which a comparison of sizes notices.
        break;
      case Change::REWRITTEN_SAME_SIZE:
        testing::write_file(source, pdf_saying("SCANNED"));
        // The new text has as many letters as the old, so the time is what gives it away. It is
        // set explicitly, as a rewrite right after the scan could fall into the same clock tick
        // and leave the time equal.
        fs::last_write_time(source, *record.modified_time + std::chrono::seconds(5));
        break;
    }
    try {
      copy_to_output({item}, out.path(), std::nullopt);
      ADD_FAILURE() << "written although the source changed: " << static_cast<int>(change);
    } catch (const Error& e) {
      const std::string reason = wording::describe_error(e);
      EXPECT_NE(reason.find("もう一度ファイルを読み込んでから"), std::string::npos) << reason;
      // The message names the source, the file to be read again, and not the copy.
      EXPECT_NE(reason.find(path_to_utf8(source)), std::string::npos) << reason;
    }
    EXPECT_TRUE(testing::folder_names(out.path()).empty());
  }
}

// The counterpart of the test above: a recheck that refused everything would pass that one and
// fail here.
TEST(SourceRecheck, AnUnchangedSourceIsWritten) {
  testing::TempDir in, out;
  testing::write_file(in / "甲001.pdf", pdf_saying("scanned"));
  const FileRecord record = scan_file(in / "甲001.pdf", testing::shipped_config());
  // Without a recorded time this test would pass without comparing any, and the same-size case
  // above dereferences the value.
  ASSERT_TRUE(record.modified_time.has_value());
  copy_to_output({PlannedCopy{.record = record, .output_filename = "甲001.pdf"}}, out.path(), std::nullopt);
  EXPECT_EQ(testing::read_file(out / "甲001.pdf"), testing::read_file(in / "甲001.pdf"));
}

// ---- links in the output folder -------------------------------------------------

TEST(OutputLinks, ABatchFolderThatIsALinkIsRefused) {
  if (!testing::can_make_symlinks()) GTEST_SKIP() << "symbolic links cannot be made here (Wine; Windows without the privilege)";
  testing::TempDir in, out, elsewhere;
  std::vector<FileRecord> records;
  for (int i = 1; i <= 2; ++i) {
    const std::string name = "甲00" + std::to_string(i) + ".pdf";
    testing::write_file(in / name, pdf_saying(name));
    records.push_back(scan_file(in / name, testing::shipped_config()));
  }
  // One file per batch.
  Config config = testing::shipped_config();
  // One byte more than the first file, in MB of 1048576 bytes. If both files had 1000 bytes, the
  // limit would be 1001: one fits, two together do not, so the second file opens a second batch.
  config.upload = UploadConfig{.max_total_mb = static_cast<double>(records[0].size_bytes + 1) / 1048576.0,
                               .safety_margin_ratio = 1.0};
  // The link stands where the second batch folder belongs, so the first batch can be written
  // before the run meets it.
  fs::create_directory_symlink(elsewhere.path(), out / "提出用_02");
  DefaultDecisions defaults(config);
  const WriteRunOutcome run = run_write(
      {.input_dir = in.path(), .scanned_dir = in.path(), .output_dir = out.path(), .scanned = records, .to_write = records},
      config, defaults);
  // run_write returns the failure in its outcome instead of throwing it. An ASSERT, since the
  // lines below dereference it.
  ASSERT_TRUE(run.failure.has_value()) << "wrote through the link";
  EXPECT_TRUE(run.failure->batch_folder);
  const std::string& reason = run.failure->reason;
  // rfind from position 0 can match nowhere but at the start, so this checks that the reason
  // begins with the sentence.
  EXPECT_EQ(reason.rfind("リンク（ショートカット）を経由する読み書きはしません：", 0), 0u) << reason;
  EXPECT_NE(reason.find("提出用_02"), std::string::npos) << reason;
  // The first batch stays in place although the second was refused.
  EXPECT_TRUE(fs::exists(out / "提出用_01/甲001.pdf"));
  EXPECT_TRUE(testing::folder_names(elsewhere.path()).empty());
}

// ---- the write run's questions ---------------------------------------------------

// Answers scripted per case; the questions asked are noted in order.
class ScriptedDecisions : public DefaultDecisions {
 public:
  using DefaultDecisions::DefaultDecisions;
  bool overwrite = true;
  bool start = true;
  std::size_t abort_at = 0;  // the review that aborts, counting from 1; 0 for none
  std::vector<std::string> asked;

  // Notes the number of conflicts and not their names, so one existing file reads "overwrite 1".
  bool accept_overwrite(const std::vector<std::string>& conflicts) override {
    asked.push_back("overwrite " + std::to_string(conflicts.size()));
    return overwrite;
  }
  bool start_writing(const PlanAndBatches&) override {
    asked.push_back("start");
    return start;
  }
  // The question is noted before the abort is decided, so the aborting review appears in the list
  // as well. An empty result is what aborts; taken counts from 1, so an abort_at of 0 never
  // matches. Otherwise the default decision stands.
  std::optional<PlannedCopy> review(const ReviewItem& item, std::size_t taken, std::size_t total) override {
    asked.push_back("review " + std::to_string(taken) + "/" + std::to_string(total));
    if (taken == abort_at) return std::nullopt;
    return DefaultDecisions::review(item, taken, total);
  }
};

// The first three values after the name are the scripted answers, the last three what the run must
// have done with them.
struct RunCase {
  std::string name;
  bool overwrite;
  bool start;
  std::size_t abort_at;
  std::vector<std::string> asked;
  std::size_t written;
  bool report;
};

// A "no" ends the run with nothing written, not even a report; an abort in
// the review keeps what was written and reports it.
TEST(WriteRun, EachAnswerEndsTheRunWhereItShould) {
  // In the last case review 1/2 lets 甲001.pdf be written and review 2/2 returns nothing: one file
  // written, the earlier 甲002.pdf untouched, a report made. In the two before it the list of
  // questions ends at the "no", so nothing further may be asked.
  const std::vector<RunCase> cases = {
      {"every default", true, true, 0, {"overwrite 1", "start", "review 1/2", "review 2/2"}, 2, true},
      {"overwrite declined", false, true, 0, {"overwrite 1"}, 0, false},
      {"stopped before writing", true, false, 0, {"overwrite 1", "start"}, 0, false},
      {"aborted at the second review", true, true, 2, {"overwrite 1", "start", "review 1/2", "review 2/2"}, 1, true},
  };
  for (const auto& c : cases) {
    testing::TempDir in, out;
    std::vector<FileRecord> records;
    for (const std::string name : {"甲001.pdf", "甲002.pdf"}) {
      testing::write_file(in / name, pdf_saying(name));
      records.push_back(scan_file(in / name, testing::shipped_config()));
    }
    // One of the two outputs already exists, which is why the overwrite question is asked, and
    // with a count of 1. Its text also shows later whether it was replaced.
    testing::write_file(out / "甲002.pdf", "an earlier copy");
    ScriptedDecisions answers(testing::shipped_config());
    answers.overwrite = c.overwrite;
    answers.start = c.start;
    answers.abort_at = c.abort_at;
    const WriteRunOutcome run = run_write(
        {.input_dir = in.path(), .scanned_dir = in.path(), .output_dir = out.path(), .scanned = records, .to_write = records},
        testing::shipped_config(), answers);
    EXPECT_EQ(answers.asked, c.asked) << c.name;
    EXPECT_EQ(run.written.size(), c.written) << c.name;
    // Declining the overwrite or the start does not count as aborting.
    EXPECT_EQ(run.aborted, c.abort_at != 0) << c.name;
    EXPECT_FALSE(run.failure.has_value()) << c.name;
    // Only a run that started and then stopped has a stop to tell of.
    ASSERT_EQ(run.stop.has_value(), c.abort_at != 0) << c.name;
    if (run.stop) {
      EXPECT_EQ(run.stop->cause, StopCause::REVIEW_ABORTED);
      EXPECT_EQ(run.stop->at, "甲002.pdf");
      // The item whose review was aborted is itself listed as not written, while the total still
      // counts both items.
      EXPECT_EQ(run.stop->not_written, std::vector<std::string>{"甲002.pdf"});
      EXPECT_EQ(run.stop->total, 2u);
    }
    EXPECT_EQ(fs::exists(out / REPORT_FILENAME), c.report) << c.name;
    EXPECT_EQ(fs::exists(out / "甲001.pdf"), c.written >= 1) << c.name;
    // Both sides are truth values: the earlier text must still be there exactly when fewer than
    // two files were written, as 甲002.pdf is the second.
    EXPECT_EQ(testing::read_file(out / "甲002.pdf") == "an earlier copy", c.written < 2) << c.name;
  }
}

// A source gone or rewritten after the scan is passed over by default, before
// its review, and named: the run goes on with the others.
TEST(WriteRun, ASourceChangedSinceTheScanIsPassedOverBeforeItsReview) {
  testing::TempDir in, out;
  std::vector<FileRecord> records;
  for (const std::string name : {"甲001.pdf", "甲002.pdf", "甲003.pdf"}) {
    testing::write_file(in / name, pdf_saying(name));
    records.push_back(scan_file(in / name, testing::shipped_config()));
  }
  fs::remove(in / "甲001.pdf");
  // The new text is longer, so the change shows in the size and does not depend on the clock.
  testing::write_file(in / "甲003.pdf", pdf_saying("something else, and longer"));
  ScriptedDecisions answers(testing::shipped_config());
  const WriteRunOutcome run = run_write(
      {.input_dir = in.path(), .scanned_dir = in.path(), .output_dir = out.path(), .scanned = records, .to_write = records},
      testing::shipped_config(), answers);
  // The output folder is empty, so no overwrite question comes up. The one review reads 2/3
  // because items passed over keep their place in the count.
  EXPECT_EQ(answers.asked, (std::vector<std::string>{"start", "review 2/3"}));
  EXPECT_EQ(run.skipped, (std::vector<std::string>{"甲001.pdf", "甲003.pdf"}));
  EXPECT_EQ(run.written.names(), std::vector<std::string>{"甲002.pdf"});
  // Passing over a source is not a stop: stop stays empty and the run counts as having gone
  // through.
  EXPECT_FALSE(run.stop.has_value());
  EXPECT_FALSE(fs::exists(out / "甲001.pdf"));
  EXPECT_FALSE(fs::exists(out / "甲003.pdf"));
  const std::string report = testing::read_file(out / REPORT_FILENAME);
  // The report ends its lines with CRLF, so the expected text has to spell it out. Matching the
  // heading together with the first entry shows that the entry stands directly below it.
  EXPECT_NE(report.find("【書き出さなかったファイル】\r\n・甲001.pdf：読み込んだ後に削除・移動または変更されたため"), std::string::npos)
      << report;
  EXPECT_NE(report.find("・甲003.pdf：読み込んだ後に"), std::string::npos) << report;
}

}  // namespace
}  // namespace kelvra
