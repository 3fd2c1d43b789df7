// The window as a keyboard, mouse-drag and Japanese-language user meets it:
// keys in the table and the fields, drops from the file manager, Qt's own
// texts, and the checks that keep a write from using a stale or risky folder.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QRegularExpression>
#include <QUrl>

#include "gui_tests.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"
#include "presentation/report_writer.hpp"
#include "ui/result_rows.hpp"
#include "ui/theme.hpp"
#include "ui/write_review_dialog.hpp"
#include "write_fixtures.hpp"

namespace kelvra::ui::testing {
namespace {

namespace fs = std::filesystem;
using kelvra::testing::TempDir;

const Config& test_config() {
  static const Config config = load_config(fs::path(KELVRA_SOURCE_DIR) / "config.yaml");
  return config;
}

// Three evidence PDFs and a Word file: rows A, A, A and C in some order.
struct Habits : WriteHarness {
  Habits() : WriteHarness(test_config()) {
    write_evidence_pdf(in.path() / "甲001 契約書.pdf", "contract");
    write_evidence_pdf(in.path() / "甲002 報告書.pdf", "report");
    write_evidence_pdf(in.path() / "甲004 図面.pdf", "plan");
    kelvra::testing::write_file(in.path() / "memo.docx", std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  }
  template <typename T>
  T* find(const char* name) const {
    return window->findChild<T*>(name);
  }
  QLineEdit* input() const { return find<QLineEdit>("input_dir_edit"); }
  QLineEdit* output() const { return find<QLineEdit>("output_dir_edit"); }
  QTableView* view() const { return window->table()->view(); }
  bool show() {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
  }
  bool wait_scan(QSignalSpy& done) { return QTest::qWaitFor([&] { return done.count() > 0; }, 20000); }
  std::vector<int> rows_of_class(Classification c) const {
    std::vector<int> rows;
    const QString label = QString::fromStdString(CLASSIFICATION_LABELS.at(c));
    for (int r = 0; r < window->table()->row_count(); ++r) {
      if (window->table()->get_row(r).value("classification") == label) rows.push_back(r);
    }
    return rows;
  }
};

QMimeData* urls(const std::vector<fs::path>& paths) {
  auto* mime = new QMimeData;
  QList<QUrl> list;
  for (const auto& p : paths) list << QUrl::fromLocalFile(QString::fromStdString(platform::path_to_utf8(p)));
  mime->setUrls(list);
  mime->setText(list.value(0).toString());  // file managers send the text too
  return mime;
}

// A drag entering `target` and dropped there, as the file manager sends it;
// true when the target accepted the drag.
bool drop(QWidget* target, QMimeData* mime) {
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) {
    delete mime;
    return false;
  }
  QDropEvent dropped(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &dropped);
  delete mime;
  return dropped.isAccepted();
}

QString without_mnemonic(QString text) {
  static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
  return text.remove(mnemonic);
}

}  // namespace

class WindowHabitsTest : public QObject {
  Q_OBJECT

 private slots:
  // Enter in the input field scans; afterwards the focus is on the table,
  // whose first row is current, not in the output field with its text
  // selected.
  void enter_scans_and_the_focus_stays_on_the_table() {
    Habits h;
    QVERIFY(h.show());
    h.output()->setText(QStringLiteral("/somewhere"));
    h.input()->setFocus();
    h.input()->setText(native(h.in.path()));
    QSignalSpy done(h.window.get(), &MainWindow::scan_completed);
    QTest::keyClick(h.input(), Qt::Key_Return);
    QVERIFY(h.wait_scan(done));
    QCOMPARE(h.window->table()->row_count(), 4);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(h.view()));
    QVERIFY(!h.output()->hasSelectedText());
    QCOMPARE(h.window->table()->current_row(), 0);
  }

  // Arrows move the current row, also across a C row; Space ticks and
  // clears an A row and leaves a C row alone; Tab and Shift+Tab leave.
  void keyboard_in_the_table() {
    Habits h;
    QVERIFY(h.show());
    QVERIFY(h.scan());
    WrappingTable* table = h.window->table();
    const int c_row = h.rows_of_class(Classification::C_NEEDS_CONVERSION).at(0);
    h.view()->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return h.view()->hasFocus(); }, 2000));
    table->set_current_row(0);
    for (int row = 1; row < 4; ++row) {
      QTest::keyClick(h.view(), Qt::Key_Down);
      QCOMPARE(table->current_row(), row);
    }
    QTest::keyClick(h.view(), Qt::Key_Down);  // stays on the last row
    QCOMPARE(table->current_row(), 3);
    QTest::keyClick(h.view(), Qt::Key_Home);
    QCOMPARE(table->current_row(), 0);

    for (int row = 0; row < 4; ++row) {
      table->set_current_row(row);
      const bool before = table->get_checked_states()[static_cast<std::size_t>(row)];
      QTest::keyClick(h.view(), Qt::Key_Space);
      const bool after = table->get_checked_states()[static_cast<std::size_t>(row)];
      QCOMPARE(after, row == c_row ? before : !before);
      if (row != c_row) QTest::keyClick(h.view(), Qt::Key_Space);  // back
    }

    // Shift+Tab reaches the write button, and Enter presses it; Tab goes on
    // past the table.
    QTest::keyClick(h.view(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(h.find<QPushButton>("write_button")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(h.dialogs->of_kind("error").size(), std::size_t(1));
    QCOMPARE(h.dialogs->of_kind("error")[0].text, QStringLiteral("出力フォルダを選択してください。"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(h.view()));
    QTest::keyClick(h.view(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != h.view());
    h.view()->setFocus();
    QTest::keyClick(h.view(), Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(QApplication::focusWidget() != h.view());
  }

  // From the first key to the written report without the mouse: the paths
  // typed, Enter to scan, Shift+Tab back to the output field, Tab to the
  // write button, and Enter in each real review dialog.
  void keyboard_only_write() {
    Habits h;
    int reviewed = 0;
    h.dialogs->review_handler = [&](const FakeDialogs::Review& r, const FilenameConfig& f,
                                    const EvidenceStampConfig& s) {
      WriteReviewDialog dialog(h.window.get(), r.item, r.index, r.total, f, s);
      dialog.show();
      dialog.activateWindow();
      // The key goes wherever the dialog put the focus when it opened.
      if (!QTest::qWaitFor([&] { return dialog.isAncestorOf(QApplication::focusWidget()); }, 5000)) {
        return std::optional<PlannedCopy>();
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      if (!QTest::qWaitFor([&] { return !dialog.preview_pane()->busy(); }, 20000)) return std::optional<PlannedCopy>();
      ++reviewed;
      return dialog.result();
    };
    QVERIFY(h.show());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(h.input()));
    QTest::keyClicks(h.input(), native(h.in.path()));
    QSignalSpy done(h.window.get(), &MainWindow::scan_completed);
    QTest::keyClick(h.input(), Qt::Key_Return);
    QVERIFY(h.wait_scan(done));
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(h.output()));
    QTest::keyClicks(h.output(), native(h.out.path()));
    QTest::keyClick(h.output(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(h.find<QPushButton>("write_button")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(reviewed, 3);
    QCOMPARE(h.dialogs->of_kind("error").size(), std::size_t(0));
    for (const std::string& name : std::vector<std::string>{"甲001 契約書.pdf", "甲002 報告書.pdf", "甲004 図面.pdf", REPORT_FILENAME}) {
      QVERIFY2(fs::exists(h.out.path() / platform::utf8_to_path(name)), name.c_str());
    }
    QCOMPARE(h.status(), QStringLiteral("書き出し完了（3 件・1 回分）"));
  }

  // The current row carries a frame in the accent colour over its own
  // colour while the table has the focus, and none without it.
  void current_row_is_framed() {
    Habits h;
    QVERIFY(h.show());
    QVERIFY(h.scan());
    h.window->table()->set_current_row(1);
    const QModelIndex cell = h.view()->model()->index(1, 2);
    auto top_edge = [&] {
      const QImage image = h.view()->viewport()->grab().toImage();
      const QRect r = h.view()->visualRect(cell);
      const qreal ratio = image.devicePixelRatio();
      return image.pixelColor(int((r.left() + r.width() / 2) * ratio), int(r.top() * ratio));
    };
    h.view()->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return h.view()->hasFocus(); }, 2000));
    QCOMPARE(top_edge(), QColor(ACCENT));
    h.input()->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return !h.view()->hasFocus(); }, 2000));
    QVERIFY(top_edge() != QColor(ACCENT));
  }

  // A box the user cannot change is drawn differently from an empty one
  // the user can tick.
  void disabled_boxes_look_disabled() {
    WrappingTable table(nullptr, {{"name", "名前", 100}}, {}, QColor("#e8e8e8"), true);
    table.add_row({"a"}, std::nullopt, false, true);
    table.add_row({"b"}, std::nullopt, false, false);
    table.resize(300, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    const QImage image = table.view()->viewport()->grab().toImage();
    // The middle of the box, which sits centred at the top of its cell.
    auto inside = [&](int row) {
      const QRect r = table.view()->visualRect(table.view()->model()->index(row, 0));
      const int h = table.style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, table.view());
      const qreal ratio = image.devicePixelRatio();
      return image.pixelColor(int(r.center().x() * ratio), int((r.top() + WrappingTable::_CELL_PAD_Y + h / 2) * ratio));
    };
    QCOMPARE(inside(0), QColor(Qt::white));
    QCOMPARE(inside(1), QColor(DISABLED_BOX_FILL));
  }

  // An empty folder says so on the status line.
  void empty_folder_says_so() {
    WriteHarness h(test_config());
    QVERIFY(h.scan());
    QCOMPARE(h.status(), QStringLiteral("読み込み完了（対象となるファイルがありません）"));
  }

  // A field changed after the scan (here to a folder the scan refused)
  // stops the write before anything is written.
  void changed_input_field_refuses_the_write() {
    Habits h;
    QVERIFY(h.scan());
    h.input()->setText(QStringLiteral("/no/such/folder"));
    h.find<QPushButton>("scan_button")->click();  // refused: the old table stays
    h.dialogs->shown.clear();
    h.write();
    QCOMPARE(h.dialogs->shown.size(), std::size_t(1));
    QCOMPARE(h.dialogs->shown[0].kind, QStringLiteral("error"));
    QCOMPARE(h.dialogs->shown[0].text,
             QStringLiteral("入力フォルダが読み込み後に変更されています。もう一度「ファイルを読み込み」を押してください。"));
    QVERIFY(h.dialogs->reviews.empty());
    QVERIFY(folder_contents(h.out.path()).empty());
  }

  // Another spelling of the scanned folder is the same folder: the write
  // goes on, and the report names the folder that was read.
  void report_names_the_scanned_folder() {
    Habits h;
    QVERIFY(h.scan());
    h.input()->setText(native(h.in.path() / "." ) + QStringLiteral("/ "));
    h.write();
    QCOMPARE(h.dialogs->of_kind("error").size(), std::size_t(0));
    const std::string report = kelvra::testing::read_file(h.out.path() / REPORT_FILENAME);
    QVERIFY(report.find("入力フォルダ：" + native(h.in.path()).toStdString() + "\r\n") != std::string::npos);
  }

  // The output field typed as the input folder, in another spelling too,
  // or as a folder inside it, asks the chooser's question at the start of
  // the write; no stops it.
  void typed_same_folder_is_asked_data() {
    QTest::addColumn<int>("spelling");
    QTest::newRow("same text") << 0;
    QTest::newRow("trailing separator") << 1;
    QTest::newRow("through a link") << 2;
    QTest::newRow("inside the input folder") << 3;
  }
  void typed_same_folder_is_asked() {
    QFETCH(int, spelling);
    Habits h;
    QVERIFY(h.scan());
    if (spelling == 3) fs::create_directory(h.in / "提出用");
    const auto before = folder_contents(h.in.path());
    QString output = native(h.in.path());
    if (spelling == 3) output = native(h.in / "提出用");
    if (spelling == 1) output += QStringLiteral("/");
    if (spelling == 2) {
      fs::create_directory_symlink(h.in.path(), h.out.path() / "link");
      output = native(h.out.path() / "link");
    }
    h.dialogs->yes_no_answers = {false};
    h.write(output);
    const auto questions = h.dialogs->of_kind("question");
    QCOMPARE(questions.size(), std::size_t(1));
    QCOMPARE(questions[0].title, QStringLiteral("確認"));
    const QString where = spelling == 3 ? QStringLiteral("の中にあります。") : QStringLiteral("と同一です。");
    QCOMPARE(questions[0].text, QStringLiteral("出力フォルダが入力フォルダ") + where +
                                    QStringLiteral("\n処理結果の書き出し時に元ファイルを上書きする可能性があります。続行しますか？"));
    QVERIFY(h.dialogs->reviews.empty());
    QCOMPARE(folder_contents(h.in.path()), before);
  }

  // The status line counts the item whose review is open, not the one before.
  void status_counts_the_item_under_review() {
    Habits h;
    QVERIFY(h.scan());
    QStringList seen;
    h.dialogs->review_handler = [&](const FakeDialogs::Review& r, const FilenameConfig& f,
                                    const EvidenceStampConfig& s) {
      seen << h.status();
      return FakeDialogs::confirm_defaults(r, f, s);
    };
    h.write();
    QCOMPARE(seen, (QStringList{"書き出し中：1 / 3 件目...", "書き出し中：2 / 3 件目...", "書き出し中：3 / 3 件目..."}));
  }

  // A folder dropped on the window becomes the input and is scanned; a file
  // dropped on the output field puts its folder there.
  void drops_fill_the_fields() {
    Habits h;
    QSignalSpy done(h.window.get(), &MainWindow::scan_completed);
    QVERIFY(drop(h.window.get(), urls({h.in.path()})));
    QCOMPARE(h.input()->text(), native(h.in.path()));
    QVERIFY(h.wait_scan(done));
    QCOMPARE(h.window->table()->row_count(), 4);

    kelvra::testing::write_file(h.out.path() / "note.txt", "x");
    QVERIFY(drop(h.output(), urls({h.out.path() / "note.txt"})));
    QCOMPARE(h.output()->text(), native(h.out.path()));
    QCOMPARE(h.input()->text(), native(h.in.path()));

    // Onto the input field: the same as onto the window.
    QSignalSpy again(h.window.get(), &MainWindow::scan_completed);
    QVERIFY(drop(h.input(), urls({h.in.path() / "甲001 契約書.pdf"})));
    QCOMPARE(h.input()->text(), native(h.in.path()));
    QVERIFY(h.wait_scan(again));

    // A drop without a local path is not taken.
    auto* web = new QMimeData;
    web->setUrls({QUrl(QStringLiteral("https://example.com/a.pdf"))});
    QVERIFY(!drop(h.window.get(), web));
  }

  // Qt's standard buttons speak Japanese.
  void standard_buttons_are_japanese() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), QStringLiteral("続行しますか？"),
                    QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(without_mnemonic(box.button(QMessageBox::Yes)->text()), QStringLiteral("はい"));
    QCOMPARE(without_mnemonic(box.button(QMessageBox::No)->text()), QStringLiteral("いいえ"));
  }
};

std::unique_ptr<QObject> make_window_habits_test() { return std::make_unique<WindowHabitsTest>(); }

}  // namespace kelvra::ui::testing

#include "window_habits_test.moc"
