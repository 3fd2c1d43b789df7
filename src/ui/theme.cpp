/*
 * Gives the whole application one look through four settings: style, palette, font and style
 * sheet. apply_theme is the entry point; it asks pick_font_family for a font among the installed
 * ones and takes the sheet from style_sheet. The palette and the sheet draw on the same colour
 * constants, so a colour changed in the header reaches both. The grey #8c8c8c of disabled text is
 * written out separately in each.
 */
#include "ui/theme.hpp"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace kelvra::ui {
namespace {

// Windows' own Japanese interface font; the others stand in where it is missing.
constexpr const char* _PREFERRED_FONT_FAMILY = "Yu Gothic UI";
constexpr int _FONT_SIZE = 9;

// Japanese UI families tried, in order, when the preferred one is missing.
// A family that covers kana and kanji keeps Japanese text from falling back
// glyph by glyph (or to Chinese glyph shapes) on machines without Windows fonts.
const QStringList _JAPANESE_FALLBACK_FAMILIES = {
    "Meiryo UI",      "Meiryo",          "Noto Sans CJK JP", "Noto Sans JP",  "Source Han Sans JP",
    "Hiragino Sans",  "IPAexGothic",     "IPAGothic",        "TakaoGothic",   "VL Gothic",
    "MS UI Gothic",
};

}  // namespace

// Names are compared exactly, case included, and the order of the fallback list decides, not the
// order of the installed families.
QString pick_font_family(const QStringList& installed_families) {
  if (installed_families.contains(_PREFERRED_FONT_FAMILY)) return _PREFERRED_FONT_FAMILY;
  for (const QString& family : _JAPANESE_FALLBACK_FAMILIES) {
    if (installed_families.contains(family)) return family;
  }
  return {};
}

// Each arg call fills the lowest numbers still present: the first takes %1 to %9, the second %10
// to %12. All twelve must stay in use; if %4 vanished from the sheet, PRESSED_BG would land in %5
// and every later colour would shift. Among equally specific rules the later one wins, so pressed
// has to follow hover, and disabled has to follow focus and default. The emphasis rule would
// likewise keep disabled text black without its own disabled variant. Frame shapes 4 and 5 are
// Qt's horizontal and vertical lines.
QString style_sheet() {
  // Flat faces: one border colour, no bevel; the accent marks hover, press and focus.
  return QString(R"(
QPushButton {
  background-color: %1; color: %5; border: 1px solid %2; border-radius: 2px;
  padding: 3px 10px;
}
QPushButton:hover { background-color: %3; border-color: %6; }
QPushButton:pressed { background-color: %4; border-color: %6; }
QPushButton:focus { border-color: %6; }
QPushButton:default { border-color: %6; }
QPushButton:disabled { color: #8c8c8c; background-color: %7; border-color: %2; }
QPushButton[emphasis="true"] { font-size: 10pt; font-weight: bold; color: black; }
QPushButton[emphasis="true"]:disabled { color: #8c8c8c; }
QLabel[hint="true"] { color: %12; }
QLineEdit {
  background-color: white; color: %5; border: 1px solid %2; border-radius: 2px; padding: 4px;
  selection-background-color: %6; selection-color: white;
}
QLineEdit:focus { border-color: %6; }
QGroupBox { background-color: %7; border: 1px solid %2; margin-top: 1.2em; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; color: %5; background-color: %7; }
QScrollBar:vertical { background: %8; border: none; width: 14px; margin: 0; }
QScrollBar:horizontal { background: %8; border: none; height: 14px; margin: 0; }
QScrollBar::handle:vertical { background: %9; min-height: 24px; margin: 2px 3px; border-radius: 4px; }
QScrollBar::handle:horizontal { background: %9; min-width: 24px; margin: 3px 2px; border-radius: 4px; }
QScrollBar::handle:hover { background: %10; }
QScrollBar::handle:pressed { background: %11; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: %8; border: none; }
QTableView { background-color: white; color: %5; border: 1px solid %2; gridline-color: #dcdcdc; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: %2; }
)")
      .arg(CONTROL_BG, BORDER, HOVER_BG, PRESSED_BG, TEXT, ACCENT, WINDOW_BG, SCROLL_TROUGH, SCROLL_THUMB)
      .arg(SCROLL_THUMB_ACTIVE, SCROLL_THUMB_PRESSED, HINT_TEXT);
}

namespace {

QPalette _palette() {
  QPalette p;
  const QColor window(WINDOW_BG), text(TEXT), control(CONTROL_BG), border(BORDER), accent(ACCENT);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, control);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, Qt::white);
  p.setColor(QPalette::ToolTipText, text);
  // The bevel shades are reduced to two colours, so that edges drawn from them look flat like the
  // sheet's.
  p.setColor(QPalette::Light, control);
  p.setColor(QPalette::Midlight, control);
  p.setColor(QPalette::Mid, border);
  p.setColor(QPalette::Dark, border);
  p.setColor(QPalette::Shadow, border);
  p.setColor(QPalette::PlaceholderText, QColor("#8c8c8c"));
  // Has to come after the calls above: setColor without a group writes all groups and would
  // overwrite these disabled colours.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, QColor("#8c8c8c"));
  }
  return p;
}

}  // namespace

void apply_theme(QApplication& app) {
  // create returns null for a style it does not know, and the current style then stays. The
  // application takes ownership of the style it is given.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  app.setPalette(_palette());

  // The preferred family gets 9 points, a fallback keeps the current size, and an empty result
  // leaves the font untouched.
  const QString family = pick_font_family(QFontDatabase::families());
  if (family == _PREFERRED_FONT_FAMILY) {
    app.setFont(QFont(family, _FONT_SIZE));
  } else if (!family.isEmpty()) {
    // Keep the toolkit's size; only the family changes, so kanji get
    // Japanese glyph shapes.
    QFont font = app.font();
    font.setFamilies({family});
    app.setFont(font);
  }
  app.setStyleSheet(style_sheet());
}

}  // namespace kelvra::ui
