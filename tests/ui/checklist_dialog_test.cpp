/*
 * Drives the checklist dialog through its widgets, found by object name, and checks what it shows
 * and what result() holds afterwards. A result is a list of keys with their ticks, while an empty
 * optional means that the user backed out; several tests exist to keep those two apart. Most of
 * them build the dialog directly, and the last one goes through ask_checklist, which blocks until
 * it is answered.
 */
#include "ui/checklist_dialog.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>

#include "gui_tests.hpp"

namespace kelvra::ui::testing {
namespace {

// Keys run from "0" to count - 1, and the tests use them to find the boxes and to spell out
// results. With i = 0 the texts read "甲0-1 写真.pdf、甲0-2 写真.pdf" and "甲0-1~2 写真.pdf へ結合（2件）".
std::vector<ChecklistItem> items(int count) {
  std::vector<ChecklistItem> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({.key = QString::number(i),
                   .before_text = QStringLiteral("甲%1-1 写真.pdf、甲%1-2 写真.pdf").arg(i),
                   .after_text = QStringLiteral("甲%1-1~2 写真.pdf へ結合（2件）").arg(i)});
  }
  return out;
}

// Relies on the dialog naming each box "item_" plus its key; gives nullptr when there is no such
// box.
QCheckBox* box(const ChecklistDialog& d, const QString& key) { return d.findChild<QCheckBox*>("item_" + key); }

}  // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data fills the table of rows
// for the slot of the same name without that ending, which then runs once per row.
class ChecklistDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void builds_the_list() {
    auto list = items(2);
    list[1].default_checked = false;
    ChecklistDialog d(nullptr, QStringLiteral("枝番ファイル結合の確認"), QStringLiteral("説明"), list);
    QCOMPARE(d.windowTitle(), QStringLiteral("枝番ファイル結合の確認"));
    QCOMPARE(d.size(), QSize(750, 550));
    QVERIFY(d.isModal());
    QCOMPARE(d.count_label()->text(), QStringLiteral("対象：2 件"));
    QCOMPARE(d.findChild<QLabel*>("description_label")->text(), QStringLiteral("説明"));
    QVERIFY(box(d, "0")->isChecked());
    QVERIFY(!box(d, "1")->isChecked());
    bool found = false;
    // The row's label is looked for by its text among all labels. The expected text joins both
    // halves of item 0 with a line break and an arrow.
    for (const QLabel* label : d.findChildren<QLabel*>()) {
      found |= label->text() == QStringLiteral("甲0-1 写真.pdf、甲0-2 写真.pdf\n  → 甲0-1~2 写真.pdf へ結合（2件）");
    }
    QVERIFY(found);
    QCOMPARE(d.findChild<QPushButton*>("execute_button")->text(), QStringLiteral("この内容で実行"));
    QCOMPARE(d.findChild<QPushButton*>("cancel_button")->text(), QStringLiteral("中止（結合しない）"));
  }

  void execute_reports_every_key() {
    ChecklistDialog d(nullptr, "t", "d", items(3));
    // The boxes start ticked, so clearing them and ticking one shows that the result follows the
    // boxes and not the defaults. Unticked keys are reported too, as false.
    for (const char* key : {"0", "1", "2"}) box(d, key)->setChecked(false);
    box(d, "1")->setChecked(true);
    d.findChild<QPushButton*>("execute_button")->click();
    QVERIFY(d.result());
    QCOMPARE(*d.result(), (ChecklistResult{{"0", false}, {"1", true}, {"2", false}}));
  }

  void all_unticked_is_not_cancel() {
    ChecklistDialog d(nullptr, "t", "d", items(2));
    for (const char* key : {"0", "1"}) box(d, key)->setChecked(false);
    d.findChild<QPushButton*>("execute_button")->click();
    // Running with nothing ticked is still an answer: the optional must be filled, with each key
    // false.
    QVERIFY(d.result());
    QCOMPARE(*d.result(), (ChecklistResult{{"0", false}, {"1", false}}));
  }

  void cancel_and_close_give_nothing_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("cancel button") << 0;
    QTest::newRow("window close") << 1;
    QTest::newRow("escape") << 2;
  }
  void cancel_and_close_give_nothing() {
    QFETCH(int, how);
    ChecklistDialog d(nullptr, "t", "d", items(2));
    d.show();
    // The dialog has to be on screen first, or the closing check that it is no longer visible
    // would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    if (how == 0) d.findChild<QPushButton*>("cancel_button")->click();
    if (how == 1) d.close();
    if (how == 2) QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(!d.result());
    QVERIFY(!d.isVisible());
  }

  // Enter presses the execute button, wherever the focus is except on the
  // cancel button, where it cancels as Space would.
  void enter_presses_the_default_button_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("executed");
    QTest::newRow("on a box") << "item_1" << true;
    QTest::newRow("on execute") << "execute_button" << true;
    QTest::newRow("on cancel") << "cancel_button" << false;
  }
  void enter_presses_the_default_button() {
    QFETCH(QString, focus);
    QFETCH(bool, executed);
    ChecklistDialog d(nullptr, "t", "d", items(2));
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QWidget* target = d.findChild<QWidget*>(focus);
    target->setFocus();
    // Focus arrives only once the window system has made the window active, so the test waits for
    // it before sending the key.
    QVERIFY(QTest::qWaitFor([&] { return target->hasFocus(); }, 2000));
    // Unticked after the focus is set: the false expected for "1" then also shows that Enter on
    // that box did not toggle it back.
    box(d, "1")->setChecked(false);
    QTest::keyClick(target, Qt::Key_Return);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result().has_value(), executed);
    if (executed) QCOMPARE(*d.result(), (ChecklistResult{{"0", true}, {"1", false}}));
  }

  void later_duplicate_key_wins() {
    std::vector<ChecklistItem> list = items(2);
    list[1].key = "0";
    list[1].default_checked = false;
    ChecklistDialog d(nullptr, "t", "d", list);
    // Both rows are still shown; only the result folds them into one entry, where the false of the
    // second replaces the true of the first.
    QCOMPARE(d.findChildren<QCheckBox*>().size(), 2);
    d.findChild<QPushButton*>("execute_button")->click();
    QCOMPARE(*d.result(), (ChecklistResult{{"0", false}}));
  }

  void long_lists_scroll_while_count_and_buttons_stay() {
    ChecklistDialog d(nullptr, "t", "d", items(40));
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* scroll = d.findChild<QScrollArea*>("checklist_scroll");
    // A maximum above zero means that the rows are taller than the visible area, so there is
    // something to scroll.
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QCOMPARE(d.count_label()->text(), QStringLiteral("対象：40 件"));
    for (const char* name : {"execute_button", "cancel_button"}) {
      const QPushButton* b = d.findChild<QPushButton*>(name);
      QVERIFY(b->isVisible());
      QVERIFY(d.rect().contains(b->geometry()));
    }
    d.close();
  }

  void long_text_wraps_inside_its_row() {
    std::vector<ChecklistItem> list = items(1);
    QStringList names;
    for (int i = 1; i <= 30; ++i) names << QStringLiteral("甲001-%1 とても長い名前の写真報告書.pdf").arg(i);
    list[0].before_text = names.join(QStringLiteral("、"));
    ChecklistDialog d(nullptr, "t", "d", list);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QLabel* text = nullptr;
    for (const QLabel* label : d.findChildren<QLabel*>()) {
      if (label->text().startsWith(names[0])) text = label;
    }
    QVERIFY2(text, "the item's label is missing");
    // The dialog is 750 wide, so 650 leaves room for the rest of the row. Thirty names within that
    // width need many lines, hence the height of more than three.
    QVERIFY(text->width() <= 650);
    QVERIFY(text->height() > 3 * text->fontMetrics().height());
    d.close();
  }

  void ask_checklist_waits_for_the_answer() {
    // The answer is given from inside the dialog's own event loop.
    // Without a modal checklist the click never happens; whatever modal window
    // is open instead is closed so that the test fails rather than hangs.
    auto clicked = std::make_shared<bool>(false);
    // A zero timer fires once an event loop runs, and here that is the one inside ask_checklist,
    // so it must be set before that call. The flag is shared by pointer because the callback may
    // run after this function has returned.
    QTimer::singleShot(0, [clicked] {
      if (auto* d = qobject_cast<ChecklistDialog*>(QApplication::activeModalWidget())) {
        d->findChild<QPushButton*>("execute_button")->click();
        *clicked = true;
      } else if (QWidget* other = QApplication::activeModalWidget()) {
        other->close();
      }
    });
    const auto answer = ask_checklist(nullptr, "t", "d", items(1));
    QVERIFY2(*clicked, "no modal checklist was open while ask_checklist waited");
    QVERIFY(answer);
    QCOMPARE(*answer, (ChecklistResult{{"0", true}}));
  }
};

std::unique_ptr<QObject> make_checklist_dialog_test() { return std::make_unique<ChecklistDialogTest>(); }

}  // namespace kelvra::ui::testing

#include "checklist_dialog_test.moc"
