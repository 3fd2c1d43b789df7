// The window while text recognition runs after the quick checks: the table
// is shown at once and its rows are filled in, the status line counts the
// pages, 「中止」 and closing stop it, and a write asks whether to wait.
// The scan is the test's own, released step by step.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "fake_dialogs.hpp"
#include "gui_tests.hpp"
#include "platform/os/filesystem.hpp"
#include "test_support.hpp"
#include "ui/main_window.hpp"
#include "ui/wrapping_table.hpp"

namespace kelvra::ui::testing {
namespace {

namespace fs = std::filesystem;

const Config& test_config() { return kelvra::testing::shipped_config(); }

FileRecord record(const std::string& name, Classification c, std::vector<Note> notes = {}) {
  return FileRecord{.path = fs::path("/in") / platform::utf8_to_path(name),
                    .size_bytes = 2048,
                    .format_status = FormatStatus::RECORD_READY,
                    .detected_format = "PDF",
                    .classification = c,
                    .notes = std::move(notes)};
}

Note pending(std::vector<int> pages) {
  return {.code = NoteCode::RECOGNITION_PENDING, .check = CheckKind::PII_TEXT, .pages = std::move(pages)};
}

Note stopped(std::vector<int> pages) {
  return {.code = NoteCode::NOT_RECOGNIZED, .check = CheckKind::PII_TEXT, .pages = std::move(pages),
          .error = Error(ErrorCode::OCR_STOPPED)};
}

// Two files and three pages to read: 甲002's one page, then 甲001's two.
// Each step waits until the test has released it or a stop was asked.
struct StagedScan {
  std::atomic<int> released{0};
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> left{false};

  std::vector<FileRecord> quick = {record("甲001.pdf", Classification::B_NEEDS_FIX, {pending({1, 2})}),
                                   record("甲002.pdf", Classification::B_NEEDS_FIX, {pending({1})})};
  std::vector<FileRecord> done = {record("甲001.pdf", Classification::B_NEEDS_FIX),
                                  record("甲002.pdf", Classification::A_COMPLIANT)};

  // True when released, false when stopped.
  bool wait_for(int step, const ScanEvents& events) {
    for (int i = 0; i < 20000; ++i) {
      if (events.stop_pieces != nullptr && events.stop_pieces->load()) {
        saw_stop = true;
        return false;
      }
      if (released >= step) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ScanFunction function() {
    return [this](const fs::path& root, const Config&, const ScanEvents& events) {
      struct Leave {
        std::atomic<bool>& flag;
        ~Leave() { flag = true; }
      } leave{left};
      events.progress(1, 2);
      events.progress(2, 2);
      events.quick_checks_done(quick, 3);
      std::vector<FileRecord> records = quick;
      if (wait_for(1, events)) {
        events.pieces_progress(1, 3);
        records[1] = done[1];
        events.record_finished(1, records[1]);
      } else {
        records[1] = record("甲002.pdf", Classification::B_NEEDS_FIX, {stopped({1})});
        events.record_finished(1, records[1]);
      }
      const bool second = !saw_stop && wait_for(2, events);
      records[0] = second ? done[0] : record("甲001.pdf", Classification::B_NEEDS_FIX, {stopped({1, 2})});
      events.pieces_progress(3, 3);
      events.record_finished(0, records[0]);
      return ScanResult{.root = root, .records = records};
    };
  }
};

struct Harness {
  StagedScan scan;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(test_config(), dialogs, scan.function());
  QTemporaryDir dir;

  template <typename T>
  T* find(const char* name) const {
    return window->findChild<T*>(name);
  }
  QString status() const { return find<QLabel>("status_label")->text(); }
  QString cell(int row, const char* key) const { return window->table()->get_row(row).value(key); }

  // Starts the scan and waits for the table of the quick checks.
  bool start() {
    find<QLineEdit>("input_dir_edit")->setText(dir.path());
    QSignalSpy shown(window.get(), &MainWindow::quick_checks_shown);
    QTest::mouseClick(find<QPushButton>("scan_button"), Qt::LeftButton);
    return QTest::qWaitFor([&] { return shown.count() == 1; }, 10000);
  }
};

}  // namespace

class RecognitionFillInTest : public QObject {
  Q_OBJECT

 private slots:
  void the_table_shows_before_recognition_ends_and_its_rows_fill_in() {
    Harness h;
    QSignalSpy completed(h.window.get(), &MainWindow::scan_completed);
    QSignalSpy recognized(h.window.get(), &MainWindow::row_recognized);
    QVERIFY(h.start());
    QCOMPARE(completed.count(), 0);
    QCOMPARE(h.window->table()->row_count(), 2);
    QCOMPARE(h.status(), QStringLiteral("文字認識中：0 / 3 ページ"));
    QCOMPARE(h.cell(1, "classification"), QStringLiteral("B：要修正"));
    QCOMPARE(h.cell(1, "notes"), QStringLiteral("1ページ目は画像のみのため、文字認識で読み取り中です"));
    // Looking and ticking go on; writing asks first; a new scan waits.
    QVERIFY(h.find<QPushButton>("write_button")->isEnabled());
    QVERIFY(!h.find<QPushButton>("scan_button")->isEnabled());
    QVERIFY(h.find<QPushButton>("stop_scan_button")->isVisibleTo(h.window.get()));
    h.window->table()->toggle_row(0);

    h.scan.released = 1;
    QTRY_COMPARE(recognized.count(), 1);
    QCOMPARE(recognized[0][0].toInt(), 1);
    QCOMPARE(h.cell(1, "classification"), QStringLiteral("A：適合済み"));
    QCOMPARE(h.cell(1, "notes"), QString());
    QCOMPARE(h.status(), QStringLiteral("文字認識中：1 / 3 ページ"));
    QCOMPARE(h.window->scan_result()->records[1], h.scan.done[1]);
    QVERIFY(h.find<QLabel>("summary_label")->text().contains(QStringLiteral("A：適合済み 1 件")));

    h.scan.released = 2;
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(h.status(), QStringLiteral("読み込み完了"));
    QCOMPARE(h.cell(0, "notes"), QString());
    // The user's tick survived the row's new record.
    QCOMPARE(h.window->table()->get_checked_states(), (std::vector<bool>{false, true}));
    QVERIFY(h.find<QPushButton>("scan_button")->isEnabled());
    QVERIFY(!h.find<QPushButton>("stop_scan_button")->isVisibleTo(h.window.get()));
    QVERIFY(h.dialogs->shown.empty());
  }

  // 「中止」 after the table came: the rows stay, the pages not read say why
  // and their files are not ready.
  void stopping_the_recognition_keeps_the_table_and_names_the_pages() {
    Harness h;
    QSignalSpy completed(h.window.get(), &MainWindow::scan_completed);
    QVERIFY(h.start());
    QTest::mouseClick(h.find<QPushButton>("stop_scan_button"), Qt::LeftButton);
    QTRY_COMPARE(completed.count(), 1);
    QVERIFY(h.scan.saw_stop.load());
    QCOMPARE(h.window->table()->row_count(), 2);
    QCOMPARE(h.status(), QStringLiteral("読み込み完了（文字認識は途中で中止しました。読み取っていないページは備考に記載しています）"));
    QCOMPARE(h.cell(0, "notes"),
             QStringLiteral("1、2ページ目の文字を読み取れなかったため、個人情報パターンの検出を行っていません（文字認識を途中で中止した）"));
    QCOMPARE(h.cell(1, "classification"), QStringLiteral("B：要修正"));
    QVERIFY(h.find<QPushButton>("scan_button")->isEnabled());
  }

  // 「ファイルを書き出し」 during recognition: wait (the write starts when it
  // ends, unless 「中止」 is pressed meanwhile), stop it and write, or cancel
  // (nothing happens). With no output folder, the write's own first check
  // shows that it started.
  void a_write_during_recognition_asks_first_data() {
    QTest::addColumn<int>("answer");  // -1: cancel
    QTest::addColumn<bool>("then_stop");  // 「中止」 pressed while the write waits
    QTest::addColumn<bool>("stops");
    QTest::addColumn<bool>("writes");
    QTest::newRow("wait") << 0 << false << false << true;
    QTest::newRow("wait, then stop") << 0 << true << true << false;
    QTest::newRow("without") << 1 << false << true << true;
    QTest::newRow("cancel") << -1 << false << false << false;
  }
  void a_write_during_recognition_asks_first() {
    QFETCH(int, answer);
    QFETCH(bool, then_stop);
    QFETCH(bool, stops);
    QFETCH(bool, writes);
    Harness h;
    QSignalSpy completed(h.window.get(), &MainWindow::scan_completed);
    QVERIFY(h.start());
    h.scan.released = 1;
    QTRY_COMPARE(h.status(), QStringLiteral("文字認識中：1 / 3 ページ"));
    h.dialogs->choice_answers.push_back(answer < 0 ? std::nullopt : std::optional<int>(answer));
    QTest::mouseClick(h.find<QPushButton>("write_button"), Qt::LeftButton);
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    QCOMPARE(h.dialogs->shown[0].kind, QStringLiteral("choice"));
    QCOMPARE(h.dialogs->shown[0].title, QStringLiteral("文字認識が終わっていません"));
    QVERIFY(h.dialogs->shown[0].text.startsWith(
        QStringLiteral("画像のみのページの文字認識がまだ終わっていません（1 / 3 ページ）。")));
    QCOMPARE(h.dialogs->choices[0], (std::vector<QString>{QStringLiteral("文字認識が終わってから書き出す"),
                                                          QStringLiteral("文字認識を中止して書き出す"),
                                                          QStringLiteral("キャンセル")}));
    if (answer == 0) {
      QCOMPARE(h.status(), QStringLiteral("文字認識中：1 / 3 ページ（終わると書き出しを始めます）"));
      QVERIFY(!h.find<QPushButton>("write_button")->isEnabled());
      QTest::qWait(50);
      QCOMPARE(h.dialogs->shown.size(), std::size_t(1));  // nothing written meanwhile
      if (then_stop) {
        QTest::mouseClick(h.find<QPushButton>("stop_scan_button"), Qt::LeftButton);
      } else {
        h.scan.released = 2;
      }
    }
    if (answer < 0) h.scan.released = 2;
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(h.scan.saw_stop.load(), stops);
    if (writes) {
      QTRY_COMPARE(h.dialogs->shown.size(), std::size_t(2));
      QCOMPARE(h.dialogs->shown[1].kind, QStringLiteral("error"));
    } else {
      QTest::qWait(50);
      QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    }
  }

  // 「中止」 after the last file's quick check, before its table came: the
  // scan ends stopped, as a stop during the quick checks does, never as a
  // table whose recognition was stopped.
  void a_stop_before_the_table_came_stops_the_scan() {
    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow window(test_config(), dialogs, [](const fs::path& root, const Config&, const ScanEvents& events) {
      events.progress(1, 1);
      // The table goes out only once the stop was asked: the click came first.
      for (int i = 0; i < 20000 && !events.stop_pieces->load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      events.quick_checks_done({record("甲001.pdf", Classification::B_NEEDS_FIX, {pending({1})})}, 1);
      const FileRecord left = record("甲001.pdf", Classification::B_NEEDS_FIX, {stopped({1})});
      events.pieces_progress(1, 1);
      events.record_finished(0, left);
      return ScanResult{.root = root, .records = {left}};
    });
    QTemporaryDir dir;
    window.findChild<QLineEdit*>("input_dir_edit")->setText(dir.path());
    QSignalSpy stopped_scan(&window, &MainWindow::scan_failed);
    QSignalSpy completed(&window, &MainWindow::scan_completed);
    QSignalSpy shown(&window, &MainWindow::quick_checks_shown);
    QTest::mouseClick(window.findChild<QPushButton*>("scan_button"), Qt::LeftButton);
    // The last file's quick check is reported: the worker is past them.
    QTRY_COMPARE(window.findChild<QLabel*>("status_label")->text(), QStringLiteral("読み込み中... 1 / 1"));
    QTest::mouseClick(window.findChild<QPushButton*>("stop_scan_button"), Qt::LeftButton);
    QTRY_COMPARE(stopped_scan.count(), 1);
    QTest::qWait(50);
    QCOMPARE(completed.count(), 0);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(window.table()->row_count(), 0);
    QVERIFY(!window.scan_result());
    QCOMPARE(window.findChild<QLabel*>("status_label")->text(), QStringLiteral("読み込みを中止しました。"));
    QVERIFY(window.findChild<QPushButton*>("scan_button")->isEnabled());
    QVERIFY(dialogs->shown.empty());
  }

  // A scan that fails after its quick checks leaves nothing to write: the
  // records whose pictures were never read go with the table.
  void a_failure_after_the_quick_checks_leaves_no_records() {
    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow window(test_config(), dialogs, [](const fs::path& root, const Config&, const ScanEvents& events) {
      events.quick_checks_done({record("甲001.pdf", Classification::B_NEEDS_FIX, {pending({1})})}, 1);
      throw fs::filesystem_error("cannot read", root, std::make_error_code(std::errc::io_error));
      return ScanResult{};
    });
    QTemporaryDir dir;
    window.findChild<QLineEdit*>("input_dir_edit")->setText(dir.path());
    QSignalSpy failed(&window, &MainWindow::scan_failed);
    QTest::mouseClick(window.findChild<QPushButton*>("scan_button"), Qt::LeftButton);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(window.table()->row_count(), 0);
    QVERIFY(!window.scan_result());
    QCOMPARE(dialogs->of_kind("error").size(), std::size_t(1));
  }

  // The real question: Enter takes the first choice (waiting), Escape
  // cancels, and each button says what it does.
  void the_question_answers_as_its_buttons_say_data() {
    QTest::addColumn<QString>("press");  // "enter", "escape" or a button's text
    QTest::addColumn<int>("answer");     // -1: nothing
    QTest::newRow("enter") << "enter" << 0;
    QTest::newRow("escape") << "escape" << -1;
    QTest::newRow("second") << "文字認識を中止して書き出す" << 1;
    QTest::newRow("cancel") << "キャンセル" << -1;
  }
  void the_question_answers_as_its_buttons_say() {
    QFETCH(QString, press);
    QFETCH(int, answer);
    auto buttons = std::make_shared<QStringList>();
    QTimer::singleShot(0, [press, buttons] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      for (const QPushButton* b : box->findChildren<QPushButton*>()) *buttons << b->text();
      if (press == "enter" || press == "escape") {
        QTest::keyClick(box, press == "enter" ? Qt::Key_Return : Qt::Key_Escape);
        return;
      }
      for (QPushButton* b : box->findChildren<QPushButton*>()) {
        if (b->text() == press) return b->click();
      }
      box->close();
    });
    QtDialogService dialogs;
    const std::optional<int> chosen =
        dialogs.ask_choice(nullptr, QStringLiteral("文字認識が終わっていません"), QStringLiteral("q"),
                           {QStringLiteral("文字認識が終わってから書き出す"), QStringLiteral("文字認識を中止して書き出す")},
                           QStringLiteral("キャンセル"));
    QCOMPARE(chosen, answer < 0 ? std::nullopt : std::optional<int>(answer));
    buttons->sort();
    QCOMPARE(*buttons, (QStringList{QStringLiteral("キャンセル"), QStringLiteral("文字認識が終わってから書き出す"),
                                    QStringLiteral("文字認識を中止して書き出す")}));
  }

  void closing_the_window_stops_the_recognition() {
    auto h = std::make_unique<Harness>();
    QVERIFY(h->start());
    StagedScan& scan = h->scan;
    std::atomic<bool>& left = scan.left;
    h->window->close();
    h->window.reset();
    QVERIFY(left.load());
    QVERIFY(scan.saw_stop.load());
  }

  // A write that waits for the recognition goes with the window: closing
  // it is no answer to write, even while the event loop runs on.
  void closing_the_window_drops_a_waiting_write() {
    Harness h;
    QSignalSpy completed(h.window.get(), &MainWindow::scan_completed);
    QVERIFY(h.start());
    h.dialogs->choice_answers.push_back(0);
    QTest::mouseClick(h.find<QPushButton>("write_button"), Qt::LeftButton);
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    h.window->close();
    QTRY_COMPARE(completed.count(), 1);
    QVERIFY(h.scan.saw_stop.load());
    QTest::qWait(50);
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
  }
};

std::unique_ptr<QObject> make_recognition_fill_in_test() { return std::make_unique<RecognitionFillInTest>(); }

}  // namespace kelvra::ui::testing

#include "recognition_fill_in_test.moc"
