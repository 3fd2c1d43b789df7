#include "scanner/walker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "image_fixtures.hpp"
#include "media_fixtures.hpp"
#include "pdf_fixtures.hpp"
#include "platform/os/filesystem.hpp"
#include "scanner/internal/walker.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_of(const ScanResult& r) {
  std::vector<std::string> names;
  for (const auto& rec : r.records) names.push_back(rec.path.filename().string());
  return names;
}

const FileRecord& by_name(const ScanResult& r, const std::string& name) {
  const auto it = std::find_if(r.records.begin(), r.records.end(),
                               [&](const FileRecord& rec) { return platform::path_to_utf8(rec.path.filename()) == name; });
  if (it == r.records.end()) throw std::runtime_error("no record " + name);
  return *it;
}

TEST(ScanFolder, EmptyFolderAndSubfoldersOnly) {
  TempDir dir;
  EXPECT_TRUE(scan_folder(dir.path(), testing::shipped_config()).records.empty());
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "inner.txt", "x");
  const ScanResult r = scan_folder(dir.path(), testing::shipped_config());
  EXPECT_TRUE(r.records.empty());
  EXPECT_EQ(r.root, dir.path());
  EXPECT_EQ(names_of(scan_folder(dir.path(), testing::shipped_config(), true)),
            std::vector<std::string>{"inner.txt"});
}

TEST(ScanFolder, MissingFolderFails) {
  TempDir dir;
  EXPECT_THROW(scan_folder(dir / "nowhere", testing::shipped_config()), fs::filesystem_error);
  write_file(dir / "file.txt", "x");
  EXPECT_THROW(scan_folder(dir / "file.txt", testing::shipped_config()), fs::filesystem_error);
}

TEST(ScanFolder, SkipsWhatIsNoRegularFileWithoutOpeningIt) {
#ifdef _WIN32
  GTEST_SKIP() << "named pipes in a folder (mkfifo) and symbolic links without privilege are POSIX's";
#else
  TempDir dir;
  write_file(dir / "real.txt", "text");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  fs::create_symlink(dir / "folder", dir / "folder_link");
  fs::create_symlink(dir / "gone.txt", dir / "broken.txt");
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);  // opening it would block the scan
  auto names = names_of(scan_folder(dir.path(), testing::shipped_config()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.txt", "real.txt"}));
#endif
}

// A folder with one file of every kind the checks read, and several PDFs with
// findings, so that workers really overlap on the readers.
void write_mixed_folder(const fs::path& dir) {
  using namespace testing;
  for (int i = 0; i < 6; ++i) {
    PdfPageSpec page{.content = pdf_text(72, 700, 12, "Tel 03-1234-567" + std::to_string(i)) +
                                pdf_filled_rect(60, 690, 200, 30)};
    write_pdf(dir / ("甲00" + std::to_string(i + 1) + " 書面.pdf"),
              {.pages = {page, page}, .info = {{"Author", "山田"}}});
  }
  write_pdf(dir / "locked.pdf", {.pages = {{}}, .encryption = PdfEncryptionSpec{.user_password = "pw"}});
  write_file(dir / "photo.jpg", make_jpeg({.exif = make_exif_block({{"Exif.Image.Make", "Camera"}}, true)}));
  write_file(dir / "plain.png", make_png({}));
  write_tagged(dir / "voice.mp3", make_mpeg_frames(), {{"ARTIST", "someone"}});
  write_file(dir / "memo.txt", "text");
  write_file(dir / "broken.pdf", "%PDF-1.7\nnot really");
}

TEST(ScanFolder, WorkersGiveTheSameRecordsInListingOrderAsOneThread) {
  TempDir dir;
  write_mixed_folder(dir.path());
  const ScanResult one = scan_folder(dir.path(), testing::shipped_config(), false, {}, 1);
  ASSERT_EQ(one.records.size(), 12u);
  for (unsigned jobs : {2U, 4U, 8U}) {
    std::vector<std::size_t> done_seen;
    std::vector<std::thread::id> threads_seen;
    const ScanResult many = scan_folder(
        dir.path(), testing::shipped_config(), false,
        [&](std::size_t done, std::size_t total) {
          done_seen.push_back(done);
          threads_seen.push_back(std::this_thread::get_id());
          EXPECT_EQ(total, 12u);
        },
        jobs);
    EXPECT_EQ(names_of(many), names_of(one)) << jobs << " jobs";
    for (std::size_t i = 0; i < one.records.size(); ++i) {
      EXPECT_TRUE(many.records[i] == one.records[i]) << jobs << " jobs: " << names_of(one)[i];
    }
    std::vector<std::size_t> expected(12);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
    EXPECT_EQ(done_seen, expected) << "progress counts every file once, rising, " << jobs << " jobs";
    EXPECT_TRUE(std::all_of(threads_seen.begin(), threads_seen.end(),
                            [](std::thread::id id) { return id == std::this_thread::get_id(); }))
        << "progress runs on the calling thread";
  }
}

TEST(ScanFolder, AProgressCallbackThatThrowsStopsHandingOutFiles) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) write_file(dir / ("f" + std::to_string(i) + ".txt"), "x");
  struct Stop {};
  std::size_t calls = 0;
  EXPECT_THROW(scan_folder(
                   dir.path(), testing::shipped_config(), false,
                   [&](std::size_t, std::size_t) {
                     ++calls;
                     throw Stop{};
                   },
                   4),
               Stop);
  EXPECT_EQ(calls, 1u);
}

TEST(ScanFile, NotesAndClassOfOrdinaryFiles) {
  TempDir dir;
  write_file(dir / "Thumbs.db", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest");
  write_file(dir / "report.pdf", "\xFF\xD8\xFF\xE0 not a pdf");
  write_file(dir / "メモ😀.txt", "");
  write_file(dir / "broken.jpg", "\xFF\xD8\xFF\xE0 cut short");
  const ScanResult r = scan_folder(dir.path(), testing::shipped_config());
  ASSERT_EQ(r.records.size(), 4u);

  // A damaged file of a format with a metadata reader says so, not "unsupported format".
  for (const char* name : {"broken.jpg", "report.pdf"}) {
    const auto notes = testing::notes_of(by_name(r, name));
    EXPECT_NE(std::find(notes.begin(), notes.end(), "ファイルを読み取れなかったため、メタデータの検出を実行できませんでした"),
              notes.end())
        << name;
    EXPECT_EQ(std::find(notes.begin(), notes.end(), "この形式のメタデータ検出には対応していません"), notes.end()) << name;
  }

  const FileRecord& thumbs = by_name(r, "Thumbs.db");
  EXPECT_EQ(thumbs.classification, Classification::D_UNSUPPORTED);
  EXPECT_EQ(thumbs.detected_format, "OLE2_CONTAINER");
  EXPECT_EQ(testing::notes_of(thumbs), (std::vector<std::string>{"この形式のメタデータ検出には対応していません", "未対応形式のため処理対象外です"}));

  const FileRecord& report = by_name(r, "report.pdf");
  EXPECT_EQ(report.classification, Classification::D_UNSUPPORTED);
  EXPECT_FALSE(report.pdf_finding);
  EXPECT_EQ(testing::notes_of(report).back(), "拡張子と実体（JPEG）が一致しません");

  const FileRecord& memo = by_name(r, "メモ😀.txt");
  EXPECT_EQ(testing::notes_of(memo).front(), "JIS X 0213外の文字の可能性: 😀");
  EXPECT_EQ(memo.size_bytes, 0);
  ASSERT_TRUE(memo.pii_finding);
}

TEST(ScanFile, SingleFileLimitAtEqualAndOneByteOver) {
  TempDir dir;
  Config config = testing::shipped_config();
  config.upload.max_total_mb = 10.0 / 1048576.0;  // 10 bytes
  ASSERT_EQ(config.upload.max_total_bytes(), 10);
  write_file(dir / "equal.mp3", "ID3" + std::string(7, 'x'));
  write_file(dir / "over.mp3", "ID3" + std::string(8, 'x'));
  const ScanResult r = scan_folder(dir.path(), config);
  EXPECT_FALSE(by_name(r, "equal.mp3").exceeds_single_file_limit);
  const FileRecord& over = by_name(r, "over.mp3");
  EXPECT_TRUE(over.exceeds_single_file_limit);
  EXPECT_EQ(over.classification, Classification::B_NEEDS_FIX);
  EXPECT_EQ(testing::notes_of(over).back(), "単体ファイルが200MBを超えています（0.0MB）。圧縮又は分割なしにはkelvraへ提出できません。");
}

TEST(ScanFile, AFileThatVanishesBecomesAnErrorRecordAndTheScanGoesOn) {
  // Both files are removed once the first is done, so the second vanishes
  // between listing and examination.
  TempDir dir;
  write_file(dir / "a.txt", "a");
  write_file(dir / "b.txt", "b");
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  const ScanProgress remove_both = [&](std::size_t done, std::size_t total) {
    calls.emplace_back(done, total);
    if (done == 1) {
      fs::remove(dir / "a.txt");
      fs::remove(dir / "b.txt");
    }
  };
  const ScanResult r = scan_folder(dir.path(), testing::shipped_config(), false, remove_both, 1);
  ASSERT_EQ(r.records.size(), 2u);
  const FileRecord& vanished = r.records[1];
  EXPECT_EQ(vanished.classification, Classification::D_UNSUPPORTED);
  EXPECT_EQ(vanished.size_bytes, 0);
  EXPECT_EQ(vanished.detected_format, "unknown");
  ASSERT_EQ(testing::notes_of(vanished).size(), 1u);
  EXPECT_EQ(testing::notes_of(vanished)[0].rfind("読み取りエラーのため検出できませんでした: ", 0), 0u) << testing::notes_of(vanished)[0];
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
}

TEST(ScanFile, AnUnknownEncodingTurnsEveryFileIntoAnErrorRecord) {
  TempDir dir;
  write_file(dir / "a.txt", "a");
  Config config = testing::shipped_config();
  config.filename.jis_x0213_codec = "no-such-codec";
  const ScanResult r = scan_folder(dir.path(), config);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].classification, Classification::D_UNSUPPORTED);
  EXPECT_EQ(r.records[0].size_bytes, 1);
  EXPECT_EQ(r.records[0].filename_finding.length, 5);
  EXPECT_NE(testing::notes_of(r.records[0])[0].find("no-such-codec"), std::string::npos);
}

CoveredBox box_on(int page, std::optional<CoveredTextVerdict> verdict) {
  return CoveredBox{.page = page, .snippet = "p" + std::to_string(page), .verdict = verdict};
}

// The hidden-text note closes its page's boxes; a page whose boxes all show
// their text, or could not be rendered, gets none.
TEST(CoveredTextNotes, HiddenTextNoteFollowsItsPagesBoxes) {
  const RedactionFinding f{.has_residual_text = true,
                           .pages_with_residual_text = {1, 2, 3},
                           .covered_boxes = {box_on(1, CoveredTextVerdict::SHOWN), box_on(1, CoveredTextVerdict::HIDDEN),
                                             box_on(2, CoveredTextVerdict::SHOWN), box_on(3, std::nullopt)}};
  const auto box = [&](std::size_t i) { return Note{.code = NoteCode::COVERED_TEXT, .box = f.covered_boxes[i]}; };
  const Note hidden_on_1{.code = NoteCode::HIDDEN_TEXT, .pages = {1}};
  EXPECT_EQ(covered_text_notes(f), (std::vector<Note>{box(0), box(1), hidden_on_1, box(2), box(3)}));
}

}  // namespace
}  // namespace kelvra
