/*
 * Pins the Japanese sentences that error_text and describe_error return. One loop walks the error
 * codes to catch any that lack words of their own, a parameterised table compares whole sentences
 * built from chosen parameters, and the last test feeds describe_error standard exceptions as well
 * as an Error. Expected strings are compared character by character, full-width brackets and
 * colons included, so a change of wording must be made here too.
 */
#include "wording/error_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace kelvra::wording {
namespace {

namespace fs = std::filesystem;

const std::string GENERIC = "処理中にエラーが起きました";

// Every code has words of its own: a code added without them would reach the
// user as the generic sentence.
TEST(ErrorText, EveryCodeHasItsOwnWords) {
  const auto cause = std::make_shared<Error>(ErrorCode::IMAGE_EMPTY);
  // Relies on the codes running without gaps from 0 up to END_OF_CODES; a code declared after that
  // marker would not be visited.
  for (int i = 0; i < static_cast<int>(ErrorCode::END_OF_CODES); ++i) {
    const auto code = static_cast<ErrorCode>(i);
    // The loop cannot know which parameters a given code's sentence uses, so each code gets the
    // same filled set.
    const Error error(code, {.path = "a.pdf", .detail = "d", .names = {"s", "k"}, .figures = {1, 2, 3},
                             .limit = Limit{LimitKind::PDF_PAGES, 20000}, .cause = cause});
    const std::string text = error_text(error);
    EXPECT_FALSE(text.empty()) << i;
    // INTERNAL may use the generic sentence, so it only has to be non-empty.
    if (code != ErrorCode::INTERNAL) {
      EXPECT_FALSE(text.starts_with(GENERIC)) << i << ": " << text;
    }
  }
}

// The name becomes the test's suffix, so it must be unique in the table and hold only letters,
// digits and underscores.
struct ErrorCase {
  const char* name;
  Error error;
  std::string text;
};

class ErrorWords : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorWords, AreTheSentenceTheUserReads) { EXPECT_EQ(error_text(GetParam().error), GetParam().text); }

// Causes are expected inside the outer sentence: figure 2 in the drawing cause becomes "2ページ目" in
// brackets, ahead of the path out.pdf. The regex cause has figure 3 but no detail, so it reads
// "3バイト目" followed by "不明なエラー".
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorWords,
    ::testing::Values(
        ErrorCase{"PageLimitOfAnEdit",
                  Error(ErrorCode::PDF_EDIT_LIMIT, {.path = "big.pdf",
                                                    .figures = {static_cast<std::int64_t>(PdfEditStep::STAMP)},
                                                    .limit = Limit{LimitKind::PDF_PAGES, 20000}}),
                  "PDFにスタンプを重ねられません：big.pdf（ページ数が多すぎる（上限 20000 ページ））"},
        ErrorCase{"RenderOfADamagedPageCount", Error(ErrorCode::PDF_RENDER_FAILED, {.path = "a.pdf", .figures = {-5}}),
                  "PDFを表示できません：a.pdf（ページ構成が壊れている（ページ数が -5））"},
        ErrorCase{"QpdfDetailOnlyWhenGiven", Error(ErrorCode::PDF_DAMAGED), "PDFファイルが壊れているため開けませんでした"},
        ErrorCase{"WrittenCopyWithItsCause",
                  Error(ErrorCode::WRITTEN_NOT_REOPENED,
                        {.path = "out.pdf", .detail = "PDF",
                         .cause = std::make_shared<Error>(ErrorCode::WRITTEN_DRAWING_DIFFERS, ErrorParams{.figures = {2}})}),
                  "書き出したファイルをPDFとして開き直せません（2ページ目の描画内容が元のファイルと異なります）：out.pdf"},
        ErrorCase{"ConfigKey",
                  Error(ErrorCode::CONFIG_NOT_INTEGER, {.path = "c.yaml", .detail = "x", .names = {"filename", "max_length"}}),
                  "設定ファイル c.yaml の filename.max_length: 整数で指定してください（指定値：x）"},
        ErrorCase{"PatternWithItsCause",
                  Error(ErrorCode::PII_PATTERN_INVALID,
                        {.names = {"電話番号"},
                         .cause = std::make_shared<Error>(ErrorCode::REGEX_INVALID, ErrorParams{.figures = {3}})}),
                  "個人情報パターン「電話番号」の正規表現が正しくありません: 正規表現が正しくありません（3バイト目）: 不明なエラー"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DescribeError, SystemErrorsMemoryAndTheRest) {
  EXPECT_EQ(describe_error(fs::filesystem_error("write", "out/a.pdf", std::make_error_code(std::errc::no_space_on_device))),
            "保存先のディスクの空き容量が足りません：out/a.pdf");
  // 9999 is expected to match no specific wording, so the number itself is shown; with no path in
  // the exception, the sentence ends without one.
  EXPECT_EQ(describe_error(fs::filesystem_error("x", std::error_code(9999, std::generic_category()))),
            "ファイルの読み書きに失敗しました（システムのエラー番号 9999）");
  EXPECT_TRUE(describe_error(std::bad_alloc()).starts_with("メモリが足りないため"));
  EXPECT_EQ(describe_error(std::runtime_error("boom")), GENERIC + "（boom）");
  EXPECT_EQ(describe_error(Error(ErrorCode::SOURCE_CHANGED, {.path = "in/a.pdf"})),
            "ファイルを読み込んだ後で元のファイルが変更または置き換えられています。"
            "もう一度ファイルを読み込んでから書き出してください：in/a.pdf");
}

}  // namespace
}  // namespace kelvra::wording
