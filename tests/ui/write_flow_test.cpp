/*
 * Checks a whole write through the window: the refusals before it, the questions it asks, the
 * files and the report it leaves, and how it ends when it is declined, stopped or fails. The tests
 * fill temporary folders, scan them, queue scripted answers on the harness's dialogs and then
 * press the write button. Answers must be queued before the press, because the run takes place
 * inside it. Afterwards the tests compare the recorded dialogs, the output folder, the report and
 * the status label. Yes/no answers are matched to questions by order, so a list such as {true,
 * false} stands for one exact sequence of questions.
 */
#include "ui/write_flow.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "fake_dialogs.hpp"
#include "gui_tests.hpp"
#include "pdf_fixtures.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/report_writer.hpp"
#include "write_fixtures.hpp"

namespace kelvra::ui::testing {
namespace {

namespace fs = std::filesystem;
using kelvra::testing::read_file;
using kelvra::testing::write_file;

// The static is loaded on the first call and then shared by the tests; it is const, so no test can
// change it for the next.
const Config& plain_config() {
  static const Config config = kelvra::testing::shipped_config();
  return config;
}

// Two padded branch files and one more: the merge fills the first
// submission, 甲002 needs a second one.
const Config& small_upload_config() {
  static const Config config = config_with_upload_limit(0.05);
  return config;
}

// Each page carries 24000 noise characters, plus a line break and '%' per 100 of them, so about
// 24.5 kB before compression. Under the 0.05 MB limit the three files don't fit in one batch,
// while the two branch files still fit together as one merged item. Changing the padding or the
// limit alone can change the number of batches.
void two_batch_folder(const fs::path& in) {
  write_evidence_pdf(in / "甲001-1 報告書.pdf", "first branch", 24000);
  write_evidence_pdf(in / "甲001-2 報告書.pdf", "second branch", 24000);
  write_evidence_pdf(in / "甲002 契約書.pdf", "contract", 24000);
}

// Throws std::out_of_range when the PDF has fewer pages than asked for, which fails the test
// rather than comparing an empty text.
std::string page_text(const fs::path& pdf, std::size_t page = 0) { return kelvra::testing::drawn_page_texts(pdf).at(page); }

QString report_text(const fs::path& out) { return QString::fromStdString(read_file(out / REPORT_FILENAME)); }

// Gives a review handler that confirms each item with the name at its position in `names`. The
// names must cover every review of the run: at() throws when there are more reviews than names.
FakeDialogs::ReviewHandler renaming(std::vector<std::string> names) {
  // The handler is stored and may be copied, so the names live behind a shared pointer that stays
  // valid after this function returns.
  auto queue = std::make_shared<std::vector<std::string>>(std::move(names));
  return [queue](const FakeDialogs::Review& r, const FilenameConfig& f, const EvidenceStampConfig& s) {
    auto item = FakeDialogs::confirm_defaults(r, f, s);
    // Review indexes start at 1, so review 1 takes names[0]. Nothing is removed from the list; the
    // index alone selects the name.
    const std::string name = queue->at(static_cast<std::size_t>(r.index - 1));
    return std::optional<PlannedCopy>(item->with_output_filename(name));
  };
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and fills the table
// of rows, and the slot of the same name without the suffix then runs once per row. Each test
// builds its own harness, so folders, dialogs and window state don't carry over between tests or
// rows.
class WriteFlowTest : public QObject {
  Q_OBJECT

 private slots:
  void checks_come_first_data() {
    QTest::addColumn<bool>("scanned");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    QTest::newRow("no scan") << false << "" << "先にフォルダを読み込んでください。";
    // Both conditions fail here, and the expected message is the one about the scan: this row
    // fixes the order of the two checks.
    QTest::newRow("no scan, bad output") << false << "/no/such" << "先にフォルダを読み込んでください。";
    // Two spaces count as an empty field, so the output text has to be trimmed before it is
    // tested.
    QTest::newRow("empty output") << true << "  " << "出力フォルダを選択してください。";
    QTest::newRow("missing output") << true << "/no/such" << "出力フォルダが見つかりません：/no/such";
  }
  void checks_come_first() {
    QFETCH(bool, scanned);
    QFETCH(QString, output);
    QFETCH(QString, message);
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001.pdf", "one");
    if (scanned) QVERIFY(h.scan());
    h.write(output);
    // Exactly one dialog: a refused write must not go on to a second check's message or to a
    // question.
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    QCOMPARE(h.dialogs->shown[0].kind, QStringLiteral("error"));
    QCOMPARE(h.dialogs->shown[0].title, QStringLiteral("エラー"));
    QCOMPARE(h.dialogs->shown[0].text, message);
    // A refusal has to leave the button usable, or the user could not correct the field and try
    // again.
    QVERIFY(h.write_enabled());
  }

  void nothing_to_write_data() {
    QTest::addColumn<bool>("with_pdf");
    QTest::addColumn<QString>("message");
    QTest::newRow("no A or B file") << false << "書き出し対象のファイル（A・B分類）がありません。";
    QTest::newRow("all unticked")
        << true << "書き出し対象として選択されているファイルがありません。一覧左端のチェックボックスをご確認ください。";
  }
  void nothing_to_write() {
    QFETCH(bool, with_pdf);
    QFETCH(QString, message);
    WriteHarness h(plain_config());
    // The text file is present in both rows, so the scan always finds something to list, yet
    // nothing that belongs in class A or B unless the PDF is added.
    write_file(h.in / "memo.txt", "text");
    if (with_pdf) write_evidence_pdf(h.in / "甲001.pdf", "one");
    QVERIFY(h.scan());
    // The file is still listed and classified, only its tick is gone, which is why this row
    // expects a different message from the one for no A or B file.
    if (with_pdf) h.untick("甲001.pdf");
    h.write();
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    QCOMPARE(h.dialogs->shown[0].kind, QStringLiteral("information"));
    QCOMPARE(h.dialogs->shown[0].title, QStringLiteral("書き出し"));
    QCOMPARE(h.dialogs->shown[0].text, message);
    // Not even the report is written when there is nothing to write.
    QVERIFY(fs::is_empty(h.out.path()));
  }

  void overwrite_question_caps_its_list_data() {
    QTest::addColumn<int>("existing");
    QTest::addColumn<QString>("tail");
    // The list stops at 20 names: 25 existing files give 20 bullets and a line for the other 5,
    // while exactly 20 give no such line. The two rows sit on either side of that boundary.
    QTest::newRow("25") << 25 << ".pdf\n...ほか5件\n\n続行しますか？";
    QTest::newRow("20") << 20 << ".pdf\n\n続行しますか？";
  }
  void overwrite_question_caps_its_list() {
    QFETCH(int, existing);
    QFETCH(QString, tail);
    WriteHarness h(plain_config());
    for (int i = 1; i <= existing; ++i) {
      // The number is padded to three digits, so 7 gives 甲007.pdf. With at most 25 files each name
      // begins with 甲0, which the check of the question's opening below relies on.
      const std::string name = QStringLiteral("甲%1.pdf").arg(i, 3, 10, QLatin1Char('0')).toStdString();
      write_evidence_pdf(h.in / name, "page");
      write_file(h.out / name, "older");
    }
    QVERIFY(h.scan());
    // Taken before the write so that names and bytes can both be compared: a declined overwrite
    // must leave the folder exactly as it was, without a report.
    const auto before = folder_contents(h.out.path());
    h.dialogs->yes_no_answers = {false};
    h.write();
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    const auto& question = h.dialogs->shown[0];
    QCOMPARE(question.kind, QStringLiteral("question"));
    QCOMPARE(question.title, QStringLiteral("上書きの確認"));
    QVERIFY(question.text.startsWith(
        QStringLiteral("出力フォルダには同名のファイルが既に%1件あります。続行すると、これらのファイルは上書きされます。\n\n・甲0")
            .arg(existing)));
    QVERIFY2(question.text.endsWith(tail), qPrintable(question.text));
    // Counting the bullets proves the cap itself; the ending alone would also match if the list
    // were longer or shorter.
    QCOMPARE(question.text.count(QStringLiteral("・")), 20);
    QCOMPARE(question.text.contains(QStringLiteral("ほか")), existing > 20);
    QCOMPARE(folder_contents(h.out.path()), before);
  }

  void declined_merges_write_members_alone() {
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001-1 報告書.pdf", "first branch");
    write_evidence_pdf(h.in / "甲001-2 報告書.pdf", "second branch");
    QVERIFY(h.scan());
    h.write();  // the checklist is closed without an answer
    QCOMPARE(h.dialogs->checklists.size(), std::size_t(1));
    const ChecklistItem& item = h.dialogs->checklists[0].at(0);
    QCOMPARE(item.key, QStringLiteral("0"));
    QCOMPARE(item.before_text, QStringLiteral("甲001-1 報告書.pdf、甲001-2 報告書.pdf"));
    QCOMPARE(item.after_text, QStringLiteral("甲001-1~2 報告書.pdf へ結合（2件）"));
    // The box is ticked by default, yet closing the checklist still leaves the files unmerged. The
    // default counts only once the user confirms it.
    QVERIFY(item.default_checked);
    QCOMPARE(h.dialogs->of_kind("checklist")[0].title, QStringLiteral("枝番ファイル結合の確認"));
    QCOMPARE(h.dialogs->reviews.size(), std::size_t(2));
    // The pages were made with the markers "first branch" and "second branch", so finding 甲001-1
    // or 甲001-2 in the page text shows that the write itself put the label there.
    for (const char* label : {"甲001-1", "甲001-2"}) {
      const fs::path written = h.out / (std::string(label) + " 報告書.pdf");
      QVERIFY(fs::exists(written));
      QVERIFY(QString::fromStdString(page_text(written)).contains(label));
    }
    QVERIFY(!fs::exists(h.out / "甲001-1~2 報告書.pdf"));
    QCOMPARE(h.status(), QStringLiteral("書き出し完了（2 件・1 回分）"));
  }

  // Stops at the first review and checks how the three kinds of leftover are counted. The plan
  // holds two items, the contract and the merged pair, but those stand for three source files. So
  // the progress reads 0 / 2 while the list of unwritten files has 3 entries. The .docx and the
  // unticked letter-size PDF belong to neither count.
  void abort_at_the_first_item() {
    WriteHarness h(small_upload_config());
    two_batch_folder(h.in.path());
    write_file(h.in / "memo.docx", std::string("PK\x03\x04", 4) + std::string(60, '\0'));
    kelvra::testing::write_pdf(h.in / "甲003 letter.pdf", {.pages = {{.media_box = {0, 0, 612, 792}}}});
    QVERIFY(h.scan());
    h.untick("甲003 letter.pdf");
    h.dialogs->checklist_answers = {ChecklistResult{{"0", true}}};
    // An empty optional is how a review reports that the user chose to abort.
    h.dialogs->review_handler = [](const auto&, const auto&, const auto&) { return std::optional<PlannedCopy>(); };
    h.dialogs->yes_no_answers = {false};
    h.write();
    QCOMPARE(h.dialogs->reviews.size(), std::size_t(1));
    QCOMPARE(h.dialogs->reviews[0].total, 2);
    // The batch folder is made before its first item is reviewed, so it stays behind empty; the
    // second one is not made until the run reaches it.
    QVERIFY(fs::is_directory(h.out / "提出用_01"));
    QVERIFY(fs::is_empty(h.out / "提出用_01"));
    QVERIFY(!fs::exists(h.out / "提出用_02"));
    // Carriage returns are dropped so that the multi-line text below can be compared with plain
    // \n, whatever line ends the report uses.
    const QString report = report_text(h.out.path()).remove(QLatin1Char('\r'));
    QVERIFY(report.contains(QStringLiteral("書き出し：0 件　提出回数：0 回")));
    QVERIFY(report.contains(QStringLiteral("【書き出しの中止】\n書き出しを途中で中止しました（0 / 2 件を書き出し済み）。\n"
                                           "書き出したファイルはありません。\n"
                                           "中止の理由：「甲002 契約書.pdf」の確認画面で中止が選ばれました。\n"
                                           "書き出していないファイル（3 件。入力フォルダに残っています）：\n"
                                           "・甲002 契約書.pdf\n・甲001-1 報告書.pdf\n・甲001-2 報告書.pdf\n")));
    // Nothing was written, so no finding of a written file is left to warn of.
    const auto warnings = h.dialogs->of_kind("warning");
    QCOMPARE(warnings.size(), std::size_t(1));
    QCOMPARE(warnings[0].title, QStringLiteral("書き出しを中止しました"));
    QCOMPARE(warnings[0].text, QStringLiteral("0 件を書き出した時点で中止しました（残り 2 件は未処理のまま入力フォルダに残っています）。\n"
                                              "中止の理由：「甲002 契約書.pdf」の確認画面で中止が選ばれました。\n\n"
                                              "書き出していないファイル：\n・甲002 契約書.pdf\n・甲001-1 報告書.pdf\n・甲001-2 報告書.pdf"
                                              "\n\n処理内容の詳細は「kelvra提出前レポート.txt」をご確認ください。"));
    QCOMPARE(h.status(), QStringLiteral("書き出しを中止しました（0 / 2 件処理）"));
    // Nothing was written: the folder is not offered.
    QCOMPARE(h.dialogs->shown.back().title, QStringLiteral("書き出しを中止しました"));
    QVERIFY(h.dialogs->opened_folders.empty());
    QVERIFY(h.write_enabled());
  }

  // A source deleted after the scan is named before its review: skipped on
  // "yes" (the others written, the file named in the warnings and the
  // report), the run stopped on "no".
  void a_source_gone_since_the_scan_is_asked_about_first_data() {
    QTest::addColumn<bool>("skip");
    QTest::newRow("skip it") << true;
    QTest::newRow("stop") << false;
  }
  void a_source_gone_since_the_scan_is_asked_about_first() {
    QFETCH(bool, skip);
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001.pdf", "one");
    write_evidence_pdf(h.in / "甲002.pdf", "two");
    QVERIFY(h.scan());
    // Removed after the scan, so the table still lists the file and the write has to notice for
    // itself that it is gone.
    fs::remove(h.in / "甲001.pdf");
    h.dialogs->yes_no_answers = {skip, false};  // the question, then "open the folder?"
    h.write();
    const auto questions = h.dialogs->of_kind("question");
    QVERIFY(!questions.empty());
    QCOMPARE(questions[0].title, QStringLiteral("読み込み後に変更されたファイル"));
    QVERIFY2(questions[0].text.contains(QStringLiteral("・甲001.pdf\n")), qPrintable(questions[0].text));
    // The gone file's review never opens.
    QCOMPARE(h.dialogs->reviews.size(), std::size_t(skip ? 1 : 0));
    QCOMPARE(fs::exists(h.out / "甲002.pdf"), skip);
    const QString report = report_text(h.out.path());
    QCOMPARE(report.contains(QStringLiteral("【書き出さなかったファイル】")), skip);
    QCOMPARE(report.contains(QStringLiteral("中止の理由：「甲001.pdf」が読み込んだ後に削除・移動または変更されていました。")), !skip);
    const auto warnings = h.dialogs->of_kind("warning");
    QVERIFY(!warnings.empty());
    // After a skip the run completes, so the missing file leads the warning about findings. After
    // a stop the last warning is the one about the aborted run.
    if (skip) {
      QCOMPARE(warnings[0].title, QStringLiteral("確認が必要な検出結果があります"));
      QVERIFY2(warnings[0].text.startsWith(QStringLiteral("【書き出さなかったファイル】\n・甲001.pdf：読み込んだ後に")),
               qPrintable(warnings[0].text));
    } else {
      QCOMPARE(warnings.back().title, QStringLiteral("書き出しを中止しました"));
    }
  }

  // 「中止」 pressed, or the window closed, while the first file is written
  // on its worker: that file is finished, the run stops before the next,
  // and the window stays open and says so.
  void stop_while_a_file_is_written_data() {
    QTest::addColumn<bool>("by_closing");
    QTest::newRow("中止") << false;
    QTest::newRow("window closed") << true;
  }
  void stop_while_a_file_is_written() {
    QFETCH(bool, by_closing);
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001.pdf", "one");
    write_evidence_pdf(h.in / "甲002.pdf", "two");
    QVERIFY(h.scan());
    h.dialogs->yes_no_answers = {false};  // "open the folder?"
    auto* stop = h.window->findChild<QPushButton*>("stop_write_button");
    auto* busy = h.window->findChild<QProgressBar*>("write_progress");
    QVERIFY(stop && busy);
    bool shown_while_writing = false;
    bool close_refused = false;
    // Runs in the event loop that waits for the first file's worker.
    QTimer::singleShot(0, h.window.get(), [&] {
      // isVisibleTo asks whether the widget would show if the window did, so the check works
      // without the window being on screen.
      shown_while_writing = stop->isVisibleTo(h.window.get()) && busy->isVisibleTo(h.window.get());
      if (by_closing) {
        // close() returns false when the window refuses the close event. In the other row the flag
        // keeps its initial false, which is why it can be compared with by_closing below.
        close_refused = !h.window->close();
      } else {
        stop->click();
      }
    });
    h.write();
    QVERIFY(shown_while_writing);
    QCOMPARE(close_refused, by_closing);
    QVERIFY(!stop->isVisibleTo(h.window.get()) && !busy->isVisibleTo(h.window.get()));
    // One review only: the stop takes effect before the second file's review opens, not after it.
    QCOMPARE(h.dialogs->reviews.size(), std::size_t(1));
    QVERIFY(fs::exists(h.out / "甲001.pdf"));
    QVERIFY(!fs::exists(h.out / "甲002.pdf"));
    // Both rows expect the same reason, so closing the window during a write is treated as
    // pressing 「中止」.
    const QString because = QStringLiteral("中止の理由：書き出し中に「中止」が押されました（「甲002.pdf」の手前で止めました）。");
    QVERIFY(report_text(h.out.path()).contains(because));
    QCOMPARE(h.dialogs->of_kind("warning").back().title, QStringLiteral("書き出しを中止しました"));
    QVERIFY(h.dialogs->of_kind("warning").back().text.contains(because));
    QCOMPARE(h.status(), QStringLiteral("書き出しを中止しました（1 / 2 件処理）"));
    QVERIFY(h.write_enabled());
    // The next run starts afresh: 「中止」 is not left pressed.
    QVERIFY(stop->isEnabled());
  }

  void two_batches_fully_written() {
    WriteHarness h(small_upload_config());
    two_batch_folder(h.in.path());
    QVERIFY(h.scan());
    // The key "0" names the first merge group in the checklist, and true accepts it.
    h.dialogs->checklist_answers = {ChecklistResult{{"0", true}}};
    // The output folder starts empty, so no overwrite question is due and this single answer goes
    // to the offer to open the folder.
    h.dialogs->yes_no_answers = {true};
    h.write();
    // Single files come before merged ones in the plan.
    QVERIFY(fs::exists(h.out / "提出用_01" / "甲002 契約書.pdf"));
    QVERIFY(fs::exists(h.out / "提出用_02" / "甲001-1~2 報告書.pdf"));
    QVERIFY(fs::exists(h.out / REPORT_FILENAME));
    // There is one report for the whole run, kept beside the batch folders so that it is not
    // submitted along with either batch.
    QVERIFY(!fs::exists(h.out / "提出用_01" / REPORT_FILENAME));
    QCOMPARE(h.status(), QStringLiteral("書き出し完了（2 件・2 回分）"));
    const auto warnings = h.dialogs->of_kind("warning");
    QCOMPARE(warnings.size(), std::size_t(1));
    QCOMPARE(warnings[0].title, QStringLiteral("複数回に分けて提出する必要があります"));
    QVERIFY(warnings[0].text.contains(QStringLiteral("\n\n・提出用_01：1 件\n・提出用_02：1 件\n\n出力先：") + native(h.out.path())));
    QCOMPARE(h.dialogs->reviews[1].index, 2);
    QCOMPARE(h.dialogs->reviews[1].item.batch_dir, h.out / "提出用_02");
    // The folder opened is the chosen output folder, not one of the batch folders inside it.
    QCOMPARE(h.dialogs->opened_folders, std::vector<QString>{native(h.out.path())});
  }

  // With no findings and a single batch the run ends in an information box instead of a warning,
  // followed by the offer to open the folder. No yes/no answer is queued here, and the unanswered
  // offer counts as "no".
  void clean_single_batch_run() {
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001 契約書.pdf", "contract");
    QVERIFY(h.scan());
    h.write();
    QVERIFY(h.dialogs->of_kind("warning").empty());
    const auto info = h.dialogs->of_kind("information");
    QCOMPARE(info.size(), std::size_t(1));
    QCOMPARE(info[0].title, QStringLiteral("書き出し完了"));
    QCOMPARE(info[0].text, QStringLiteral("1 件のファイルを書き出しました。\n出力先：%1\n\n"
                                          "処理内容の詳細は「kelvra提出前レポート.txt」をご確認ください。")
                               .arg(native(h.out.path())));
    QCOMPARE(h.dialogs->shown.back().text, QStringLiteral("出力フォルダをエクスプローラーで開きますか？"));
    // The review is given the source file in the input folder to preview, since the copy does not
    // exist yet at that point.
    QCOMPARE(h.dialogs->reviews[0].item.preview_record.path, h.in / "甲001 契約書.pdf");
    QVERIFY(h.dialogs->opened_folders.empty());
  }

  // Traces four clashing names in order. The first a.pdf is free. The second becomes a_2.pdf. The
  // third asks for a_2.pdf, which is now taken, and becomes a_2_2.pdf. The fourth asks for a.pdf,
  // finds both it and a_2.pdf taken, and becomes a_3.pdf.
  void final_names_are_made_unique_in_writing_order() {
    WriteHarness h(plain_config());
    for (const char* name : {"甲001.pdf", "甲002.pdf", "甲003.pdf", "甲004.pdf"}) write_evidence_pdf(h.in / name, name);
    QVERIFY(h.scan());
    h.dialogs->review_handler = renaming({"a.pdf", "a.pdf", "a_2.pdf", "a.pdf"});
    h.write();
    std::vector<std::string> written;
    for (const auto& [name, bytes] : folder_contents(h.out.path())) written.push_back(name);
    // folder_contents returns a sorted map, so this is the order of the names and not of writing:
    // '.' sorts before '_', which puts a_2.pdf ahead of a_2_2.pdf. The list also shows that a
    // single batch gets no folder of its own.
    QCOMPARE(written, (std::vector<std::string>{"a.pdf", "a_2.pdf", "a_2_2.pdf", "a_3.pdf", REPORT_FILENAME}));
  }

  void a_later_name_meeting_an_existing_file_is_asked_about_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("replace") << true;
    QTest::newRow("keep") << false;
  }
  void a_later_name_meeting_an_existing_file_is_asked_about() {
    QFETCH(bool, answer);
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001-1 報告書.pdf", "first branch");
    write_evidence_pdf(h.in / "甲001-2 報告書.pdf", "second branch");
    write_file(h.out / "甲001-2 報告書.pdf", "older");
    QVERIFY(h.scan());
    // The merged name met nothing; the declined group's second member does.
    h.dialogs->checklist_answers = {ChecklistResult{{"0", false}}};
    // The first answer is for the overwrite question. The second is used only if the run completes
    // and offers to open the folder.
    h.dialogs->yes_no_answers = {answer, false};
    h.write();
    const auto questions = h.dialogs->of_kind("question");
    QCOMPARE(questions[0].title, QStringLiteral("上書きの確認"));
    QCOMPARE(questions[0].text, QStringLiteral("出力フォルダには同名のファイルが既に1件あります。続行すると、これらのファイルは上書きされます。"
                                               "\n\n・甲001-2 報告書.pdf\n\n続行しますか？"));
    // The old bytes must survive exactly when the answer was "no".
    QCOMPARE(read_file(h.out / "甲001-2 報告書.pdf") == "older", !answer);
    if (answer) {
      QVERIFY(fs::exists(h.out / "甲001-1 報告書.pdf"));
      QCOMPARE(h.status(), QStringLiteral("書き出し完了（2 件・1 回分）"));
    } else {
      // "No" stops the write there, as the first overwrite question would.
      QVERIFY(h.status().startsWith(QStringLiteral("書き出しを中止しました（")));
      QCOMPARE(h.dialogs->of_kind("warning").back().title, QStringLiteral("書き出しを中止しました"));
    }
  }

  void accepted_overwrite_is_not_asked_again() {
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001.pdf", "one");
    write_file(h.out / "甲001.pdf", "older");
    QVERIFY(h.scan());
    // Were the same file asked about twice, the second question would take the false meant for the
    // folder offer, and the count of questions below would no longer be two.
    h.dialogs->yes_no_answers = {true, false};
    h.write();
    QCOMPARE(h.dialogs->of_kind("question").size(), std::size_t(2));  // overwrite, then open folder
    QVERIFY(read_file(h.out / "甲001.pdf") != "older");
  }

  // `written` is the number of plan items finished before the failure: 甲002 is item 1 and the
  // merged pair is item 2. The same number drives the status text, the report and the file checks
  // in the test.
  void failures_stop_the_write_and_keep_what_was_done_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("named");
    QTest::addColumn<int>("written");
    QTest::newRow("batch folder") << "folder" << "提出用_01" << 0;
    QTest::newRow("item") << "item" << "甲001-1~2 報告書.pdf" << 1;
    QTest::newRow("report") << "report" << "kelvra提出前レポート.txt" << 2;
    // A batch folder left as a link to elsewhere: nothing is written through it.
    QTest::newRow("batch folder that is a link") << "link" << "提出用_02" << 1;
  }
  void failures_stop_the_write_and_keep_what_was_done() {
    QFETCH(QString, where);
    QFETCH(QString, named);
    QFETCH(int, written);
    WriteHarness h(small_upload_config());
    // The target of the link in the "link" row. It is checked in each row and must stay empty.
    const kelvra::testing::TempDir elsewhere;
    two_batch_folder(h.in.path());
    QVERIFY(h.scan());
    h.dialogs->checklist_answers = {ChecklistResult{{"0", true}}};
    if (where == "folder") write_file(h.out / "提出用_01", "a file where the folder should go");
    if (where == "link") fs::create_directory_symlink(elsewhere.path(), h.out / "提出用_02");
    // The report's name is taken by a folder that is itself not empty, so it can be neither
    // written as a file nor simply replaced by one.
    if (where == "report") fs::create_directories(h.out / REPORT_FILENAME / "blocker");
    if (where == "item") {
      // The source vanishes between the review and the copy.
      h.dialogs->review_handler = [&](const FakeDialogs::Review& r, const FilenameConfig& f, const EvidenceStampConfig& s) {
        // The review of item 2 is the last moment before its copy starts. Only one of the two
        // merged sources is removed, and that has to be enough to fail the whole item.
        if (r.index == 2) fs::remove(h.in / "甲001-2 報告書.pdf");
        return FakeDialogs::confirm_defaults(r, f, s);
      };
    }
    h.write();
    const auto errors = h.dialogs->of_kind("error");
    QVERIFY(!errors.empty());
    QCOMPARE(errors[0].title, QStringLiteral("エラー"));
    QVERIFY2(errors[0].text.contains(named), qPrintable(errors[0].text));
    QVERIFY(h.write_enabled());
    QCOMPARE(h.status(), QStringLiteral("エラーのため書き出しを中止しました（%1 / 2 件処理）").arg(written));
    QVERIFY(h.dialogs->of_kind("information").empty());
    // In the "report" row the report could not be written, so there is nothing to read; its name
    // is a folder there.
    if (where != "report") {
      const QString report = report_text(h.out.path());
      QVERIFY(report.contains(QStringLiteral("書き出し：%1 件").arg(written)));
      QVERIFY(report.contains(QStringLiteral("【書き出しの中止】")));
      // The error box and the report name what was left behind, one name
      // to a line.
      const auto listed = [](const QString& text, const QString& name) {
        // The name has to fill the rest of its line, so a name that is merely part of a longer
        // entry, or is joined to another on the same line, doesn't match. It is escaped because
        // its dot would otherwise match any character.
        return text.contains(QRegularExpression(QStringLiteral("・") + QRegularExpression::escape(name) + "(\\r|\\n|$)"));
      };
      for (const QString& text : {errors[0].text, report}) {
        QVERIFY2(listed(text, QStringLiteral("甲001-1 報告書.pdf")), qPrintable(text));
        // 甲002 is item 1, so it is left behind only when nothing was written. The first branch
        // file belongs to item 2 and is left behind in each row that reaches this loop.
        QCOMPARE(listed(text, QStringLiteral("甲002 契約書.pdf")), written == 0);
      }
    }
    QCOMPARE(fs::exists(h.out / "提出用_01" / "甲002 契約書.pdf"), written >= 1);
    QCOMPARE(fs::exists(h.out / "提出用_02" / "甲001-1~2 報告書.pdf"), written >= 2);
    QVERIFY(folder_contents(elsewhere.path()).empty());
  }

  // A run that was killed left its temporary files; the window's next write
  // removes those of the program's own pattern, and nothing else.
  void stale_temporaries_are_removed() {
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001.pdf", "one");
    QVERIFY(h.scan());
    write_file(h.out / ".kelvra_0123456789ab.tmp", "left over");
    // This name also contains .kelvra and ends in .tmp but doesn't start with .kelvra_, so a
    // pattern that is too loose would delete it and fail the test.
    write_file(h.out / "notes.kelvra.tmp", "the user's");
    h.write();
    QVERIFY(!fs::exists(h.out / ".kelvra_0123456789ab.tmp"));
    QVERIFY(fs::exists(h.out / "notes.kelvra.tmp"));
    QVERIFY(fs::exists(h.out / "甲001.pdf"));
  }

  // Written into the input folder itself (the user said yes to it), a
  // cleaned name never replaces another input file that may not have been
  // copied yet: x:y.pdf becomes x_y.pdf, the name of another input. Several
  // pairs, so that the cleaned file comes first for some.
  void input_folder_as_output_loses_no_input() {
    WriteHarness h(plain_config());
    std::map<std::string, std::string> inputs;
    for (int i = 1; i <= 4; ++i) {
      const std::string x = "x" + std::to_string(i);
      for (const std::string& name : {x + ":y.pdf", x + "_y.pdf"}) {
        // The marker is the file's own name, so the two files of a pair differ in content and one
        // replacing the other shows up in the byte comparison.
        write_evidence_pdf(h.in / name, name);
        inputs[name] = read_file(h.in / name);
      }
    }
    QVERIFY(h.scan());
    // Three questions are expected in this order. A change in their order or number would shift
    // the answers and end the run differently.
    h.dialogs->yes_no_answers = {true, true, false};  // same folder, overwrite, open folder
    h.write(native(h.in.path()));
    QCOMPARE(h.dialogs->reviews.size(), std::size_t(8));
    // The bytes were recorded before the scan, so this covers the whole run: x1:y.pdf and x1_y.pdf
    // must both be unchanged, and the cleaned copy of the first goes to x1_y_2.pdf.
    for (const auto& [name, bytes] : inputs) QVERIFY2(read_file(h.in / name) == bytes, name.c_str());
    for (int i = 1; i <= 4; ++i) {
      const std::string cleaned = "x" + std::to_string(i) + "_y_2.pdf";
      QVERIFY2(fs::exists(h.in / cleaned), cleaned.c_str());
    }
  }

  // An emptied field no longer names the scanned folder: nothing is written
  // (and so no report can name another folder than the one that was read).
  void emptied_input_field_refuses_the_write() {
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001.pdf", "one");
    QVERIFY(h.scan());
    // Only the field is changed; the table still shows the scanned files. Spaces stand for an
    // emptied field here as well.
    h.window->findChild<QLineEdit*>("input_dir_edit")->setText("  ");
    h.write();
    const auto errors = h.dialogs->of_kind("error");
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors[0].text,
             QStringLiteral("入力フォルダが読み込み後に変更されています。もう一度「ファイルを読み込み」を押してください。"));
    // The refusal comes before anything is created, the report included.
    QVERIFY(folder_contents(h.out.path()).empty());
  }

  // The letter-size file is unticked and never copied, yet its paper size must still be reported.
  // The numbers 001, 002 and 004 leave a gap at 003, which brings in the section on numbering.
  // Both findings share a single warning box.
  void completion_warnings_name_files_not_written() {
    WriteHarness h(plain_config());
    write_evidence_pdf(h.in / "甲001.pdf", "one");
    // 612 by 792 points is US Letter; A4 is about 595 by 842.
    kelvra::testing::write_pdf(h.in / "甲002 letter.pdf", {.pages = {{.media_box = {0, 0, 612, 792}}}});
    write_evidence_pdf(h.in / "甲004.pdf", "four");
    QVERIFY(h.scan());
    h.untick("甲002 letter.pdf");
    h.write();
    const auto warnings = h.dialogs->of_kind("warning");
    QCOMPARE(warnings.size(), std::size_t(1));
    QVERIFY2(warnings[0].text.contains(QStringLiteral("甲002 letter.pdf：用紙寸法がA4/A3以外")), qPrintable(warnings[0].text));
    QVERIFY(warnings[0].text.contains(QStringLiteral("【号証の連番・欠番チェック】")));
    QVERIFY(warnings[0].text.endsWith(QStringLiteral("詳細は「kelvra提出前レポート.txt」をご確認ください。")));
  }
};

// Returns the test as a plain QObject, so the class can stay in this source file; because it is
// defined here, its moc output is included at the end.
std::unique_ptr<QObject> make_write_flow_test() { return std::make_unique<WriteFlowTest>(); }

}  // namespace kelvra::ui::testing

#include "write_flow_test.moc"
