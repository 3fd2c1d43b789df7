// Time to fill the result table with 5,000 rows of typical texts, then to
// lay out and paint it once and to scroll to its end. Prints the median of
// several rounds. Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <iostream>
#include <vector>

#include "ui/main_window.hpp"
#include "ui/theme.hpp"
#include "ui/wrapping_table.hpp"

namespace {

// Fills a fresh result table in each round and times three stages: adding the rows, the first
// layout and paint, and a jump to the end. The stages build on each other, since painting needs
// the rows and the scroll range comes from the layout. Row texts are made once beforehand, so
// their construction is not timed. One list per stage collects the times, and the medians are
// printed after the last round.
constexpr int ROWS = 5000;
// An odd count gives the median a true middle value.
constexpr int ROUNDS = 5;

// The texts depend only on the index, so every run fills the same table. Row 12 gets number 013, a
// size of 112.2 KB and the long remark naming page 13.
QStringList row_values(int i) {
  static const QStringList processing = {
      "適合済み（処理不要） / 証拠番号処理（右上スタンプ・枝番ファイル結合等）の適用候補：甲%1",
      "ファイル名に禁止文字あり（? *。書き出し時に本ツールで処理できます） / メタデータあり（除去を推奨。"
      "書き出し時に本ツールで処理できます） / 証拠番号処理（右上スタンプ・枝番ファイル結合等）の適用候補：甲%1",
      "DOCX形式のため要変換（本ツールは自動変換を行いません。対応形式〔PDF/MP4/MP3/JPEG/PNG〕に変換したうえで"
      "再スキャンしてください）",
      "未対応形式のため処理対象外",
  };
  const QString number = QString::number(i + 1).rightJustified(3, QLatin1Char('0'));
  // Only the first two texts have a placeholder for the number, so the other two are used without
  // arg.
  const QString detected = i % 4 < 2 ? processing[i % 2].arg(number) : processing[i % 4];
  return {QStringLiteral("甲%1_令和5年10月1日付け内容証明郵便の写し_%2.pdf").arg(number).arg(i),
          i % 4 == 0 ? "A：適合済み" : "B：要修正",
          "PDF",
          QStringLiteral("%1.%2 KB").arg(100 + i % 900).arg(i % 10),
          detected,
          i % 3 == 0 ? QStringLiteral("墨消し・マーカーの下に文字情報が残存している疑いあり（%1ページ目）; "
                                      "個人情報の可能性がある記載を検出しました（電話番号）")
                           .arg(i % 17 + 1)
                     : QString()};
}

// Sorts its own copy and needs at least one value; five values give index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelvra::ui::apply_theme(app);
  std::vector<QStringList> rows;
  for (int i = 0; i < ROWS; ++i) rows.push_back(row_values(i));
  const QStringList tags = {"cls_a", "cls_b", "cls_c", "cls_d"};

  std::vector<double> fill_ms, paint_ms, scroll_ms;
  for (int round = 0; round < ROUNDS; ++round) {
    // A new table each round, so no row or layout carries over.
    kelvra::ui::WrappingTable table(nullptr, kelvra::ui::RESULT_TABLE_COLUMNS, kelvra::ui::TAG_COLORS,
                                    QColor("#e8e8e8"), true);
    table.resize(1284, 480);
    table.show();
    // Lets the empty window appear before the clock starts.
    app.processEvents();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < ROWS; ++i) table.add_row(rows[std::size_t(i)], tags[i % 4], i % 4 < 2, i % 4 < 2);
    fill_ms.push_back(double(timer.nsecsElapsed()) / 1e6);

    timer.restart();
    // Handles the work queued while filling; grab then renders the widget at once instead of
    // waiting for a paint event.
    app.processEvents();
    (void)table.grab();
    paint_ms.push_back(double(timer.nsecsElapsed()) / 1e6);

    timer.restart();
    QScrollBar* bar = table.view()->verticalScrollBar();
    // The maximum is only meaningful once the rows are laid out, hence after the paint stage.
    bar->setValue(bar->maximum());
    (void)table.grab();
    scroll_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::cout << "rows: " << ROWS << ", rounds: " << ROUNDS << " (median)\n"
            << "fill (add_row x " << ROWS << "): " << median(fill_ms) << " ms\n"
            << "first layout and paint: " << median(paint_ms) << " ms\n"
            << "jump to the end and paint: " << median(scroll_ms) << " ms\n";
  return 0;
}
