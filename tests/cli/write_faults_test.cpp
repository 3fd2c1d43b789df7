// Writes that never lie: a write that fails part way (a full disk, a size
// limit), a result that comes out empty, and an output folder that refuses
// the report each end with the item's own error and no file reported as
// written that is not complete.
#include <gtest/gtest.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <map>
#include <random>

#include "cli/cli_test_support.hpp"
#include "media_fixtures.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "pdf_fixtures.hpp"
#include "presentation/report_writer.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A one-page PDF whose bulk is `padding` bytes of noise in a stream that every
// writer keeps and none can compress, so that its copies are as large.
void write_padded_pdf(const fs::path& path, std::size_t padding, bool with_info) {
  testing::PdfSpec spec{.pages = {testing::a4_page()}};
  if (with_info) spec.info = {{"Author", "Yamada Taro"}};
  // Read from memory: a file that qpdf holds open could not be removed on Windows.
  const std::string plain = testing::pdf_bytes(spec);
  QPDF pdf;
  pdf.processMemoryFile("plain", plain.data(), plain.size());
  std::mt19937 noise(14);
  std::string bytes(padding, '\0');
  for (auto& c : bytes) c = static_cast<char>(noise() & 0xFF);
  // On the page, so that merged and stamped copies carry it too.
  QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().replaceKey("/PaddingForTest", pdf.newStream(bytes));
  const std::string name = platform::path_to_utf8(path);
  QPDFWriter writer(pdf, name.c_str());
  writer.write();
}

std::map<std::string, testing::FileSnapshot> snapshots(const fs::path& dir) {
  std::map<std::string, testing::FileSnapshot> out;
  for (const auto& name : testing::folder_names(dir)) out[name] = testing::snapshot(dir / platform::utf8_to_path(name));
  return out;
}

// Only the report and complete files are left; `failed` is not among them.
void expect_only_complete_files(const fs::path& out, const std::string& failed) {
  testing::expect_no_temporary_files(out);
  for (const auto& name : testing::folder_names(out)) {
    EXPECT_NE(name, failed);
    testing::expect_complete(out / platform::utf8_to_path(name));
  }
  EXPECT_TRUE(fs::exists(out / platform::utf8_to_path(REPORT_FILENAME)));
}

struct FullDiskCase {
  std::string name;
  std::vector<std::pair<std::string, std::size_t>> inputs;  // PDF name, padding bytes
  bool with_info;
  std::string failing_output;
};

class PdfFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// 600 KB PDFs under a 500 KB file size limit: every PDF writer (stamp and
// metadata removal, metadata removal alone, merging) must notice.
TEST_P(PdfFullDisk, StopsWithTheSizeLimitAndLeavesNoBrokenPdf) {
  const FullDiskCase& c = GetParam();
  testing::TempDir in, out, logs;
  for (const auto& [name, padding] : c.inputs) write_padded_pdf(in / name, padding, c.with_info);
  const auto before = snapshots(in.path());
  const auto r = testing::run_cli_with_file_size_limit(
      {"prepare", path_to_utf8(in.path()), path_to_utf8(out.path()), "--yes"}, 500 * 1024, logs.path());
  if (r.status == testing::CHILD_SETUP_FAILED) GTEST_SKIP() << "needs fork() and a file size limit (POSIX only)";
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  // The output file is the one named, not the source, and only once.
  EXPECT_TRUE(contains(r.err, "エラー: 保存先に書き込めるファイルの大きさの上限を超えました：" +
                                  path_to_utf8(out / c.failing_output) + "\n"))
      << r.err;
  EXPECT_FALSE(contains(r.out, "件のファイルを書き出しました")) << r.out;
  expect_only_complete_files(out.path(), c.failing_output);
  EXPECT_EQ(snapshots(in.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, PdfFullDisk,
    ::testing::Values(FullDiskCase{"StampAndMetadataRemoval", {{"甲001.pdf", 600 << 10}}, true, "甲001.pdf"},
                      FullDiskCase{"MetadataRemovalOnly", {{"資料.pdf", 600 << 10}}, true, "資料.pdf"},
                      FullDiskCase{"PlainCopy", {{"資料.pdf", 600 << 10}}, false, "資料.pdf"},
                      FullDiskCase{"Merge", {{"甲002-1.pdf", 300 << 10}, {"甲002-2.pdf", 300 << 10}}, false,
                                   "甲002-1~2.pdf"}),
    [](const auto& info) { return info.param.name; });

// A real full device: a 1 MB tmpfs as output folder, in a mount namespace of
// the child's own (skipped where the test may not mount one).
// `prepare --yes` of `in` into `out`, mounted in the child as a tmpfs of
// `bytes`; what the child then sees in `out` follows "--after--" in `out`.
testing::CliRun prepare_onto_tmpfs(const fs::path& in, const fs::path& out, const fs::path& logs, std::size_t bytes,
                                   bool read_only = false) {
  return testing::run_cli_in_child(
      {"prepare", path_to_utf8(in), path_to_utf8(out), "--yes"}, logs,
      [&] { return testing::enter_own_mount_namespace() && testing::mount_small_tmpfs(out, bytes, read_only); },
      [&] {
        std::string listing;
        for (const auto& name : testing::folder_names(out)) listing += name + "\n";
        return listing;
      });
}

TEST(WriteFaults, ANearlyFullDiskGivesNoSpaceAndNoFile) {
  testing::TempDir in, out, logs;
  write_padded_pdf(in / "甲001.pdf", 600 << 10, true);
  const auto r = prepare_onto_tmpfs(in.path(), out.path(), logs.path(), 1 << 20);
  if (r.status == testing::CHILD_SETUP_FAILED) GTEST_SKIP() << "no tmpfs can be mounted here (needs fork() and mount namespaces)";
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "エラー: 保存先のディスクの空き容量が足りません：")) << r.err;
  EXPECT_TRUE(contains(r.err, "/甲001.pdf\n")) << r.err;
  const std::string listing = r.out.substr(r.out.find("--after--"));
  EXPECT_TRUE(contains(listing, REPORT_FILENAME)) << listing;
  EXPECT_FALSE(contains(listing, "甲001.pdf")) << listing;
  EXPECT_FALSE(contains(listing, ".kelvra_")) << listing;
}

// A read-only output folder, or one without room for the copies, is refused
// before the scan's questions and before anything is written.
TEST(WriteFaults, AnOutputFolderThatCannotTakeTheCopiesIsRefusedFirst) {
  struct Case {
    const char* name;
    std::size_t tmpfs_bytes;
    bool read_only;
    const char* message;
  };
  for (const Case& c : {Case{"read-only", 1 << 20, true, "出力フォルダにファイルを作成できません："},
                        Case{"too small", 256 << 10, false, "出力フォルダの空き容量が足りません："}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir in, out, logs;
    write_padded_pdf(in / "甲001.pdf", 600 << 10, true);
    const auto r = prepare_onto_tmpfs(in.path(), out.path(), logs.path(), c.tmpfs_bytes, c.read_only);
    if (r.status == testing::CHILD_SETUP_FAILED) GTEST_SKIP() << "no tmpfs can be mounted here (needs fork() and mount namespaces)";
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find("--after--")), "--after--\n") << r.out;  // nothing written, not even the report
  }
}

// An ID3v2 header that claims 2^28 - 1 bytes: removing the tag removes the
// whole file. An empty copy is an error, never a written file.
TEST(WriteChecks, AnMp3WhoseTagClaimsEverythingIsNotWrittenEmpty) {
  testing::TempDir in, out;
  const std::string title = "x";
  const std::string frame = "TIT2" + std::string("\x00\x00\x00\x02\x00\x00\x00", 7) + title;
  const std::string mp3 = std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + frame + testing::make_mpeg_frames().substr(0, 500);
  testing::write_file(in / "甲001_録音.mp3", mp3);
  const auto r = testing::run_cli_here({"prepare", path_to_utf8(in.path()), path_to_utf8(out.path()), "--yes"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "エラー: 書き出した結果が空のファイルになりました")) << r.err;
  EXPECT_TRUE(contains(r.err, path_to_utf8(out / "甲001_録音.mp3") + "\n")) << r.err;
  EXPECT_FALSE(fs::exists(out / "甲001_録音.mp3"));
  testing::expect_no_temporary_files(out.path());
  EXPECT_EQ(testing::read_file(in / "甲001_録音.mp3"), mp3);
}

// A name of 226 bytes (甲010 and 72 kana): temporary names do not grow with
// the final name, so stamping and cleaning it still fits the 255-byte limit.
TEST(WriteChecks, ANameNearTheFileSystemLimitIsWritten) {
  testing::TempDir in, out;
  std::string name = "甲010";
  for (int i = 0; i < 72; ++i) name += "あ";
  name += ".pdf";
  ASSERT_EQ(name.size(), 226u);
  testing::write_pdf(in / name, {.pages = {testing::a4_page()}, .info = {{"Author", "Yamada Taro"}}});
  const auto r = testing::run_cli_here({"prepare", path_to_utf8(in.path()), path_to_utf8(out.path()), "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(testing::written_names(r.out), std::vector<std::string>{name});
  testing::expect_complete(out / name);
  testing::expect_no_temporary_files(out.path());
}

// A PDF of about 64 KB whose XMP packet unpacks to 64 MB of zeros (a 1 GiB
// packet took 2.1 GB and gave a 1 GB copy): qpdf writes packets unpacked,
// so a stamped copy that keeps it is refused; with metadata removal the
// packet is emptied first and the copy is small.
void write_pdf_with_packed_xmp(const fs::path& path, bool with_info) {
  testing::PdfSpec spec{.pages = {testing::a4_page()}};
  if (with_info) spec.info = {{"Author", "Yamada Taro"}};
  const std::string plain = testing::pdf_bytes(spec);
  QPDF pdf;
  pdf.processMemoryFile("plain", plain.data(), plain.size());
  std::string packed;
  Pl_String sink("packed", nullptr, packed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  const std::string zeros(1 << 20, '\0');
  for (int i = 0; i < 64; ++i) deflate.write(reinterpret_cast<const unsigned char*>(zeros.data()), zeros.size());
  deflate.finish();
  QPDFObjectHandle xmp = pdf.newStream();
  xmp.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
  xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
  pdf.getRoot().replaceKey("/Metadata", xmp);
  const std::string name = platform::path_to_utf8(path);
  QPDFWriter writer(pdf, name.c_str());
  writer.setDecodeLevel(qpdf_dl_none);
  writer.write();
}

TEST(WriteChecks, AnXmpPacketThatUnpacksToAGreatSizeIsNeverWrittenUnpacked) {
  for (const bool with_info : {false, true}) {
    testing::TempDir in, out;
    write_pdf_with_packed_xmp(in / "甲001.pdf", with_info);
    const auto r = testing::run_cli_here({"prepare", path_to_utf8(in.path()), path_to_utf8(out.path()), "--yes"});
    if (with_info) {
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      testing::expect_complete(out / "甲001.pdf");
      EXPECT_LT(fs::file_size(out / "甲001.pdf"), 64u << 10);
    } else {
      EXPECT_EQ(r.status, 2) << r.out << r.err;
      EXPECT_TRUE(contains(r.err, "エラー: XMPメタデータが展開すると 16 MB を超えるため")) << r.err;
      EXPECT_FALSE(fs::exists(out / "甲001.pdf"));
      testing::expect_no_temporary_files(out.path());
    }
  }
}

// What was just written is opened again without repair: a cut-off PDF fails.
TEST(WriteChecks, APdfCutOffIsNotAcceptedAsWritten) {
  testing::TempDir dir;
  testing::write_pdf(dir / "whole.pdf", {.pages = {testing::a4_page()}});
  EXPECT_EQ(platform::read_pdf_written_facts(dir / "whole.pdf", platform::COMPARED_DOCUMENT_BYTES).page_streams.size(), 1u);
  const std::string bytes = testing::read_file(dir / "whole.pdf");
  for (const std::size_t keep : {std::size_t{0}, bytes.size() / 2, bytes.size() - 30}) {
    testing::write_file(dir / "cut.pdf", bytes.substr(0, keep));
    EXPECT_THROW(platform::read_pdf_written_facts(dir / "cut.pdf", platform::COMPARED_DOCUMENT_BYTES), Error)
        << keep;
  }
}

// What the scan accepts is written: PDFs without a page are copied without a
// stamp, a page too small for the stamp keeps none, an encrypted source with
// the empty password is copied decrypted, tags around no audio are removed;
// the report says where the stamp is not, and nothing stops the run.
TEST(WriteChecks, EveryAcceptedFileIsWrittenAndTheReportSaysWhereNoStampIs) {
  testing::TempDir in, out;
  const std::string info = "/Info << /Author (Yamada) >> ";
  std::string empty_tree =
      testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  testing::write_file(in / "甲001 ページなし.pdf", empty_tree.insert(empty_tree.find("/Root"), info));
  std::string broken_tree = testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "42"});
  testing::write_file(in / "甲002 壊れた構成.pdf", broken_tree.insert(broken_tree.find("/Root"), info));
  testing::write_pdf(in / "甲003 通常.pdf", {.pages = {testing::a4_page()}});
  testing::write_pdf(in / "甲004 小さい.pdf", {.pages = {{.media_box = {0, 0, 30, 20}}}});
  testing::write_pdf(in / "甲005 極小.pdf", {.pages = {testing::a4_page(), {.media_box = {0, 0, 10, 10}}}});
  testing::write_file(in / "甲006 暗号.pdf", testing::rc4_pdf_with_misspelt_key_length("Potato"));
  testing::write_file(in / "甲007 録音.mp3", testing::mp3_tags_around_a_frame_header());

  const auto r = testing::run_cli_here({"prepare", path_to_utf8(in.path()), path_to_utf8(out.path()), "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testing::written_names(r.out).size(), 7u) << r.out;
  for (const auto& name : testing::written_names(r.out)) {
    if (!contains(name, "甲001") && !contains(name, "甲002")) testing::expect_complete(out / name);
  }
  for (const std::string name : {"甲001 ページなし.pdf", "甲002 壊れた構成.pdf"}) {
    // Opens without repair, with no page and no metadata.
    EXPECT_TRUE(platform::read_pdf_written_facts(out / name, 0).page_streams.empty()) << name;
    EXPECT_TRUE(testing::pdf_info(out / name).empty()) << name;
  }
  EXPECT_EQ(testing::read_file(out / "甲007 録音.mp3"), testing::MPEG_FRAME_HEADER);
  QPDF decrypted;
  decrypted.processFile(path_to_utf8(out / "甲006 暗号.pdf").c_str());
  EXPECT_FALSE(decrypted.getTrailer().hasKey("/Encrypt"));

  std::string report = testing::read_file(out / REPORT_FILENAME);
  report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
  const auto entry = [&](const std::string& name) {
    const std::size_t start = report.find("・" + name + " → ");
    return start == std::string::npos ? std::string() : report.substr(start, report.find("\n・", start + 1) - start);
  };
  for (const std::string name : {"甲001 ページなし.pdf", "甲002 壊れた構成.pdf"}) {
    EXPECT_TRUE(contains(entry(name), "    適用処理：メタデータ除去\n")) << entry(name);
    EXPECT_TRUE(contains(entry(name), "    未適用：ページがないため、証拠番号スタンプを付けられませんでした")) << entry(name);
    EXPECT_TRUE(contains(r.out, "・" + name + "：ページがないため、証拠番号スタンプを付けられませんでした")) << r.out;
  }
  EXPECT_TRUE(contains(entry("甲004 小さい.pdf"), "適用処理：証拠番号スタンプ（甲004）")) << entry("甲004 小さい.pdf");
  EXPECT_FALSE(contains(entry("甲004 小さい.pdf"), "未適用")) << entry("甲004 小さい.pdf");
  EXPECT_TRUE(contains(entry("甲005 極小.pdf"), "適用処理：証拠番号スタンプ（甲005、2ページ目を除く）")) << entry("甲005 極小.pdf");
  EXPECT_TRUE(contains(entry("甲005 極小.pdf"), "未適用：用紙が小さすぎるため、2ページ目には証拠番号スタンプを付けられませんでした"))
      << entry("甲005 極小.pdf");
}

// The output folder takes neither the item (a folder of that name) nor the
// report: the item's own error is shown first, the report's second.
TEST(WriteFaults, TheItemsErrorComesBeforeTheReportsFailure) {
  testing::TempDir in, out;
  testing::write_pdf(in / "甲001.pdf", {.pages = {testing::a4_page()}});
  for (const std::string& blocked : {std::string("甲001.pdf"), std::string(REPORT_FILENAME)}) {
    fs::create_directory(out / blocked);
    testing::write_file(out / blocked / "keep.txt", "x");
  }
  const auto r = testing::run_cli_here({"prepare", path_to_utf8(in.path()), path_to_utf8(out.path()), "--yes"});
  EXPECT_EQ(r.status, 2);
  const auto item_error = r.err.find("エラー: ファイルの代わりに同じ名前のフォルダがあります：" + path_to_utf8(out / "甲001.pdf"));
  const auto report_error = r.err.find("レポートを書き出せません");
  ASSERT_NE(item_error, std::string::npos) << r.err;
  ASSERT_NE(report_error, std::string::npos) << r.err;
  EXPECT_LT(item_error, report_error) << r.err;
  EXPECT_FALSE(contains(r.err, "書き出し済みのファイルはレポートに記載しています")) << r.err;
}

}  // namespace
}  // namespace kelvra
