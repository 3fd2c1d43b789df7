#include "ui/wrapping_table.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <stdexcept>

#include "gui_tests.hpp"

namespace kelvra::ui::testing {
namespace {

// Each entry is key, caption and width in pixels. The order matters: values passed to add_row fill
// the columns in it. The widths are narrow enough for the long texts below to wrap.
const std::vector<ColumnSpec> COLUMNS = {{"name", "名前", 120}, {"kind", "種類", 80}, {"text", "説明", 200}};
const QMap<QString, QColor> TAGS = {{"green", QColor("#e6f4ea")}, {"grey", QColor("#f1f1f1")}};

// The rectangle is in viewport coordinates, so clicks aimed at its centre must go to the view's
// viewport, not to the table widget.
QRect cell_rect(const WrappingTable& table, int row, int column) {
  QTableView* view = table.view();
  return view->visualRect(view->model()->index(row, column));
}

}  // namespace

class WrappingTableTest : public QObject {
  Q_OBJECT

 private slots:
  void get_row_reports_given_values_only_data() {
    QTest::addColumn<QStringList>("values");
    // The expected keys are listed alphabetically (kind, name, text), not in column order, because
    // that is how the returned map hands them out.
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("short") << QStringList{"a.pdf"} << QStringList{"name"};
    QTest::newRow("exact") << QStringList{"a.pdf", "PDF", "ok"} << QStringList{"kind", "name", "text"};
    QTest::newRow("long") << QStringList{"a.pdf", "PDF", "ok", "extra"} << QStringList{"kind", "name", "text"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
  }
  void get_row_reports_given_values_only() {
    QFETCH(QStringList, values);
    QFETCH(QStringList, keys);
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    table.add_row(values);
    const auto row = table.get_row(0);
    QCOMPARE(QStringList(row.keys()), keys);
    // Bounded by the keys, not the values: in the "long" case i stops after 2, so "extra" never
    // indexes past COLUMNS. In the "short" case only "name" is compared.
    for (qsizetype i = 0; i < keys.size(); ++i) QCOMPARE(row.value(COLUMNS[std::size_t(i)].key), values[i]);
    // An extra value is not shown either.
    QCOMPARE(table.view()->model()->columnCount(), 4);
  }

  void get_row_outside_rows_throws() {
    WrappingTable table(nullptr, COLUMNS);
    table.add_row({"a"});
    // With one row only index 0 is valid, so 1 is the first index past the end.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.get_row(1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.get_row(-1));
  }

  void row_colour_follows_tag_data() {
    QTest::addColumn<QString>("tag");
    // A separate flag is needed because an empty QString would still be a tag, while the "absent"
    // case must pass std::nullopt.
    QTest::addColumn<bool>("has_tag");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("known") << "green" << true << QColor("#e6f4ea");
    QTest::newRow("unknown") << "purple" << true << QColor(Qt::white);
    QTest::newRow("absent") << QString() << false << QColor(Qt::white);
  }
  void row_colour_follows_tag() {
    QFETCH(QString, tag);
    QFETCH(bool, has_tag);
    QFETCH(QColor, expected);
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    table.add_row({"a", "b", "c"}, has_tag ? std::optional<QString>(tag) : std::nullopt);
    QCOMPARE(table.row_background(0), expected);
    // The colour must also reach the cells through the model's background role, which is checked
    // on one cell, "kind" at model column 2.
    const QModelIndex cell = table.view()->model()->index(0, 2);
    QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), expected);
  }

  void check_boxes_toggle_only_when_checkable() {
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    table.resize(600, 300);
    // The last two arguments are the tick and whether the user may change it; a greyed row still
    // reports its tick.
    table.add_row({"ticked, active"}, std::nullopt, true, true);
    table.add_row({"ticked, greyed"}, std::nullopt, true, false);
    table.add_row({"unticked, greyed"}, std::nullopt, false, false);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QCOMPARE(table.get_checked_states(), (std::vector<bool>{true, true, false}));

    QWidget* viewport = table.view()->viewport();
    // One click per row flips only row 0, so {true, true, false} becomes {false, true, false}; the
    // two greyed rows keep their ticks.
    for (int row = 0; row < 3; ++row) QTest::mouseClick(viewport, Qt::LeftButton, {}, cell_rect(table, row, 0).center());
    QCOMPARE(table.get_checked_states(), (std::vector<bool>{false, true, false}));
    QVERIFY(!(table.view()->model()->index(1, 0).flags() & Qt::ItemIsEnabled));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cell_rect(table, 0, 0).center());
    QCOMPARE(table.get_checked_states(), (std::vector<bool>{true, true, false}));
  }

  // Without the check column the tick arguments have no effect: the states are an empty list, not
  // one entry per row, and the first spec is at model column 0.
  void without_check_column_states_stay_empty() {
    WrappingTable table(nullptr, COLUMNS, TAGS);
    table.add_row({"a"}, std::nullopt, false, false);
    table.add_row({"b"});
    QCOMPARE(table.get_checked_states(), std::vector<bool>{});
    QCOMPARE(table.view()->model()->columnCount(), 3);
    QCOMPARE(table.view()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名前"));
  }

  void check_column_has_caption_and_width() {
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    QCOMPARE(table.view()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("対象"));
    QCOMPARE(table.view()->columnWidth(0), WrappingTable::_CHECKBOX_COLUMN_WIDTH);
    for (std::size_t i = 0; i < COLUMNS.size(); ++i) QCOMPARE(table.view()->columnWidth(int(i) + 1), COLUMNS[i].width);
  }

  void clear_keeps_header() {
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    table.show();
    table.add_row({"a"});
    table.add_row({"b"}, QStringLiteral("green"), false);
    table.clear();
    QCOMPARE(table.row_count(), 0);
    QCOMPARE(table.get_checked_states(), std::vector<bool>{});
    QVERIFY(table.view()->horizontalHeader()->isVisible());
    QCOMPARE(table.view()->horizontalHeader()->count(), 4);
    // Numbering starts again at 0 after a clear, so the new row is read back as row 0.
    table.add_row({"c"});
    QCOMPARE(table.get_row(0).value("name"), QStringLiteral("c"));
  }

  void rows_grow_with_their_tallest_cell_data() {
    QTest::addColumn<QString>("long_text");
    QTest::newRow("words") << QString("a fairly long sentence that cannot fit in two hundred pixels of width at all");
    QTest::newRow("japanese") << QString("墨消し・マーカーの下に文字情報が残存している疑いあり（3ページ目、要確認）");
    // No spaces to break at, so the row grows only if the text can be split inside a word.
    QTest::newRow("one long word") << QString("甲001_" + QString(60, QLatin1Char('x')) + ".pdf");
  }
  void rows_grow_with_their_tallest_cell() {
    QFETCH(QString, long_text);
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    table.add_row({"a", "b", "short"});
    table.add_row({"a", "b", long_text});
    table.add_row({long_text, "b", "short"});
    QTableView* view = table.view();
    // Row 0 holds only short texts and serves as the one-line height that the others are measured
    // against.
    const int one_line = view->rowHeight(0);
    QVERIFY2(view->rowHeight(1) >= one_line + QFontMetrics(view->font()).height(),
             qPrintable(QString("%1 vs %2").arg(view->rowHeight(1)).arg(one_line)));
    // The narrower column wraps into more lines.
    QVERIFY(view->rowHeight(2) > view->rowHeight(1));
    // Columns keep their widths: the text wraps, the column does not grow.
    QCOMPARE(view->columnWidth(3), 200);
  }

  // A file with a hundred findings: its row stops at a few lines, and the
  // whole text is in the cell's tooltip.
  void a_row_never_grows_past_its_cap() {
    QStringList findings;
    for (int i = 1; i <= 100; ++i) findings << QStringLiteral("%1ページ目：塗りつぶし矩形の下に文字情報").arg(i);
    const QString notes = findings.join(QStringLiteral(" / "));
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    table.add_row({"a", "b", notes});
    QTableView* view = table.view();
    const int line = QFontMetrics(view->font()).lineSpacing();
    // The extra line leaves room for cell padding on top of the capped text.
    QVERIFY(view->rowHeight(0) <= (WrappingTable::_MAX_CELL_LINES + 1) * line);
    QCOMPARE(view->model()->index(0, 3).data(Qt::ToolTipRole).toString(), notes);
  }

  // A click on a caption sorts the view by that column (numbers by value, a
  // sort key where given), a second click the other way; the rows' numbers,
  // ticks and the order reported stay those of adding.
  void a_click_on_a_caption_sorts_the_view_only() {
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    table.resize(600, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // The last argument holds sort keys by column, here for "name" alone. The keys 3, 1, 2 give an
    // order that neither the texts nor the order of adding would give.
    table.add_row({"甲10", "b", "x"}, std::nullopt, true, true, {"3"});
    table.add_row({"甲9", "a", "y"}, std::nullopt, false, true, {"1"});
    table.add_row({"甲100", "c", "z"}, std::nullopt, true, true, {"2"});
    QHeaderView* header = table.view()->horizontalHeader();
    const auto click = [&](int section) {
      // The middle of the section keeps the click off the edges, where a press would drag the
      // column width instead of sorting.
      const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    // Reads through the view's model, so the rows come in the order shown, not the order added.
    const auto shown = [&](int column) {
      QStringList out;
      for (int i = 0; i < table.row_count(); ++i) out << table.view()->model()->index(i, column).data().toString();
      return out;
    };
    click(2);  // 種類
    QCOMPARE(shown(2), (QStringList{"a", "b", "c"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    click(2);
    QCOMPARE(shown(2), (QStringList{"c", "b", "a"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    click(1);  // 名前, by its sort keys
    QCOMPARE(shown(1), (QStringList{"甲9", "甲100", "甲10"}));
    // current_row counts in the order shown: 甲10 was added first but is now third, hence 2.
    // get_row and get_checked_states below count in the order of adding.
    QCOMPARE(table.current_row(), 2);  // still on 甲10, the row it was on
    click(3);  // 説明 has no keys: by the text
    QCOMPARE(shown(3), (QStringList{"x", "y", "z"}));
    QCOMPARE(table.get_row(1).value("name"), QStringLiteral("甲9"));
    QCOMPARE(table.get_checked_states(), (std::vector<bool>{true, false, true}));
    click(0);  // the check column does not sort
    QCOMPARE(shown(3), (QStringList{"x", "y", "z"}));
  }

  // A row given new values keeps its place in the adding order and its
  // user's tick while it may be ticked; one that may no longer is cleared,
  // one that may again is ticked; a sorted view is sorted again.
  void an_updated_row_keeps_its_tick_and_the_sort() {
    WrappingTable table(nullptr, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    table.resize(600, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.add_row({"甲1", "b", "x"}, std::nullopt, true, true);
    table.add_row({"甲2", "c", "y"}, std::nullopt, true, true);
    table.add_row({"甲3", "d", "z"}, std::nullopt, false, false);
    table.toggle_row(0);  // the user clears 甲1
    QHeaderView* header = table.view()->horizontalHeader();
    const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));  // by 種類
    table.update_row(0, {"甲1", "e", "x2"}, QStringLiteral("green"), true);
    table.update_row(1, {"甲2", "a", "y2"}, QStringLiteral("grey"), false);
    table.update_row(2, {"甲3", "f", "z2"}, std::nullopt, true);
    QCOMPARE(table.get_row(0).value("text"), QStringLiteral("x2"));
    QCOMPARE(table.get_checked_states(), (std::vector<bool>{false, false, true}));
    QStringList shown;
    for (int i = 0; i < table.row_count(); ++i) shown << table.view()->model()->index(i, 2).data().toString();
    QCOMPARE(shown, (QStringList{"a", "e", "f"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(table.row_background(1), QColor("#e6f4ea"));  // 甲1, now shown second
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.update_row(3, {}, std::nullopt, true));
  }

  // Both tables have a 40-pixel column, so only the caption's length can make the header taller.
  void header_caption_wraps() {
    WrappingTable table(nullptr, {{"a", "とても長い見出しの列で幅を超える", 40}});
    WrappingTable plain(nullptr, {{"a", "短", 40}});
    QVERIFY(table.view()->horizontalHeader()->minimumHeight() > plain.view()->horizontalHeader()->minimumHeight());
  }

  void stretch_column_takes_extra_width() {
    // The fourth field marks the column that stretches; the other must stay at exactly 100.
    WrappingTable table(nullptr, {{"a", "A", 100}, {"b", "B", 100, true}});
    table.resize(600, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // Retried for a while, since the final widths may arrive only once pending layout events have
    // been handled.
    QTRY_COMPARE(table.view()->columnWidth(0) + table.view()->columnWidth(1), table.view()->viewport()->width());
    QCOMPARE(table.view()->columnWidth(0), 100);
    QVERIFY(table.view()->columnWidth(1) > 100);
  }

  void wheel_scrolls_only_over_the_body() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outside = new QLabel("outside", &window);
    layout->addWidget(outside);
    auto* table = new WrappingTable(&window, COLUMNS, TAGS, QColor("#e8e8e8"), true);
    layout->addWidget(table);
    // 200 rows are far more than a 300-pixel window can show, so the scroll bar has a range to
    // move in.
    for (int i = 0; i < 200; ++i) table->add_row({QString::number(i), "b", "c"});
    window.resize(600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar* bar = table->view()->verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    // A delta of 120 is one wheel notch, and a negative one scrolls down. sendEvent delivers at
    // once, so the bar can be read straight after.
    auto wheel = [](QWidget* target, int delta) {
      const QPointF at = QPointF(target->rect().center());
      QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &event);
    };
    // The label is a sibling of the table, so an event it leaves unhandled goes up to the window
    // and not into the table.
    wheel(outside, -120);
    QCOMPARE(bar->value(), 0);
    wheel(table->view()->viewport(), -120);
    QVERIFY(bar->value() > 0);
    const int after_one = bar->value();
    wheel(table->view()->viewport(), 120);
    QVERIFY(bar->value() < after_one);
  }
};

// Returning a plain QObject keeps the class private to this source file; Qt Test finds the slots
// through the meta-object.
std::unique_ptr<QObject> make_wrapping_table_test() { return std::make_unique<WrappingTableTest>(); }

}  // namespace kelvra::ui::testing

#include "wrapping_table_test.moc"
