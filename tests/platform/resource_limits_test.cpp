// Files made to exhaust time or memory: every check stops at its limit and
// says why, and the folder scan carries on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "detectors/metadata_detector.hpp"
#include "detectors/pdf_detector.hpp"
#include "detectors/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "image_fixtures.hpp"
#include "pdf_fixtures.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "platform/mupdf/test_seams.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "processors/evidence_stamp.hpp"
#include "processors/metadata_remover.hpp"
#include "scanner/walker.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::PdfPageSpec;
using testing::PdfSpec;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A page tree in which each of `levels` nodes lists the next one `fan_out`
// times; the last lists `leaf` that often. A few hundred bytes stand for
// fan_out^levels leaves.
std::string repeated_node_tree(int levels, int fan_out, const std::string& leaf) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  long long count = 1;
  for (int i = 0; i < levels; ++i) count *= fan_out;
  for (int level = 0; level < levels; ++level) {
    const std::string kid = std::to_string(level + 3) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + repeated(kid, static_cast<std::size_t>(fan_out)) + "] /Count " +
                      std::to_string(count) + " >>");
    count /= fan_out;
  }
  objects.push_back(leaf);
  return testing::raw_pdf(objects);
}

const std::string PAGE = "<< /Type /Page /MediaBox [0 0 595 842] >>";

std::string deep_chain(int depth) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int level = 0; level < depth; ++level) {
    objects.push_back("<< /Type /Pages /Kids [" + std::to_string(level + 3) + " 0 R] /Count 1 >>");
  }
  objects.push_back(PAGE);
  return testing::raw_pdf(objects);
}

struct TreeCase {
  std::string name;
  std::string pdf;
  std::string reason;
};
class HostilePageTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(HostilePageTree, PageCheckStopsWithTheReason) {
  testing::TempDir dir;
  testing::write_file(dir / "tree.pdf", GetParam().pdf);
  try {
    (void)detect_pdf(dir / "tree.pdf", testing::shipped_config().pdf);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(contains(wording::describe_error(e), GetParam().reason)) << wording::describe_error(e);
  }
  // The scan records a PDF that could not be checked, with that reason, and goes on.
  const ScanResult scan = scan_folder(dir.path(), testing::shipped_config());
  ASSERT_EQ(scan.records.size(), 1u);
  const FileRecord& r = scan.records[0];
  EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX);
  EXPECT_EQ(r.detected_format, "PDF");
  EXPECT_TRUE(r.unchecked.pdf_content);
  ASSERT_FALSE(testing::notes_of(r).empty());
  EXPECT_EQ(testing::notes_of(r)[0], GetParam().reason + "ため寸法・向きの検出を実行できませんでした");
}

// Metadata removal copies the tree as it is without listing the pages; the
// stamp lists them and refuses.
TEST_P(HostilePageTree, TheStampRefusesItToo) {
  testing::TempDir dir;
  testing::write_file(dir / "tree.pdf", GetParam().pdf);
  try {
    stamp_pdf(dir / "tree.pdf", dir / "out.pdf", "甲001", testing::shipped_config().evidence_stamp);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_TRUE(contains(wording::describe_error(e), GetParam().reason)) << wording::describe_error(e);
  }
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"tree.pdf"});
}

const std::string TOO_MANY_PAGES = "ページ数が多すぎる（上限 20000 ページ）";

INSTANTIATE_TEST_SUITE_P(
    Files, HostilePageTree,
    ::testing::Values(TreeCase{"MillionPagesFromOnePage", repeated_node_tree(6, 10, PAGE), TOO_MANY_PAGES},
                      TreeCase{"MillionEmptyNodes", repeated_node_tree(6, 10, "<< /Type /Pages /Kids [] /Count 0 >>"),
                               TOO_MANY_PAGES},
                      TreeCase{"DeepChain", deep_chain(50000), "ページ構成の入れ子が深すぎる（上限 64 段）"}),
    [](const auto& info) { return info.param.name; });

TEST(HostilePageTree, ContentReaderRefusesAMillionPages) {
  testing::TempDir dir;
  testing::write_file(dir / "tree.pdf", repeated_node_tree(6, 10, PAGE));
  platform::PdfReading reading;
  EXPECT_FALSE(detect_redaction_residue(dir / "tree.pdf", &reading));
  EXPECT_EQ(testing::limit_reason(reading), TOO_MANY_PAGES);
  reading = {};
  EXPECT_FALSE(detect_pii_in_pdf_text(dir / "tree.pdf", testing::shipped_config().pii_detection, &reading).has_pii);
  EXPECT_EQ(testing::limit_reason(reading), TOO_MANY_PAGES);
  EXPECT_TRUE(reading.nothing_read());
}

// The preview shows page 1 only, but the engine opening the file for it meets
// the same page tree: every preview call refuses it with the reason.
void expect_preview_refuses(const fs::path& pdf, const std::string& reason) {
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"page count", [&] { (void)platform::pdf_render_page_count(pdf); }},
      {"render", [&] { (void)platform::render_pdf_page(pdf, 0, 72); }},
      {"characters", [&] { (void)platform::pdf_page_chars(pdf, 0); }},
      {"first page", [&] { (void)platform::write_single_pdf_page(pdf, 0, pdf.parent_path() / "page1.pdf"); }},
  };
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << name << ": no error";
    } catch (const Error& e) {
      EXPECT_TRUE(contains(wording::describe_error(e), reason)) << name << ": " << wording::describe_error(e);
    }
  }
  EXPECT_FALSE(fs::exists(pdf.parent_path() / "page1.pdf"));
}

TEST(HostilePageTree, PreviewRefusesAMillionPagesAndANegativeCount) {
  testing::TempDir dir;
  testing::write_file(dir / "tree.pdf", repeated_node_tree(6, 10, PAGE));
  expect_preview_refuses(dir / "tree.pdf", TOO_MANY_PAGES);
  testing::write_file(dir / "negative.pdf", testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                              "<< /Type /Pages /Kids [3 0 R] /Count -5 >>", PAGE}));
  expect_preview_refuses(dir / "negative.pdf", "ページ構成が壊れている");
}

// A negative /Count is a damaged tree: the content checks fail as on any
// damage and never blame the page count.
TEST(HostilePageTree, ANegativePageCountIsDamageNotSize) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                       "<< /Type /Pages /Kids [3 0 R] /Count -5 >>", PAGE}));
  try {
    (void)platform::pdf_page_texts(dir / "a.pdf");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::PDF_CONTENT_PAGE_COUNT);
    EXPECT_TRUE(contains(wording::describe_error(e), "ページ構成が壊れている")) << wording::describe_error(e);
  }
  platform::PdfReading reading;
  EXPECT_FALSE(detect_redaction_residue(dir / "a.pdf", &reading));
  EXPECT_TRUE(reading.failed);
  EXPECT_EQ(testing::limit_reason(reading), "");
}

// ---- content -----------------------------------------------------------------

// The time budget of the content reader for one test, restored afterwards.
class TimeBudget {
 public:
  explicit TimeBudget(std::chrono::milliseconds budget) { platform::set_content_time_budget(budget); }
  ~TimeBudget() { platform::set_content_time_budget(platform::CONTENT_TIME_BUDGET); }
  TimeBudget(const TimeBudget&) = delete;
  TimeBudget& operator=(const TimeBudget&) = delete;
};

// `count` characters, shown 1,000 to a text object: the text engine grows a
// text object's glyph list by a fixed step, so one huge string would only
// measure that.
std::string text_of(std::size_t count) {
  std::string out;
  for (std::size_t done = 0; done < count; done += 1000) {
    out += "BT /F1 1 Tf 0 0 Td (" + std::string(std::min<std::size_t>(1000, count - done), 'a') + ") Tj ET\n";
  }
  return out;
}

std::string one_page(const std::string& content) {
  return testing::pdf_bytes(PdfSpec{.pages = {PdfPageSpec{.content = content}}});
}

// A page whose content stream is a JBIG2 page of `side` x `side` pixels:
// the decoder allocates the whole page at once (1.25 GB at 100000), before
// any operator runs. A page-information segment and an end-of-page segment.
std::string jbig2_page(std::uint32_t side) {
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string data = be32(0) + "\x30\x00\x01"s + be32(19) + be32(side) + be32(side) + be32(0) + be32(0) +
                     std::string(3, '\0');
  data += be32(1) + "\x31\x00\x01"s + be32(0);
  return testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                           testing::raw_stream(data, "/Filter /JBIG2Decode")});
}

struct ContentCase {
  std::string name;
  std::string pdf;
  std::string reason;
};
class HostileContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(HostileContent, BothContentChecksGiveUpWithTheReasonInTheNotes) {
  const TimeBudget ample(std::chrono::hours(1));  // the reason must not depend on the machine's speed
  testing::TempDir dir;
  const fs::path file = dir / "甲001.pdf";
  testing::write_file(file, GetParam().pdf);
  const FileRecord r = scan_file(file, testing::shipped_config());
  EXPECT_FALSE(r.redaction_finding);
  ASSERT_TRUE(r.pii_finding);
  EXPECT_FALSE(r.pii_finding->has_pii);
  const std::vector<std::string> limit_notes = {
      GetParam().reason + "ため墨消し完全性の検証を実行できませんでした",
      GetParam().reason + "ため個人情報パターンの検出（本文）を実行できませんでした"};
  std::vector<std::string> found;
  const std::vector<std::string> notes = testing::notes_of(r);
  std::copy_if(notes.begin(), notes.end(), std::back_inserter(found), [](const std::string& note) {
    return contains(note, "ため墨消し") || contains(note, "ため個人情報");
  });
  EXPECT_EQ(found, limit_notes);
  // The page check does not read content and still measured the page.
  ASSERT_TRUE(r.pdf_finding);
  EXPECT_EQ(r.pdf_finding->page_size_judgments, std::vector<PageSize>{PageSize::A4});
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileContent,
    ::testing::Values(
        ContentCase{"TooManyCharacters",
                    one_page(text_of(platform::MAX_PAGE_CHARS + 1)),
                    "1ページの文字数が多すぎる（上限 200000 文字）"},
        ContentCase{"TooManyRectangles", one_page(repeated("0 0 1 1 re f\n", platform::MAX_PAGE_FILLED_RECTS + 1)),
                    "1ページの塗りつぶし図形が多すぎる（上限 20000 個）"},
        // Each saved state costs the interpreter hundreds of bytes: millions of them, gigabytes.
        ContentCase{"NestedGraphicsStates", one_page(repeated("q\n", platform::MAX_GSTATE_DEPTH + 1)),
                    "ページの描画命令が複雑すぎる（入れ子の上限 10000 段）"},
        // Balanced nesting restores what it saved: only the depth counts, not the number of `q`.
        ContentCase{"PathPoints", one_page(repeated("q Q\n", platform::MAX_GSTATE_DEPTH + 1) +
                                           repeated("0 0 m 1 1 l\n", platform::MAX_PATH_POINTS / 2 + 1)),
                    "1つの図形の点が多すぎる（上限 1000000 点）"},
        // No decoder looks at the time budget: the engine's memory bound stops it.
        ContentCase{"StreamDecodedBeyondTheEngineMemory", jbig2_page(100000),
                    "展開に必要なメモリが多すぎる（上限 768 MB）"}),
    [](const auto& info) { return info.param.name; });

// Each limit on its own page: together they would only test the cost of
// comparing every rectangle with every character.
TEST(HostileContent, ExactlyTheLimitIsStillRead) {
  const TimeBudget ample(std::chrono::hours(1));
  testing::TempDir dir;
  const PdfSpec pdf{.pages = {PdfPageSpec{.content = repeated("0 0 1 1 re f\n", platform::MAX_PAGE_FILLED_RECTS)},
                              PdfPageSpec{.content = text_of(platform::MAX_PAGE_CHARS)}}};
  testing::write_file(dir / "a.pdf", testing::pdf_bytes(pdf));
  platform::PdfReading reading;
  const auto finding = detect_redaction_residue(dir / "a.pdf", &reading);
  EXPECT_TRUE(finding) << testing::limit_reason(reading);
  EXPECT_EQ(testing::limit_reason(reading), "");
  EXPECT_TRUE(reading.unread_pages.empty());
}

TEST(HostileContent, AnExhaustedTimeBudgetStopsBeforeTheFirstPage) {
  const TimeBudget none(std::chrono::milliseconds(0));
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", one_page(testing::pdf_text(100, 700, 12, "03-1234-5678")));
  const FileRecord r = scan_file(dir / "a.pdf", testing::shipped_config());
  const std::string reason = "読み取りに時間がかかりすぎる（上限 30 秒）";
  const std::vector<std::string> notes = testing::notes_of(r);
  EXPECT_NE(std::find(notes.begin(), notes.end(), reason + "ため墨消し完全性の検証を実行できませんでした"), notes.end());
  EXPECT_NE(std::find(notes.begin(), notes.end(), reason + "ため個人情報パターンの検出（本文）を実行できませんでした"),
            notes.end());
}

// Deflated, a content stream of tens of millions of operators that draw
// nothing is a few hundred kilobytes; the watchdog ends its reading.
std::string deflated(const std::string& unit, std::size_t times) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string out;
  std::string chunk = repeated(unit, 1 << 16);
  std::vector<unsigned char> buffer(1 << 16);
  for (std::size_t done = 0; done < times; done += 1 << 16) {
    const bool last = done + (1 << 16) >= times;
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(unit.size() * std::min<std::size_t>(times - done, 1 << 16));
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// `pages` pages that all show one deflated content stream.
std::string pages_sharing(const std::string& stream, int pages) {
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += "3 0 R ";
  return testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                           testing::raw_stream(stream, "/Filter /FlateDecode")});
}

TEST(HostileContent, EndlessOperatorsAreCutOffByTheTimeBudget) {
  const TimeBudget short_budget(std::chrono::milliseconds(300));
  testing::TempDir dir;
  // 400 MB of "Tc" unpacked: an operator that builds up nothing, so that no count but the time ends it.
  const std::string stream = deflated("0 Tc\n", std::size_t{80} << 20);
  testing::write_file(dir / "a.pdf", pages_sharing(stream, 1));
  platform::PdfReading reading;
  EXPECT_FALSE(detect_redaction_residue(dir / "a.pdf", &reading));
  EXPECT_EQ(testing::limit_reason(reading), "読み取りに時間がかかりすぎる（上限 30 秒）");
}

// The preview draws page 1 under the same time budget as the content checks.
TEST(HostileContent, PreviewOfEndlessOperatorsStopsAtTheTimeBudget) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", pages_sharing(deflated("0 Tc\n", std::size_t{80} << 20), 1));
  const std::string reason = "読み取りに時間がかかりすぎる（上限 30 秒）";
  for (const std::chrono::milliseconds budget : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
    const TimeBudget short_budget(budget);
    try {
      (void)platform::render_pdf_page(dir / "a.pdf", 0, 72);
      ADD_FAILURE() << budget.count() << " ms: rendered";
    } catch (const Error& e) {
      EXPECT_TRUE(contains(wording::describe_error(e), reason)) << wording::describe_error(e);
    }
    try {
      (void)platform::pdf_page_chars(dir / "a.pdf", 0);
      ADD_FAILURE() << budget.count() << " ms: read";
    } catch (const Error& e) {
      EXPECT_TRUE(contains(wording::describe_error(e), reason)) << wording::describe_error(e);
    }
  }
  EXPECT_EQ(platform::pdf_render_page_count(dir / "a.pdf"), 1);  // counting draws nothing
}

// A page over the operator limit is left out and the next page is read; pages
// that share one stream stop the whole document once together they pass the
// document's limit.
TEST(HostileContent, OperatorCountsCutOffThePageAndThenTheDocument) {
  const TimeBudget ample(std::chrono::hours(1));
  testing::TempDir dir;
  testing::write_file(dir / "page.pdf", pages_sharing(deflated("n\n", platform::MAX_PAGE_OPERATORS + 1), 2));
  platform::PdfReading reading;
  EXPECT_FALSE(detect_redaction_residue(dir / "page.pdf", &reading));
  EXPECT_EQ(testing::limit_reason(reading), "1ページの描画命令が多すぎる（上限 10000000 個）");
  EXPECT_EQ(reading.unread_pages, (std::vector<int>{1, 2}));

  const std::size_t pages = platform::MAX_DOCUMENT_OPERATORS / platform::MAX_PAGE_OPERATORS + 2;
  testing::write_file(dir / "document.pdf",
                      pages_sharing(deflated("n\n", platform::MAX_PAGE_OPERATORS), static_cast<int>(pages)));
  (void)detect_redaction_residue(dir / "document.pdf", &reading);  // the pages read show nothing
  EXPECT_EQ(testing::limit_reason(reading), "文書全体の描画命令が多すぎる（上限 100000000 個）");
  EXPECT_EQ(reading.unread_pages.size(), 2u);
}

// One watchdog serves every document: reading a file starts no thread of its own.
TEST(HostileContent, ReadingAFileStartsNoThread) {
  if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "threads are counted through /proc";
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
  };
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", one_page(testing::pdf_text(100, 700, 12, "Hello")));
  (void)platform::pdf_page_texts(dir / "a.pdf");  // the watchdog may start here, once
  const auto outside = threads();
  std::vector<long> inside;
  for (int i = 0; i < 3; ++i) {
    platform::visit_pdf_pages(dir / "a.pdf", [&](const platform::PdfPageContent&) { inside.push_back(threads()); });
  }
  EXPECT_EQ(inside, std::vector<long>(3, outside));
}

// Each render of a box walks the page's whole drawing: on a page of millions
// of operators only the boxes that the file's trace work allows get a verdict.
TEST(HostileContent, TraceWorkBoundsTheBoxesRendered) {
  const TimeBudget ample(std::chrono::hours(1));
  testing::TempDir dir;
  const std::size_t operators = platform::MAX_PAGE_OPERATORS - 1000;
  const std::size_t traced = platform::MAX_TRACE_OPERATORS / (3 * operators);
  std::string boxes;
  for (std::size_t i = 0; i <= traced; ++i) {
    const std::string y = std::to_string(700 - 30 * static_cast<int>(i));
    boxes += "BT /F1 12 Tf 100 " + y + " Td (Hello) Tj ET 0 g 95 " + std::to_string(700 - 30 * static_cast<int>(i) - 5) +
             " 50 20 re f\n";
  }
  testing::write_file(dir / "a.pdf",
                      testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents [4 0 R 5 0 R] "
                                        "/Resources << /Font << /F1 6 0 R >> >> >>",
                                        testing::raw_stream(boxes),
                                        testing::raw_stream(deflated("n\n", operators - 4 * (traced + 1)),
                                                            "/Filter /FlateDecode"),
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  platform::PdfReading reading;
  const auto finding = detect_redaction_residue(dir / "a.pdf", &reading);
  ASSERT_TRUE(finding) << testing::limit_reason(reading);
  ASSERT_EQ(finding->covered_boxes.size(), traced + 1);
  for (std::size_t i = 0; i < traced; ++i) EXPECT_EQ(finding->covered_boxes[i].verdict, CoveredTextVerdict::HIDDEN) << i;
  EXPECT_EQ(finding->covered_boxes.back().verdict, std::nullopt);
}

// ---- images --------------------------------------------------------------------

// A PNG whose header claims 100000 x 100000 pixels, with no picture data.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  return "\x89PNG\r\n\x1a\n" + testing::png_chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
         testing::png_chunk("IDAT", "") + testing::png_chunk("IEND", "");
}

TEST(HostileImage, HundredThousandSquaredPixelsAreRefusedBeforeDecoding) {
  testing::TempDir dir;
  testing::write_file(dir / "huge.png", png_claiming(100000, 100000));
  // The metadata reader never decodes pixels.
  EXPECT_TRUE(detect_metadata(dir / "huge.png"));
  try {
    strip_image_metadata(dir / "huge.png", dir / "out.png");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_TRUE(contains(wording::describe_error(e), "ピクセル")) << wording::describe_error(e);
  }
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"huge.png"});
}

TEST(HostileImage, AHugeExifBlockIsReportedButNotParsed) {
  testing::TempDir dir;
  const std::string exif = testing::make_exif_block({{"Exif.Image.Make", "M"}}, false);
  std::string png = testing::make_png(testing::PngOptions{});
  // eXIf of 64 MB, placed after IHDR.
  png.insert(33, testing::png_chunk("eXIf", exif + std::string(std::size_t{64} << 20, '\0')));
  testing::write_file(dir / "big_exif.png", png);
  const auto finding = detect_metadata(dir / "big_exif.png");
  ASSERT_TRUE(finding);
  EXPECT_TRUE(finding->has_metadata);
  EXPECT_EQ(std::count(finding->detected_fields.begin(), finding->detected_fields.end(), "Make"), 0);
}

}  // namespace
}  // namespace kelvra
