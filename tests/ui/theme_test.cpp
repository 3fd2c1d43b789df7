/*
 * Checks the font choice, the style sheet, the palette and the search for Qt's Japanese
 * translation. The font choice and translation search are called directly with made-up lists. The
 * palette, hint and button tests instead read what the running QApplication gives its widgets, so
 * the theme must already be applied when they run. Tests that depend on an installed Japanese font
 * or on Qt's own translation file skip when it is absent.
 */
#include "ui/theme.hpp"

#include "ui/translations.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFileInfo>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include "gui_tests.hpp"

namespace kelvra::ui::testing {

class ThemeTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this slot first and then runs picks_font_family once per row, with the columns
  // read by QFETCH.
  void picks_font_family_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("expected");
    // The expected family is second in the list: the function's own order of preference decides,
    // not the order of the installed fonts.
    QTest::newRow("preferred wins") << QStringList{"Noto Sans CJK JP", "Yu Gothic UI", "Arial"} << "Yu Gothic UI";
    QTest::newRow("Japanese fallback") << QStringList{"DejaVu Sans", "Noto Sans CJK JP"} << "Noto Sans CJK JP";
    QTest::newRow("fallback order") << QStringList{"IPAGothic", "Meiryo UI"} << "Meiryo UI";
    // A Simplified Chinese font does not count as Japanese, and no match gives an empty string.
    QTest::newRow("none") << QStringList{"DejaVu Sans", "Noto Sans CJK SC"} << QString();
  }
  void picks_font_family() {
    QFETCH(QStringList, installed);
    QFETCH(QString, expected);
    QCOMPARE(pick_font_family(installed), expected);
  }

  void style_sheet_carries_every_colour() {
    const QString sheet = style_sheet();
    // This bars the percent sign altogether, so a style rule with a percentage value would fail
    // here too.
    QVERIFY2(!sheet.contains(QLatin1Char('%')), "unfilled placeholder");
    for (const char* colour : {ACCENT, WINDOW_BG, CONTROL_BG, HOVER_BG, PRESSED_BG, BORDER, TEXT, SCROLL_TROUGH,
                               SCROLL_THUMB, SCROLL_THUMB_ACTIVE, SCROLL_THUMB_PRESSED}) {
      QVERIFY2(sheet.contains(QLatin1String(colour)), colour);
    }
  }

  void applies_palette_and_a_japanese_font() {
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(WINDOW_BG));
    QCOMPARE(QApplication::palette().color(QPalette::WindowText), QColor(TEXT));
    // QFontInfo tells which font is really in use, which can differ from the one asked for.
    const QString family = QFontInfo(QApplication::font()).family();
    // The skip comes after the palette checks, so those run even on a machine without a Japanese
    // font.
    if (pick_font_family(QFontDatabase::families()).isEmpty()) QSKIP("no Japanese font installed");
    QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese), qPrintable(family));
  }

  void hints_are_grey() {
    QLabel hint("※");
    // Set before polishing, because the style sheet's property selectors are matched at that
    // point. ensurePolished() applies the style without showing the widget.
    hint.setProperty(HINT_PROPERTY, true);
    hint.ensurePolished();
    QCOMPARE(hint.palette().color(QPalette::WindowText), QColor("#666666"));
  }

  void emphasis_buttons_are_bold_at_ten_points() {
    QPushButton plain("plain");
    QPushButton emphasis("emphasis");
    emphasis.setProperty(EMPHASIS_PROPERTY, true);
    plain.ensurePolished();
    emphasis.ensurePolished();
    QVERIFY(emphasis.font().bold());
    QCOMPARE(emphasis.font().pointSize(), 10);
    // Emphasis may change weight and size but must keep the family, or Japanese text would look
    // different on these buttons.
    QCOMPARE(emphasis.font().family(), plain.font().family());
    QVERIFY(!plain.font().bold());
  }

  // The Windows zip has no Qt installation: the translation lies in a
  // folder beside the program, which must win over Qt's own folder.
  void qt_translation_from_the_first_folder_that_has_it() {
    const QString installed = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath("qtbase_ja.qm");
    if (!QFile::exists(installed)) QSKIP("Qt's Japanese translation is not installed");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // This folder is never created, so the search must get past a path that does not exist.
    const QString missing = root.filePath("missing");
    const QString beside = root.filePath("beside");
    const QString later = root.filePath("later");
    // Both folders get the same file, so only the loaded path can tell which one won.
    for (const QString& folder : {beside, later}) {
      QVERIFY(QDir().mkpath(folder));
      QVERIFY(QFile::copy(installed, QDir(folder).filePath("qtbase_ja.qm")));
    }
    QTranslator translator;
    QVERIFY(load_qt_translation(translator, {missing, beside, later}));
    QCOMPARE(QFileInfo(translator.filePath()).absolutePath(), QFileInfo(beside).absoluteFilePath());
    // The translator is not installed in the application, so it is asked directly; a non-empty
    // answer shows the file holds usable texts.
    QVERIFY(!translator.translate("QPlatformTheme", "Cancel").isEmpty());

    QTranslator none;
    // The root folder exists but has no translation directly in it, so this covers a failure other
    // than a missing folder.
    QVERIFY(!load_qt_translation(none, {missing, root.path()}));
    QCOMPARE(qt_translation_folders().first(),
             QDir(QCoreApplication::applicationDirPath()).filePath("translations"));
  }
};

std::unique_ptr<QObject> make_theme_test() { return std::make_unique<ThemeTest>(); }

}  // namespace kelvra::ui::testing

#include "theme_test.moc"
