// `prepare IN OUT`: the whole write without the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "cli/cli_test_support.hpp"
#include "cli_app.hpp"
#include "pdf_fixtures.hpp"
#include "presentation/formatting.hpp"
#include "image_fixtures.hpp"
#include "media_fixtures.hpp"
#include "office_fixtures.hpp"
#include "detectors/metadata_detector.hpp"
#include "platform/os/filesystem.hpp"
#include "scanner/walker.hpp"
#include "presentation/report_writer.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::run_cli_here;

// Three evidence numbers of about equal size, two branch files, a photo with
// GPS. Single files are planned before merged ones, so the first submission
// takes 甲001, 甲003 and the photo, and the merged 甲002 no longer fits.
struct Fixture {
  TempDir in, out, conf;
  fs::path config;

  Fixture() {
    for (const char* name : {"甲001 契約書.pdf", "甲002-1 領収書.pdf", "甲002-2 領収書.pdf", "甲003 写真説明.pdf"}) {
      testing::PdfSpec spec{.info = {{"Author", "Taro"}}};
      spec.pages.push_back({.content = testing::pdf_text(72, 700, 12, std::string(3000, 'x'))});
      testing::write_pdf(in / name, spec);
    }
    testing::write_file(in / "甲004 現場.jpg", testing::jpeg_with_gps(testing::photo_like(64, 48)));
    testing::write_file(in / "memo.txt", "not evidence");
    const double pdf_bytes = static_cast<double>(fs::file_size(in / "甲001 契約書.pdf"));
    const double jpeg_bytes = static_cast<double>(fs::file_size(in / "甲004 現場.jpg"));
    std::string text = testing::read_file(testing::shipped_config_path());
    text = std::regex_replace(text, std::regex("max_total_mb: 200"),
                              "max_total_mb: " + format_fixed((pdf_bytes * 3 + jpeg_bytes) / 1048576.0, 12));
    text = std::regex_replace(text, std::regex("safety_margin_ratio: 0.9"), "safety_margin_ratio: 1.0");
    config = conf / "config.yaml";
    testing::write_file(config, text);
  }

  std::map<std::string, testing::FileSnapshot> inputs() const {
    std::map<std::string, testing::FileSnapshot> s;
    for (const auto& e : fs::directory_iterator(in.path())) s[platform::path_to_utf8(e.path().filename())] = testing::snapshot(e.path());
    return s;
  }
};

TEST(CliPrepare, WritesTwoSubmissionsAndTheReportLeavingTheInputAlone) {
  Fixture f;
  const auto before = f.inputs();
  const auto r = run_cli_here({"prepare", f.in.path().string(), f.out.path().string(), "--yes", "--config", f.config.string()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  EXPECT_EQ(testing::folder_names(f.out.path()),
            (std::vector<std::string>{REPORT_FILENAME, "提出用_01", "提出用_02"}));
  auto all_written = testing::folder_names(f.out / "提出用_01");
  const auto second = testing::folder_names(f.out / "提出用_02");
  all_written.insert(all_written.end(), second.begin(), second.end());
  std::sort(all_written.begin(), all_written.end());
  EXPECT_EQ(all_written, (std::vector<std::string>{"甲001 契約書.pdf", "甲002-1~2 領収書.pdf", "甲003 写真説明.pdf",
                                                   "甲004 現場.jpg"}));
  const std::string report = testing::read_file(f.out / REPORT_FILENAME);
  EXPECT_NE(report.find("書き出し：4 件　提出回数：2 回\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("枝番ファイル結合（2件を統合）、証拠番号スタンプ（結合ソースごとに枝番ラベル）、メタデータ除去"),
            std::string::npos);
  EXPECT_NE(report.find("・memo.txt（処理対象外、検出形式：txt）"), std::string::npos);
  EXPECT_NE(r.out.find("2回に分けて提出する必要があります"), std::string::npos) << r.out;
  EXPECT_EQ(f.inputs(), before);
}

// Every library that opens a file by name gets it whole under a Japanese
// folder and file name (on Windows a narrow name would pass through the ANSI
// code page, and a name converted without surrogate pairs loses the
// characters outside the basic plane: 𠮷, 𩸽, emoji): qpdf and MuPDF (PDF),
// our own readers and libjpeg/libpng (JPEG, PNG), libzip (DOCX), TagLib
// (MP3); all but the DOCXs are written too, their metadata removed.
TEST(CliPrepare, EveryFormatIsReadAndWrittenUnderJapaneseNames) {
  struct NameCase {
    std::string name, bytes, format;
    bool written;
  };
  const auto photo = testing::photo_like(64, 48);
  const std::vector<NameCase> cases = {
      {"甲001 契約書（写し）.pdf", testing::pdf_bytes({.pages = {testing::a4_page()}, .info = {{"Author", "Yamada"}}}), "PDF", true},
      {"甲002 現場写真.jpg", testing::jpeg_with_gps(photo), "JPEG", true},
      {"甲003 位置図.png", testing::png_with_metadata(photo), "PNG", true},
      {"報告書（山田）.docx",
       testing::make_zip(testing::office_parts(testing::OfficeKind::DOCX, testing::core_xml("<dc:creator>山田</dc:creator>"))),
       "DOCX", false},
      {"通話録音①.mp3", testing::mp3_with_tags(), "MP3", true},
      {"甲004 𠮷田様・𩸽の覚書😀.pdf", testing::pdf_bytes({.pages = {testing::a4_page()}, .info = {{"Author", "𠮷田"}}}),
       "PDF", true},
      {"甲005 𠮷田様宅😀.jpg", testing::jpeg_with_gps(photo), "JPEG", true},
      {"報告書（𠮷田）😀.docx",
       testing::make_zip(testing::office_parts(testing::OfficeKind::DOCX, testing::core_xml("<dc:creator>𠮷田</dc:creator>"))),
       "DOCX", false},
      {"通話録音（𩸽）😀.mp3", testing::mp3_with_tags(), "MP3", true},
  };
  TempDir in, out;
  const fs::path folder = in / "依頼者 山田様の証拠";
  fs::create_directory(folder);
  for (const auto& c : cases) {
    const fs::path path = folder / platform::utf8_to_path(c.name);
    testing::write_file(path, c.bytes);
    // Text recognition is not what this is about (and a build without it
    // would name every photo as unread): switched off, it leaves one note.
    Config config = testing::shipped_config();
    config.ocr.enabled = false;
    const FileRecord record = scan_file(path, config);
    // Characters outside JIS X 0213 are named; nothing else is to be said.
    for (const auto& note : testing::notes_of(record)) {
      if (note == "画像のため、個人情報パターンの検出を行っていません") continue;
      EXPECT_EQ(note.rfind("JIS X 0213外の文字の可能性", 0), 0u) << c.name << ": " << note;
    }
    EXPECT_EQ(record.detected_format, c.format) << c.name;
    ASSERT_TRUE(record.metadata_finding.has_value()) << c.name;
    EXPECT_TRUE(record.metadata_finding->has_metadata) << c.name;
  }
  const fs::path target = out / "提出用フォルダ";
  fs::create_directory(target);
  const auto r = run_cli_here({"prepare", platform::path_to_utf8(folder), platform::path_to_utf8(target), "--yes"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const auto written = testing::written_names(r.out);
  EXPECT_EQ(written.size(), static_cast<std::size_t>(std::count_if(cases.begin(), cases.end(),
                                                                    [](const NameCase& c) { return c.written; })))
      << r.out;
  for (const auto& name : written) {
    const fs::path path = target / platform::utf8_to_path(name);
    testing::expect_complete(path);
    // A cleaned PNG keeps its colour profile, gamma and pixel size, which the scan lists too.
    const auto finding = detect_metadata(path);
    ASSERT_TRUE(finding) << name;
    EXPECT_TRUE(std::all_of(finding->detected_fields.begin(), finding->detected_fields.end(), testing::is_display_entry))
        << name;
  }
}

TEST(CliPrepare, NothingIsWrittenWithoutYes) {
  Fixture f;
  const auto dry = run_cli_here({"prepare", f.in.path().string(), f.out.path().string(), "--dry-run", "--config", f.config.string()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("・甲002-1~2 領収書.pdf | 枝番ファイル結合（2件を統合）"), std::string::npos) << dry.out;
  const auto asked = run_cli_here({"prepare", f.in.path().string(), f.out.path().string(), "--config", f.config.string()});
  EXPECT_EQ(asked.status, 1);
  EXPECT_NE(asked.err.find("--yes"), std::string::npos);
  EXPECT_TRUE(testing::folder_names(f.out.path()).empty());
}

TEST(CliPrepare, ExistingFilesAreListedBeforeTheyAreReplaced) {
  Fixture f;
  fs::create_directories(f.out / "提出用_01");
  testing::write_file(f.out / "提出用_01/甲001 契約書.pdf", "old");
  const auto asked = run_cli_here({"prepare", f.in.path().string(), f.out.path().string(), "--config", f.config.string()});
  EXPECT_NE(asked.out.find("出力フォルダには同名のファイルが既に1件あります。"), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("・提出用_01/甲001 契約書.pdf"), std::string::npos);
  EXPECT_EQ(testing::read_file(f.out / "提出用_01/甲001 契約書.pdf"), "old");
  const auto yes = run_cli_here({"prepare", f.in.path().string(), f.out.path().string(), "--yes", "--config", f.config.string()});
  EXPECT_EQ(yes.status, 0);
  EXPECT_NE(yes.out.find("次の既存のファイルを上書きします"), std::string::npos);
  EXPECT_NE(testing::read_file(f.out / "提出用_01/甲001 契約書.pdf"), "old");
}

TEST(CliPrepare, RefusesAnOutputFolderInsideTheInput) {
  Fixture f;
  fs::create_directories(f.in / "out");
  for (const auto& out : {f.in.path(), f.in / "out"}) {
    const auto r = run_cli_here({"prepare", f.in.path().string(), out.string(), "--yes", "--config", f.config.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--allow-same-folder"), std::string::npos);
  }
  EXPECT_EQ(run_cli_here({"prepare", f.in.path().string(), (f.out / "missing").string(), "--yes"}).status, 2);
}

// One inch square page with a 600 dpi colour picture of sensor noise, stored
// deflated: a scan that shrinking brings down to 300 dpi as JPEG.
std::string noisy_scan_pdf() {
  constexpr int side = 600;
  std::string pixels(static_cast<std::size_t>(side) * side * 3, '\0');
  std::uint32_t state = 12345;
  for (char& c : pixels) {
    state = state * 1664525U + 1013904223U;
    c = static_cast<char>(128 + static_cast<int>((state >> 24) % 64) - 32);
  }
  return testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << /XObject << /Im 5 0 R >> >> "
      "/Contents 4 0 R >>",
      testing::raw_stream("q 72 0 0 72 0 0 cm /Im Do Q"),
      testing::raw_stream(testing::zlib_deflated(pixels),
                          "/Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /Filter /FlateDecode"),
  });
}

// `--shrink` and `--keep-covered-text` reach the write: the scan is made
// smaller only when asked (the report says by how much), and the text under
// a black box stays only when asked.
TEST(CliPrepare, ShrinkAndCoveredTextFollowTheirOptions) {
  TempDir in;
  testing::write_file(in / "甲001 スキャン.pdf", noisy_scan_pdf());
  const std::string black_box_over_name =
      testing::pdf_text(100, 700, 12, "Taro Yamada") + testing::pdf_filled_rect(95, 690, 90, 25);
  testing::write_pdf(in / "甲002 黒塗り.pdf", {.pages = {{.content = black_box_over_name}}});
  const auto written = [&](const std::vector<std::string>& options, const TempDir& out) {
    std::vector<std::string> args = {"prepare", in.path().string(), out.path().string(), "--yes"};
    args.insert(args.end(), options.begin(), options.end());
    const auto r = run_cli_here(args);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return testing::read_file(out / REPORT_FILENAME);
  };
  TempDir kept, finished;
  const std::string kept_report = written({"--shrink", "never", "--keep-covered-text"}, kept);
  const std::string finished_report = written({"--shrink", "all"}, finished);

  const auto scan_size = [](const TempDir& out) { return fs::file_size(out / "甲001 スキャン.pdf"); };
  EXPECT_LT(scan_size(finished) * 2, scan_size(kept));
  EXPECT_EQ(kept_report.find("圧縮："), std::string::npos);
  EXPECT_NE(finished_report.find("圧縮："), std::string::npos) << finished_report;

  const auto text_of = [](const TempDir& out) {
    const auto pages = testing::drawn_page_texts(out / "甲002 黒塗り.pdf");
    return pages.empty() ? std::string() : pages.front();
  };
  EXPECT_NE(text_of(kept).find("TaroYamada"), std::string::npos) << text_of(kept);
  EXPECT_EQ(text_of(finished).find("Taro"), std::string::npos) << text_of(finished);
  EXPECT_NE(finished_report.find("墨消し完成（1か所）"), std::string::npos) << finished_report;

  const auto bad = run_cli_here({"prepare", in.path().string(), kept.path().string(), "--yes", "--shrink", "some"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--shrink には"), std::string::npos) << bad.err;
}

// A scan over the single-file limit is shrunk, and the room it leaves takes
// the evidence after it: what the plan split into two submissions goes in
// one, in the batch folder that the plan had already chosen.
TEST(CliPrepare, ShrunkFileLetsTheNextEvidenceJoinItsSubmission) {
  TempDir in, out, conf;
  testing::write_file(in / "甲001 スキャン.pdf", noisy_scan_pdf());
  testing::write_pdf(in / "甲002 メモ.pdf", {.pages = {{.content = testing::pdf_text(72, 700, 12, "memo")}}});
  const double scan_bytes = static_cast<double>(fs::file_size(in / "甲001 スキャン.pdf"));
  std::string text = testing::read_file(testing::shipped_config_path());
  text = std::regex_replace(text, std::regex("max_total_mb: 200"),
                            "max_total_mb: " + format_fixed(scan_bytes * 0.95 / 1048576.0, 12));
  testing::write_file(conf / "config.yaml", text);

  const auto r = run_cli_here({"prepare", in.path().string(), out.path().string(), "--yes", "--config",
                               platform::path_to_utf8(conf / "config.yaml")});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(testing::folder_names(out.path()), (std::vector<std::string>{REPORT_FILENAME, "提出用_01"}));
  EXPECT_EQ(testing::folder_names(out / "提出用_01"), (std::vector<std::string>{"甲001 スキャン.pdf", "甲002 メモ.pdf"}));
  const std::string report = testing::read_file(out / REPORT_FILENAME);
  EXPECT_NE(report.find("提出回数：1 回"), std::string::npos) << report;
  EXPECT_NE(report.find("圧縮："), std::string::npos) << report;
  // The closing words point at the folder that holds the files.
  EXPECT_NE(r.out.find(platform::path_to_utf8(out / "提出用_01")), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kelvra
