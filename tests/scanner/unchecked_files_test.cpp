// A file that the scan could not check whole is never "ready": it is at
// least class B, and its 検出事項 says what could not be checked.
#include <gtest/gtest.h>

#include <functional>

#include "pdf_fixtures.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "presentation/formatting.hpp"
#include "scanner/walker.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::PdfPageSpec;
using testing::PdfSpec;

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

const std::string PLAIN = testing::pdf_text(100, 700, 12, "nothing here");
// Cut off by a limit, never read, whatever the engine recovers from damage.
const std::string NESTED = repeated("q\n", platform::MAX_GSTATE_DEPTH + 1);
const std::string NESTED_REASON = "ページの描画命令が複雑すぎる（入れ子の上限 10000 段）";

std::string pdf_of(const std::vector<std::string>& contents) {
  PdfSpec spec;
  for (const auto& c : contents) spec.pages.push_back(PdfPageSpec{.content = c});
  return testing::pdf_bytes(spec);
}

const std::string NO_PAGE =
    testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});

struct UncheckedCase {
  std::string name;
  std::string file_name;
  std::function<std::string()> bytes;
  Classification expected_class;
  UncheckedFinding expected_unchecked;
  std::string expected_items;  // the 検出事項 text
  std::vector<std::string> expected_notes;
};

class UncheckedFiles : public ::testing::TestWithParam<UncheckedCase> {};

TEST_P(UncheckedFiles, AreAtLeastClassBAndSaySo) {
  const UncheckedCase& c = GetParam();
  testing::TempDir dir;
  testing::write_file(dir / c.file_name, c.bytes());
  const FileRecord r = scan_file(dir / c.file_name, testing::shipped_config());
  EXPECT_EQ(r.classification, c.expected_class);
  EXPECT_EQ(r.unchecked, c.expected_unchecked);
  EXPECT_EQ(describe_expected_processing(r), c.expected_items);
  EXPECT_EQ(testing::notes_of(r), c.expected_notes);
}

const std::string SKIPPED_FOR_PASSWORD[] = {"パスワード付きPDFのため寸法・向きの検出をスキップしました",
                                            "パスワード付きPDFのため墨消し完全性の検証をスキップしました",
                                            "パスワード付きPDFのため個人情報パターンの検出（本文）をスキップしました"};

INSTANTIATE_TEST_SUITE_P(
    Files, UncheckedFiles,
    ::testing::Values(
        UncheckedCase{"EveryPageRead", "a.pdf", [] { return pdf_of({PLAIN, PLAIN}); }, Classification::A_COMPLIANT, {},
                      "適合済み（処理不要）", {}},
        UncheckedCase{"OnePageUnread", "a.pdf", [] { return pdf_of({PLAIN, NESTED, PLAIN}); },
                      Classification::B_NEEDS_FIX, UncheckedFinding{.pdf_pages = {2}},
                      "一部のページを検証できませんでした（2ページ目、要確認）",
                      {"2ページ目を読み取れなかったため、墨消し完全性の検証はそのページを除いて行いました",
                       NESTED_REASON + "ため一部のページを読み取れませんでした",
                       "2ページ目を読み取れなかったため、個人情報パターンの検出（本文）はそのページを除いて行いました"}},
        UncheckedCase{"SeveralPagesUnread", "a.pdf", [] { return pdf_of({NESTED, PLAIN, NESTED}); },
                      Classification::B_NEEDS_FIX, UncheckedFinding{.pdf_pages = {1, 3}},
                      "一部のページを検証できませんでした（1、3ページ目、要確認）",
                      {"1、3ページ目を読み取れなかったため、墨消し完全性の検証はそれらのページを除いて行いました",
                       NESTED_REASON + "ため一部のページを読み取れませんでした",
                       "1、3ページ目を読み取れなかったため、個人情報パターンの検出（本文）はそれらのページを除いて行いました"}},
        UncheckedCase{"NoPageRead", "a.pdf", [] { return pdf_of({NESTED, NESTED}); }, Classification::B_NEEDS_FIX,
                      UncheckedFinding{.pdf_content = true}, "PDFを検証できませんでした（要確認）",
                      {NESTED_REASON + "ため墨消し完全性の検証を実行できませんでした",
                       NESTED_REASON + "ため個人情報パターンの検出（本文）を実行できませんでした"}},
        UncheckedCase{"NoPageAtAll", "a.pdf", [] { return NO_PAGE; }, Classification::B_NEEDS_FIX,
                      UncheckedFinding{.pdf_has_no_pages = true, .pdf_content = true}, "ページが1つもないPDFです（要確認）",
                      {"PDFにページが1つもないため、内容を検証できませんでした"}},
        UncheckedCase{"CatalogueWithoutPageTree", "a.pdf", [] { return testing::raw_pdf({"<< /Type /Catalog >>"}); },
                      Classification::B_NEEDS_FIX, UncheckedFinding{.pdf_has_no_pages = true, .pdf_content = true},
                      "ページが1つもないPDFです（要確認）", {"PDFにページが1つもないため、内容を検証できませんでした"}},
        UncheckedCase{"OverThePageLimit", "a.pdf", [] { return testing::pdf_over_the_page_limit(PLAIN); },
                      Classification::B_NEEDS_FIX,
                      UncheckedFinding{.pdf_content = true}, "PDFを検証できませんでした（要確認）",
                      {"ページ数が多すぎる（上限 20000 ページ）ため寸法・向きの検出を実行できませんでした",
                       "ページ数が多すぎる（上限 20000 ページ）ためメタデータの検出を実行できませんでした",
                       "ページ数が多すぎる（上限 20000 ページ）ため墨消し完全性の検証を実行できませんでした",
                       "ページ数が多すぎる（上限 20000 ページ）ため個人情報パターンの検出（本文）を実行できませんでした"}},
        UncheckedCase{"DamagedJpeg", "a.jpg", [] { return std::string("\xFF\xD8\xFF\xE0 cut short"); },
                      Classification::B_NEEDS_FIX, UncheckedFinding{.metadata = true, .image_text = true},
                      "ファイルを読み取れなかったため、メタデータを確認できませんでした（ファイルを開いて内容を確認してください） / "
                      "画像の文字を読み取れませんでした（個人情報は未確認）",
                      {"ファイルを読み取れなかったため、メタデータの検出を実行できませんでした",
                       "画像の文字を読み取れなかったため、個人情報パターンの検出を行っていません"
                       "（JPEG画像が壊れているため読み込めません（Premature end of JPEG file））"}},
        // Skipped for its password, which is already a finding of its own.
        UncheckedCase{"PasswordPdf", "a.pdf",
                      [] {
                        return testing::pdf_bytes(PdfSpec{.pages = {PdfPageSpec{.content = NESTED}},
                                                          .encryption = testing::PdfEncryptionSpec{.user_password = "u"}});
                      },
                      Classification::B_NEEDS_FIX, {},
                      "パスワード付き（アップロード不可。提出前にファイルのパスワードを解除し、再度お試しください）",
                      {std::begin(SKIPPED_FOR_PASSWORD), std::end(SKIPPED_FOR_PASSWORD)}},
        // A damaged file of a format to convert or of the wrong extension keeps its class.
        UncheckedCase{"DamagedDocxStaysC", "a.docx", [] { return std::string("PK\x03\x04 cut short"); },
                      Classification::C_NEEDS_CONVERSION, UncheckedFinding{.metadata = true},
                      "DOCX形式のため要変換（本ツールは自動変換を行いません。対応形式〔PDF/MP4/MP3/JPEG/PNG〕に変換したうえで再スキャンしてください）",
                      {"ファイルを読み取れなかったため、メタデータの検出を実行できませんでした"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvra
