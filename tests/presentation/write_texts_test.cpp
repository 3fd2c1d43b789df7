/*
 * Checks the message texts shown around writing: the overwrite question, the closing warnings and
 * the abort message. Exact strings are expected, down to line breaks and the order of sections.
 */
#include "presentation/write_texts.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

TEST(WriteMessages, CappedLists) {
  std::vector<std::string> names;
  for (int i = 1; i <= 25; ++i) names.push_back("f" + std::to_string(i) + ".pdf");
  const std::string question = overwrite_question_text(names);
  // rfind with position 0 matches only at the start, so this tests the prefix. The count is the
  // full 25, not the number listed.
  EXPECT_EQ(question.rfind("出力フォルダには同名のファイルが既に25件あります。", 0), 0u);
  // Twenty names are listed and the rest is counted: 25 - 20 = 5.
  EXPECT_NE(question.find("・f20.pdf\n...ほか5件\n\n続行しますか？"), std::string::npos) << question;
  EXPECT_EQ(question.find("f21.pdf"), std::string::npos);
  // Exactly at the cap, so no remainder line may appear.
  names.resize(20);
  EXPECT_EQ(overwrite_question_text(names).find("ほか"), std::string::npos);
}

TEST(WriteMessages, CompletionWarnings) {
  EXPECT_EQ(completion_warnings_text({}, {}, {}, "r.txt"), "");
  EXPECT_EQ(completion_warnings_text({"・a"}, {"・b"}, {"・甲：欠番の疑いあり（甲002）"}, "r.txt"),
            "【検出事項（そのまま提出すべきではありません。他のアプリで対処のうえ、再度読み込んで再検証してください）】\n・a\n・b\n\n"
            "【号証の連番・欠番チェック】\n・甲：欠番の疑いあり（甲002）\n\n詳細は「r.txt」をご確認ください。");
  // What was put right follows what is still wrong, and is no warning by itself.
  EXPECT_EQ(completion_warnings_text({}, {}, {}, "r.txt", {"・c.pdf：パスワード解除"}), "");
  EXPECT_EQ(completion_warnings_text({"・a"}, {}, {}, "r.txt", {"・c.pdf：パスワード解除"}),
            "【検出事項（そのまま提出すべきではありません。他のアプリで対処のうえ、再度読み込んで再検証してください）】\n・a\n\n"
            "【本ツールで修正したもの】\n・c.pdf：パスワード解除\n\n詳細は「r.txt」をご確認ください。");
  // The remaining count is total minus written, 7 - 0 = 7, and does not depend on the two names
  // listed.
  const RunStop stop{.cause = StopCause::REVIEW_ABORTED, .at = "甲001.pdf", .not_written = {"甲001.pdf", "b.pdf"}, .total = 7};
  EXPECT_EQ(abort_message(stop, 0, "r.txt"),
            "0 件を書き出した時点で中止しました（残り 7 件は未処理のまま入力フォルダに残っています）。\n"
            "中止の理由：「甲001.pdf」の確認画面で中止が選ばれました。\n\n"
            "書き出していないファイル：\n・甲001.pdf\n・b.pdf\n\n処理内容の詳細は「r.txt」をご確認ください。");
}

}  // namespace
}  // namespace kelvra
