/*
 * Checks that a long message goes into a scrolling dialog and that windows are sized to the space
 * available. The screen rectangle is passed to fit_to_screen by hand, so the expected sizes do not
 * depend on the machine's own screen. The message tests show the dialog, wait until it is exposed,
 * send it a key and read result(), which holds a QMessageBox button value. The last test measures
 * plain widgets without showing them. The .moc include at the end is needed because the Q_OBJECT
 * class is defined in this source file.
 */
#include "ui/message_box.hpp"
#include "ui/screen_fit.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "gui_tests.hpp"

namespace kelvra::ui::testing {

class ScreenFitTest : public QObject {
  Q_OBJECT

 private slots:
  // 1,000 missing evidence numbers on a laptop's 1366×768 screen: the box
  // stays within it, the list scrolls, OK is in view and pressed by Enter.
  void a_long_list_scrolls_inside_a_box_that_fits() {
    QString text = QStringLiteral("証拠番号の欠番があります。\n\n");
    // The width of 3 is a minimum: 1 gives 甲001, while 1000 gives 甲1000.
    for (int i = 1; i <= 1000; ++i) text += QStringLiteral("甲%1\n").arg(i, 3, 10, QLatin1Char('0'));
    QVERIFY(needs_scrolling(text));
    const auto dialog = make_long_message_dialog(nullptr, QMessageBox::Warning, QStringLiteral("確認"), text,
                                                 QMessageBox::Ok, QMessageBox::NoButton);
    const QRect laptop(0, 0, 1366, 728);
    fit_to_screen(dialog.get(), QSize(720, 560), QSize(360, 240), laptop);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(dialog->height() <= laptop.height());
    // frameGeometry includes the title bar and borders, so 48 pixels are allowed for them:
    // bottom() is 727, and the frame may reach 775.
    QVERIFY(dialog->frameGeometry().bottom() <= laptop.bottom() + 48);
    // The first paragraph becomes the summary label, outside the scrolling body, so it stays in
    // view however long the list is.
    QCOMPARE(dialog->findChild<QLabel*>("summary")->text(), QStringLiteral("証拠番号の欠番があります。"));
    auto* body = dialog->findChild<QPlainTextEdit*>("body");
    QVERIFY(body->toPlainText().contains(QStringLiteral("甲999")));
    QVERIFY(body->verticalScrollBar()->maximum() > 0);
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QVERIFY(ok->isVisible());
    // isVisible() is also true for a button cut off by the dialog's edge, so its bottom right
    // corner is checked in dialog coordinates.
    QVERIFY(dialog->rect().contains(ok->mapTo(dialog.get(), ok->rect().bottomRight())));
    // No default button was named, yet Enter sent to the dialog itself must still answer Ok.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    QCOMPARE(dialog->result(), static_cast<int>(QMessageBox::Ok));
  }

  // A question keeps No as the answer to Escape and as the default button.
  void a_long_question_answers_no_to_escape() {
    const QString text = QStringLiteral("上書きしますか？\n\n") + QStringLiteral("ファイル\n").repeated(50);
    const auto dialog = make_long_message_dialog(nullptr, QMessageBox::Question, QStringLiteral("確認"), text,
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::No)->isDefault());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QCOMPARE(dialog->result(), static_cast<int>(QMessageBox::No));
    QVERIFY(!needs_scrolling(QStringLiteral("短い文です。")));
  }

  // At 150 % on a 1920×1080 screen the window's 1300×700 is more than the
  // 1280×690 available: it is shrunk and placed within, never beyond.
  void a_window_fits_a_scaled_screen() {
    QWidget window;
    // 1920 / 1.5 is 1280 and 1080 / 1.5 is 720, of which 690 are available here.
    const QRect scaled(0, 0, 1280, 690);
    fit_to_screen(&window, QSize(1300, 700), QSize(900, 500), scaled);
    QVERIFY(window.width() <= scaled.width());
    QVERIFY(window.height() <= scaled.height());
    // A minimum above the fitted height would force the window larger again.
    QVERIFY(window.minimumHeight() <= window.height());
    QVERIFY(scaled.contains(window.geometry().topLeft()));
    QWidget roomy;
    // With room to spare, the preferred and minimum sizes are taken unchanged.
    fit_to_screen(&roomy, QSize(1300, 700), QSize(900, 500), QRect(0, 0, 2560, 1400));
    QCOMPARE(roomy.size(), QSize(1300, 700));
    QCOMPARE(roomy.minimumSize(), QSize(900, 500));
  }
};

std::unique_ptr<QObject> make_screen_fit_test() { return std::make_unique<ScreenFitTest>(); }

}  // namespace kelvra::ui::testing

#include "screen_fit_test.moc"
