#include "test_support.hpp"
#include "ui/main_window.hpp"
#include "ui/screen_fit.hpp"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "fake_dialogs.hpp"
#include "gui_tests.hpp"
#include "image_fixtures.hpp"
#include "platform/ocr/text_recognizer.hpp"
#include "platform/os/filesystem.hpp"
#include "wording/error_text.hpp"

namespace kelvra::ui::testing {
namespace {

namespace fs = std::filesystem;

const Config& test_config() { return kelvra::testing::shipped_config(); }

// `pii_in_name`: categories of personal information found in the name, one note each.
FileRecord record(const std::string& name, Classification c, const std::vector<std::string>& pii_in_name = {}) {
  std::vector<Note> notes;
  for (const std::string& category : pii_in_name) {
    notes.push_back({.code = NoteCode::PII_MATCH, .match = PiiMatch{.category = category}});
  }
  // Size and format are fixed whatever the name says: 2048 bytes show as "2.0 KB", and even
  // "memo.docx" is listed as PDF.
  return FileRecord{.path = fs::path("/in") / platform::utf8_to_path(name),
                    .size_bytes = 2048,
                    .format_status = FormatStatus::RECORD_READY,
                    .detected_format = "PDF",
                    .classification = c,
                    .notes = std::move(notes)};
}

ScanFunction returning(std::vector<FileRecord> records) {
  return [records](const fs::path& dir, const Config&, const ScanEvents&) {
    return ScanResult{.root = dir, .records = records};
  };
}

void write_bytes(const QString& path, const std::string& bytes) {
  // Going through utf8_to_path keeps Japanese names whole, and binary mode keeps the line ends
  // inside file signatures as they are.
  std::ofstream out(platform::utf8_to_path(path.toStdString()), std::ios::binary);
  out << bytes;
}

// The window and the test share `dialogs`, which is declared first because the window's
// construction needs it. Without a scan function the window does its own scan of the folder.
struct Harness {
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::unique_ptr<MainWindow> window;

  explicit Harness(ScanFunction scan = nullptr)
      : window(std::make_unique<MainWindow>(test_config(), dialogs, std::move(scan))) {}

  template <typename T>
  T* find(const char* name) const {
    // Gives nullptr if no child has both this object name and this type; the shortcuts below count
    // on the widget being there.
    return window->findChild<T*>(name);
  }
  QLineEdit* input() const { return find<QLineEdit>("input_dir_edit"); }
  QLineEdit* output() const { return find<QLineEdit>("output_dir_edit"); }
  QPushButton* scan_button() const { return find<QPushButton>("scan_button"); }
  QString status() const { return find<QLabel>("status_label")->text(); }
  QString summary() const { return find<QLabel>("summary_label")->text(); }

  // Starts a scan of `dir` and waits for its outcome; false on a time-out.
  bool scan(const QString& dir) {
    input()->setText(dir);
    // Both spies are in place before the click, so no outcome can slip by. A failed scan also
    // counts as an outcome: true means finished, not successful.
    QSignalSpy done(window.get(), &MainWindow::scan_completed);
    QSignalSpy failed(window.get(), &MainWindow::scan_failed);
    QTest::mouseClick(scan_button(), Qt::LeftButton);
    return QTest::qWaitFor([&] { return done.count() + failed.count() > 0; }, 10000);
  }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void window_frame() {
    Harness h;
    QCOMPARE(h.window->windowTitle(), QStringLiteral("Drosk kelvraチェック ー kelvra（民事裁判書類電子提出システム）"
                                                     "「記録」提出前チェック・準備ツール"));
    // As designed where the screen has room (the test screen may be smaller).
    const QRect area = available_area(h.window.get());
    QCOMPARE(h.window->size(), fitted_size(QSize(1300, 700), area));
    QCOMPARE(h.window->minimumSize(), fitted_size(QSize(900, 500), area));
    QVERIFY(fs::exists(MainWindow::window_icon_path()));
    QVERIFY(!h.window->windowIcon().isNull());
    QCOMPARE(h.find<QPushButton>("write_button")->text(), QStringLiteral("ファイルを書き出し"));
    QVERIFY(h.status().isEmpty());
    QVERIFY(h.summary().isEmpty());
    QVERIFY(!h.window->scan_result());
  }

  void start_scan_reports_bad_input_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << "入力フォルダを選択してください。";
    QTest::newRow("blanks only") << "   \t" << "入力フォルダを選択してください。";
    QTest::newRow("ideographic blanks") << QStringLiteral("\u3000 \u3000") << "入力フォルダを選択してください。";
    QTest::newRow("missing") << "/no/such/folder" << "入力フォルダが見つかりません：/no/such/folder";
    QTest::newRow("missing, padded") << "  /no/such/folder  " << "入力フォルダが見つかりません：/no/such/folder";
  }
  void start_scan_reports_bad_input() {
    QFETCH(QString, field);
    QFETCH(QString, message);
    std::atomic<int> scans{0};
    Harness h([&](const fs::path&, const Config&, const ScanEvents&) {
      ++scans;
      return ScanResult{};
    });
    h.input()->setText(field);
    QTest::mouseClick(h.scan_button(), Qt::LeftButton);
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    QCOMPARE(h.dialogs->shown[0].kind, QStringLiteral("error"));
    QCOMPARE(h.dialogs->shown[0].title, QStringLiteral("エラー"));
    QCOMPARE(h.dialogs->shown[0].text, message);
    QVERIFY(h.scan_button()->isEnabled());
    QVERIFY(h.status().isEmpty());
    QTest::qWait(50);
    QCOMPARE(scans.load(), 0);
  }

  void a_file_is_not_a_folder() {
    QTemporaryDir dir;
    write_bytes(dir.filePath("a.txt"), "x");
    Harness h(returning({}));
    h.input()->setText(dir.filePath("a.txt"));
    QTest::mouseClick(h.scan_button(), Qt::LeftButton);
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    // The path exists but is no folder, and gets the same message as a missing one. Only the start
    // is compared, as the rest is the temporary path.
    QVERIFY(h.dialogs->shown[0].text.startsWith(QStringLiteral("入力フォルダが見つかりません：")));
  }

  void populates_rows_colours_and_summary() {
    QTemporaryDir dir;
    Harness h(returning({record("甲001_契約書.pdf", Classification::A_COMPLIANT),
                         record("乙002.pdf", Classification::B_NEEDS_FIX, {"first", "second"}),
                         record("memo.docx", Classification::C_NEEDS_CONVERSION),
                         record("a.txt", Classification::D_UNSUPPORTED),
                         record("b.bin", Classification::D_UNSUPPORTED)}));
    QVERIFY(h.scan(dir.path()));
    WrappingTable* table = h.window->table();
    QCOMPARE(table->row_count(), 5);
    // The three lists go by row, in the order of the records above.
    const QStringList names = {"甲001_契約書.pdf", "乙002.pdf", "memo.docx", "a.txt", "b.bin"};
    const QStringList labels = {"A：適合済み", "B：要修正", "C：要変換", "D：対象外", "D：対象外"};
    const QStringList colours = {"#e6f4ea", "#fff4e5", "#e8f0fe", "#f1f1f1", "#f1f1f1"};
    for (int i = 0; i < 5; ++i) {
      const auto row = table->get_row(i);
      QCOMPARE(row.value("filename"), names[i]);
      QCOMPARE(row.value("classification"), labels[i]);
      QCOMPARE(row.value("format"), QStringLiteral("PDF"));
      QCOMPARE(row.value("size"), QStringLiteral("2.0 KB"));
      QCOMPARE(table->row_background(i), QColor(colours[i]));
    }
    // The name begins with an evidence number, 甲001, so a file that needs no work is still offered
    // for stamping.
    QCOMPARE(table->get_row(0).value("processing"),
             QStringLiteral("適合済み（処理不要） / 証拠番号処理（右上スタンプ・枝番ファイル結合等）の適用候補：甲001"));
    // The two categories give one note each, joined by " / " in the order in which they were
    // given.
    QCOMPARE(table->get_row(1).value("notes"),
             QStringLiteral("ファイル名にfirstの可能性がある記載を検出 / ファイル名にsecondの可能性がある記載を検出"));
    // Classes A and B start ticked, C and D do not. The loop below checks that rows 0 and 1 alone
    // are enabled, so the others cannot be ticked later either.
    QCOMPARE(table->get_checked_states(), (std::vector<bool>{true, true, false, false, false}));
    QTableView* view = table->view();
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(bool(view->model()->index(i, 0).flags() & Qt::ItemIsEnabled), i < 2);
    }
    QCOMPARE(h.summary(), QStringLiteral("合計 5 件　|　A：適合済み 1 件　B：要修正 1 件　C：要変換 1 件　D：対象外 2 件"));
    QCOMPARE(h.status(), QStringLiteral("読み込み完了"));
    QVERIFY(h.scan_button()->isEnabled());
    QVERIFY(h.dialogs->shown.empty());
  }

  void empty_folder_gives_zero_counts() {
    QTemporaryDir dir;
    // No scan function here: the window reads a real, empty folder, which must count as a success
    // with its own wording and not as an error.
    Harness h;
    QVERIFY(h.scan(dir.path()));
    QCOMPARE(h.window->table()->row_count(), 0);
    QCOMPARE(h.summary(), QStringLiteral("合計 0 件　|　A：適合済み 0 件　B：要修正 0 件　C：要変換 0 件　D：対象外 0 件"));
    QCOMPARE(h.status(), QStringLiteral("読み込み完了（対象となるファイルがありません）"));
  }

  // Each generated file with the row the window must show for it. The PNG is
  // only a signature: its metadata cannot be read, which leaves it in class A.
  void scans_a_generated_folder_in_record_order() {
    struct Expected {
      QString label;
      QString colour;
      bool checked;
      QString processing;
    };
    // Keyed by name, since the order in which a folder is listed depends on the file system.
    const std::map<QString, Expected> expected = {
        {QStringLiteral("notes.txt"),
         {QStringLiteral("D：対象外"), "#f1f1f1", false, QStringLiteral("未対応形式のため処理対象外")}},
        {QStringLiteral("甲003_報告書.docx"),
         {QStringLiteral("C：要変換"), "#e8f0fe", false,
          QStringLiteral("DOCX形式のため要変換（本ツールは自動変換を行いません。対応形式〔PDF/MP4/MP3/JPEG/PNG〕に"
                         "変換したうえで再スキャンしてください）")}},
        // A build without text recognition (Windows for now) cannot read the
        // picture's text, and says so.
        {QStringLiteral("photo.png"),
         kelvra::platform::text_recognition_built_in()
             ? Expected{QStringLiteral("A：適合済み"), "#e6f4ea", true, QStringLiteral("適合済み（処理不要）")}
             : Expected{QStringLiteral("B：要修正"), "#fff4e5", true,
                        QStringLiteral("画像の文字を読み取れませんでした（個人情報は未確認）")}},
        // A damaged file is not called ready: nobody could check it.
        {QStringLiteral("broken.png"),
         {QStringLiteral("B：要修正"), "#fff4e5", true,
          QStringLiteral("ファイルを読み取れなかったため、メタデータを確認できませんでした（ファイルを開いて内容を確認してください） / "
                         "画像の文字を読み取れませんでした（個人情報は未確認）")}},
        {QStringLiteral("偽物.pdf"),
         {QStringLiteral("D：対象外"), "#f1f1f1", false,
          QStringLiteral("拡張子と実体（中身）が一致しないため要確認")}},
    };
    QTemporaryDir dir;
    write_bytes(dir.filePath("notes.txt"), "plain text");
    // A DOCX is a ZIP archive, and the ZIP signature with zeros after it is enough for the file to
    // be listed as one.
    write_bytes(dir.filePath("甲003_報告書.docx"), std::string("PK\x03\x04", 4) + std::string(60, '\0'));
    write_bytes(dir.filePath("photo.png"), kelvra::testing::make_png({}));
    // The signature is that of a PNG, so the format is recognised while nothing after it can be
    // read. The next line gives the same bytes a .pdf name, and there the mismatch between name
    // and content decides: class D instead of B.
    write_bytes(dir.filePath("broken.png"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60, '\0'));
    write_bytes(dir.filePath("偽物.pdf"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60, '\0'));
    Harness h;
    QVERIFY(h.scan(dir.path()));
    QVERIFY(h.dialogs->shown.empty());
    const auto& records = h.window->scan_result()->records;
    // Equal counts, together with the checks below that every name is expected and none comes
    // twice, show that each file has exactly one row.
    QCOMPARE(records.size(), expected.size());
    WrappingTable* table = h.window->table();
    QCOMPARE(table->row_count(), int(expected.size()));
    QSet<QString> seen;
    for (int i = 0; i < table->row_count(); ++i) {
      const auto row = table->get_row(i);
      const QString name = row.value("filename");
      // Rows follow the records, which keep the folder's listing order.
      QCOMPARE(name, QString::fromStdString(platform::path_to_utf8(records[std::size_t(i)].path.filename())));
      const auto it = expected.find(name);
      QVERIFY2(it != expected.end(), qPrintable(QStringLiteral("unexpected row: ") + name));
      QVERIFY2(!seen.contains(name), qPrintable(QStringLiteral("row shown twice: ") + name));
      seen.insert(name);
      QCOMPARE(row.value("classification"), it->second.label);
      QCOMPARE(table->row_background(i), QColor(it->second.colour));
      QCOMPARE(table->get_checked_states()[std::size_t(i)], it->second.checked);
      QCOMPARE(row.value("processing"), it->second.processing);
    }
    QCOMPARE(seen.size(), qsizetype(expected.size()));
    QCOMPARE(h.summary(),
             QStringLiteral("合計 5 件　|　A：適合済み 1 件　B：要修正 1 件　C：要変換 1 件　D：対象外 2 件"));
  }

  // While a scan runs, nothing can be written and 「中止」 stops it after the
  // current file; the window is then as before the scan, without its result.
  void a_running_scan_can_be_stopped_and_blocks_writing() {
    QTemporaryDir dir;
    std::atomic<int> files_read{0};
    Harness h([&](const fs::path& root, const Config&, const ScanEvents& events) {
      for (std::size_t i = 1; i <= 100000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++files_read;
        events.progress(i, 100000);
      }
      return ScanResult{.root = root};
    });
    auto* write = h.find<QPushButton>("write_button");
    auto* stop = h.find<QPushButton>("stop_scan_button");
    QVERIFY(!stop->isVisible());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    QVERIFY(!stop->isVisible());
    QSignalSpy ended(h.window.get(), &MainWindow::scan_failed);
    h.input()->setText(dir.path());
    QTest::mouseClick(h.scan_button(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return files_read > 0; }, 5000));
    QVERIFY(!write->isEnabled());
    QVERIFY(!h.scan_button()->isEnabled());
    QVERIFY(stop->isVisible() && stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, 5000));
    QCOMPARE(h.status(), QStringLiteral("読み込みを中止しました。"));
    QVERIFY(files_read < 100000);
    QVERIFY(write->isEnabled());
    QVERIFY(h.scan_button()->isEnabled());
    QVERIFY(!stop->isVisible());
    QVERIFY(!h.window->scan_result());
  }

  void failed_scan_keeps_previous_result() {
    QTemporaryDir dir;
    std::atomic<bool> fail{false};
    Harness h([&](const fs::path& root, const Config&, const ScanEvents&) {
      if (fail) {
        throw fs::filesystem_error("cannot list", root, std::make_error_code(std::errc::permission_denied));
      }
      return ScanResult{.root = root, .records = {record("甲001.pdf", Classification::A_COMPLIANT)}};
    });
    QVERIFY(h.scan(dir.path()));
    const QString first_summary = h.summary();
    fail = true;
    QVERIFY(h.scan(dir.path()));
    QCOMPARE(h.status(), QStringLiteral("読み込みに失敗しました。"));
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    QCOMPARE(h.dialogs->shown[0].title, QStringLiteral("エラー"));
    const QString text = h.dialogs->shown[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("読み込み中にエラーが発生しました：\n")) &&
                 text.contains(QStringLiteral("アクセスが拒否されました")),
             qPrintable(text));
    QCOMPARE(h.window->table()->row_count(), 0);
    QVERIFY(h.window->scan_result());
    QCOMPARE(h.window->scan_result()->records.size(), std::size_t(1));
    QVERIFY(!first_summary.isEmpty());
    QCOMPARE(h.summary(), QString());  // no summary of another folder above the empty table
    QVERIFY(h.scan_button()->isEnabled());
  }

  void scan_button_waits_for_the_outcome_and_shows_progress() {
    QTemporaryDir dir;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> scans{0};
    Harness h([&, released](const fs::path& root, const Config&, const ScanEvents& events) {
      ++scans;
      events.progress(1, 3);
      released.wait();
      return ScanResult{.root = root};
    });
    h.input()->setText(dir.path());
    QSignalSpy done(h.window.get(), &MainWindow::scan_completed);
    QTest::mouseClick(h.scan_button(), Qt::LeftButton);
    QVERIFY(!h.scan_button()->isEnabled());
    QTRY_COMPARE(h.status(), QStringLiteral("読み込み中... 1 / 3"));
    // A second start while the first runs does nothing.
    h.window->start_scan();
    release.set_value();
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(h.scan_button()->isEnabled());
    QCOMPARE(h.status(), QStringLiteral("読み込み完了（対象となるファイルがありません）"));
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
    QCOMPARE(scans.load(), 1);
  }

  void closing_during_a_scan_stops_the_worker() {
    QTemporaryDir dir;
    std::atomic<bool> started{false};
    std::atomic<bool> left{false};
    auto h = std::make_unique<Harness>([&](const fs::path& root, const Config&, const ScanEvents& events) {
      started = true;
      struct Leave {
        std::atomic<bool>& flag;
        ~Leave() { flag = true; }
      } leave{left};
      for (std::size_t i = 1;; ++i) {
        events.progress(i, i + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return ScanResult{.root = root};
    });
    h->input()->setText(dir.path());
    QTest::mouseClick(h->scan_button(), Qt::LeftButton);
    QTRY_VERIFY(started.load());
    h.reset();
    QVERIFY(left.load());
  }

  void output_chooser_asks_about_the_input_folder_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("expected_output");
    QTest::newRow("same, yes") << "/work/case" << "/work/case" << true << true << "/work/case";
    QTest::newRow("same, no") << "/work/case" << "/work/case" << true << false << "previous";
    // Differs from the picked folder only in letter case and in the closing separator, and must
    // still count as the same one.
    QTest::newRow("case and separator") << "/Work/Case/" << "/work/case" << true << true << "/work/case";
    QTest::newRow("inside, yes") << "/work/case" << "/work/case/out" << true << true << "/work/case/out";
    QTest::newRow("other folder") << "/work/case" << "/work/out" << false << false << "/work/out";
    // A blank input field gives nothing to compare with, so the choice is taken without a
    // question.
    QTest::newRow("no input") << "  " << "/work/case" << false << false << "/work/case";
  }
  void output_chooser_asks_about_the_input_folder() {
    QFETCH(QString, input);
    QFETCH(QString, picked);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QFETCH(QString, expected_output);
    Harness h;
    h.input()->setText(input);
    h.output()->setText("previous");
    h.dialogs->folder_answers.push_back(picked);
    // Queued in every row; where no question is expected it is left unused, and the count of
    // dialogs below shows that none was asked.
    h.dialogs->yes_no_answers.push_back(answer);
    QTest::mouseClick(h.find<QPushButton>("choose_output_button"), Qt::LeftButton);
    QCOMPARE(h.dialogs->shown[0].title, QStringLiteral("出力フォルダを選択"));
    QCOMPARE(h.dialogs->shown.size(), std::size_t(asked ? 2 : 1));
    if (asked) {
      QCOMPARE(h.dialogs->shown[1].title, QStringLiteral("確認"));
      // Of the rows that ask, only the one for a folder inside the input ends in "/out", so the
      // ending picks the expected wording.
      const QString where = picked.endsWith(QStringLiteral("/out")) ? QStringLiteral("の中にあります。")
                                                                    : QStringLiteral("と同一です。");
      QCOMPARE(h.dialogs->shown[1].text, QStringLiteral("出力フォルダが入力フォルダ") + where +
                                             QStringLiteral("\n処理結果の書き出し時に元ファイルを上書きする可能性があります。"
                                                            "続行しますか？"));
    }
    QCOMPARE(h.output()->text(), expected_output);
    QCOMPARE(h.input()->text(), input);
  }

  void choosers_leave_fields_on_cancel() {
    // No answers are queued, so both choosers act as cancelled until one is added further down.
    Harness h;
    h.input()->setText("in");
    h.output()->setText("out");
    QTest::mouseClick(h.find<QPushButton>("choose_input_button"), Qt::LeftButton);
    QTest::mouseClick(h.find<QPushButton>("choose_output_button"), Qt::LeftButton);
    QCOMPARE(h.input()->text(), QStringLiteral("in"));
    QCOMPARE(h.output()->text(), QStringLiteral("out"));
    h.dialogs->folder_answers.push_back(QStringLiteral("/picked"));
    QTest::mouseClick(h.find<QPushButton>("choose_input_button"), Qt::LeftButton);
    QCOMPARE(h.input()->text(), QStringLiteral("/picked"));
    QCOMPARE(h.dialogs->shown[0].title, QStringLiteral("入力フォルダを選択"));
  }

  void configuration_that_cannot_load_is_shown() {
    QTemporaryDir dir;
    write_bytes(dir.filePath("config.yaml"), "upload:\n  max_total_mb: 200\n");
    const fs::path path = platform::utf8_to_path(dir.filePath("config.yaml").toStdString());
    std::string expected;
    // The expected message is made from the same error by the same wording function, so the test
    // checks that it reaches the dialog and does not fix its text.
    try {
      load_config(path);
    } catch (const Error& e) {
      expected = wording::error_text(e);
    }
    // Guards against a configuration that loads after all: then nothing would be caught and there
    // would be no message to compare.
    QVERIFY(!expected.empty());
    auto dialogs = std::make_shared<FakeDialogs>();
    // The loader is passed as a function so that its error is raised inside open_main_window,
    // which must show it and return nothing.
    QVERIFY(!open_main_window(dialogs, [&] { return load_config(path); }));
    QCOMPARE(dialogs->shown.size(), std::size_t(1));
    QCOMPARE(dialogs->shown[0].kind, QStringLiteral("error"));
    QCOMPARE(dialogs->shown[0].title, QStringLiteral("エラー"));
    QCOMPARE(dialogs->shown[0].text, QString::fromStdString(expected));

    // The counterpart: with a configuration that loads there is a window and no dialog.
    auto fine = std::make_shared<FakeDialogs>();
    QVERIFY(open_main_window(fine, [] { return test_config(); }));
    QVERIFY(fine->shown.empty());
  }

  void folder_fields_trim_blanks() {
    Harness h;
    h.input()->setText("  /a/b  ");
    h.output()->setText("\t");
    QCOMPARE(h.window->input_folder(), std::optional<fs::path>("/a/b"));
    // A field with only blanks counts as no folder, not as an empty path.
    QCOMPARE(h.window->output_folder(), std::nullopt);
  }
};

// The class is local to this source file, which is why the file includes its own .moc at the end;
// callers get it as a QObject.
std::unique_ptr<QObject> make_main_window_test() { return std::make_unique<MainWindowTest>(); }

}  // namespace kelvra::ui::testing

#include "main_window_test.moc"
