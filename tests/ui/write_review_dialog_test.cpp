#include "ui/write_review_dialog.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "gui_tests.hpp"
#include "pdf_fixtures.hpp"
#include "platform/os/filesystem.hpp"
#include "processors/internal/output_planner.hpp"
#include "test_support.hpp"
#include "ui/stamp_position_control.hpp"
#include "ui/theme.hpp"
#include "ui/screen_fit.hpp"

namespace kelvra::ui::testing {
namespace {

namespace fs = std::filesystem;

// The colon is the one forbidden character, which the renaming test relies on. The length of 10
// set in record() stays under both limits, so length plays no part in the findings.
const FilenameConfig FILENAME{.max_length = 100, .warning_length = 50, .forbidden_chars = {":"},
                              .jis_x0213_codec = "shift_jis_2004"};
const EvidenceNumberConfig EVIDENCE{.symbols = {"甲"}, .digits = 3};

// The defaults put the stamp 8 mm from the top and 10 mm from the right. Many expected texts and
// margins below start from these two numbers, so changing them breaks those tests.
EvidenceStampConfig stamp_config(double top = 8, double right = 10) {
  return EvidenceStampConfig({.font_size_pt = 12, .margin_top_mm = top, .margin_right_mm = right, .style = "red_boxed"});
}

// The file under /in need not exist, because the fake renderer never opens it. Records start as
// needing a fix; tests for clean files overwrite the classification. The format is given
// separately from the name, so a name without a suffix still has one.
FileRecord record(const std::string& name, const std::string& format = "PDF") {
  return FileRecord{.path = "/in/" + name, .format_status = FormatStatus::RECORD_READY, .detected_format = format,
                    .classification = Classification::B_NEEDS_FIX, .filename_finding = {.length = 10}};
}

// Goes through UTF-8 so that Japanese names compare as plain std::string, whatever encoding the
// platform uses for paths.
std::string platform_name(const FileRecord& r) { return platform::path_to_utf8(r.path.filename()); }

// Uses one record both as the file to write and as the file to preview. The label stays 甲001
// whatever the file is called, so 甲002.jpg is also stamped 甲001 in the tests below. Passing
// nullopt gives an item without a stamp to offer.
ReviewItem single(FileRecord r, std::optional<std::string> label = "甲001", bool strip = false) {
  PlannedCopy p{.record = r, .output_filename = platform_name(r), .strip_metadata = strip, .stamp_label = label};
  return ReviewItem{.preliminary = p, .preview_record = r};
}

// Builds the item through the real grouping, so the three names must be recognised as branches of
// 甲001. If no group were found, at(0) would throw and the test would fail at once.
ReviewItem merge_item() {
  const auto groups =
      find_branch_merge_groups({record("甲001-1 領収書.pdf"), record("甲001-2.pdf"), record("甲001-3.pdf")}, EVIDENCE);
  // The plan has no stamp label of its own; merge_stamp alone asks for stamping. The record to
  // write is the synthetic merged one, while the preview below uses the group's representative
  // member.
  PlannedCopy p{.record = _synthetic_merge_record(groups.at(0), FILENAME), .output_filename = "甲001-1~3 領収書.pdf",
                .merge_group = groups.at(0), .merge_stamp = true};
  return ReviewItem{.preliminary = p, .preview_record = groups.at(0).representative().record};
}

// Records every request and answers with a 10 x 10 picture, or nothing.
struct FakeRenderer {
  // Held by shared pointer because the struct is copied, into the Dialog and again into the render
  // function. All copies then write to one list under one lock, and the test can read what the
  // helper thread recorded.
  std::shared_ptr<std::vector<PreviewRequest>> calls = std::make_shared<std::vector<PreviewRequest>>();
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<QSemaphore> gate;  // when set, each render waits for one release
  bool picture = true;

  // The lambda holds a copy of the whole struct, so it does not depend on the original staying
  // alive. A gate must be set before this call: assigning one afterwards would not reach the copy.
  PreviewRenderer fn() const {
    return [*this](const PreviewRequest& r) -> std::optional<platform::RasterImage> {
      {
        // The guard's block ends before the gate is waited for. If the lock were still held there,
        // count() on the test thread would block on it and the test could never get as far as
        // releasing the gate.
        const std::lock_guard guard(*lock);
        calls->push_back(r);
      }
      if (gate) gate->acquire();
      if (!picture) return std::nullopt;
      // 10 x 10 pixels at three bytes each make the 300 bytes; every byte is 200, a uniform grey.
      return platform::RasterImage{.width = 10, .height = 10, .pixels = std::vector<std::uint8_t>(300, 200)};
    };
  }
  std::size_t count() const {
    const std::lock_guard guard(*lock);
    return calls->size();
  }
  // Returns a copy, so the helper thread may add requests while the caller looks at it. At least
  // one request must have been recorded, as back() on an empty vector is undefined; call idle()
  // first.
  PreviewRequest last() const {
    const std::lock_guard guard(*lock);
    return calls->back();
  }
};

// Records every estimate asked for and answers `sizes`, or throws
// `failure`; with a gate, each waits for one release or for its stop
// (counted in `stopped`).
struct FakeEstimator {
  std::shared_ptr<std::vector<PlannedCopy>> calls = std::make_shared<std::vector<PlannedCopy>>();
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<QSemaphore> gate;
  std::shared_ptr<std::atomic<int>> stopped = std::make_shared<std::atomic<int>>(0);
  ShrinkSizes sizes{.before = 262458573, .after = 100768154};  // 250.3 MB, 96.1 MB
  std::optional<Error> failure;

  ShrinkEstimator fn() const {
    return [*this](const PlannedCopy& item, const std::atomic<bool>& stop) -> std::optional<ShrinkSizes> {
      {
        const std::lock_guard guard(*lock);
        calls->push_back(item);
      }
      // Never released nor stopped within ten seconds: a test that fails
      // rather than one that hangs.
      for (int waited = 0; gate && !gate->tryAcquire(1, 10); ++waited) {
        if (stop) {
          ++*stopped;
          return std::nullopt;
        }
        if (waited > 1000) return std::nullopt;
      }
      if (failure) throw *failure;
      return sizes;
    };
  }
  std::size_t count() const {
    const std::lock_guard guard(*lock);
    return calls->size();
  }
  PlannedCopy last() const {
    const std::lock_guard guard(*lock);
    return calls->back();
  }
};

struct Dialog {
  FakeRenderer renderer;
  FakeEstimator estimator;
  std::unique_ptr<WriteReviewDialog> d;
  // Answers to 「書き出しを中止しますか？」; with none left, yes.
  std::deque<bool> abort_answers;
  int abort_questions = 0;

  explicit Dialog(const ReviewItem& item, EvidenceStampConfig config = stamp_config(), int index = 1, int total = 1,
                  FakeRenderer r = {}, FakeEstimator e = {})
      : renderer(std::move(r)), estimator(std::move(e)) {
    d = std::make_unique<WriteReviewDialog>(nullptr, item, index, total, FILENAME, config, renderer.fn(),
                                            estimator.fn());
    d->set_abort_question([this] {
      ++abort_questions;
      if (abort_answers.empty()) return true;
      const bool answer = abort_answers.front();
      abort_answers.pop_front();
      return answer;
    });
  }
  bool idle() const { return QTest::qWaitFor([&] { return !d->preview_pane()->busy(); }, 5000); }
  QCheckBox* option(const char* key) const { return d->findChild<QCheckBox*>(QString("option_") + key); }
  QLabel* estimate() const { return d->findChild<QLabel*>("shrink_estimate_label"); }
  bool estimate_idle() const { return QTest::qWaitFor([&] { return !d->shrink_estimate()->busy(); }, 5000); }
  QString position() const { return d->findChild<QLabel*>("position_label")->text(); }
  void click(const char* name) const { d->findChild<QPushButton*>(name)->click(); }
};

// A scan over the single-file limit, cleaned and shrunk by default.
ReviewItem oversize_scan(const fs::path& path = "/in/甲002 スキャン.pdf") {
  FileRecord r = record(platform::path_to_utf8(path.filename()));
  r.path = path;
  r.metadata_finding = MetadataFinding{.has_metadata = true, .detected_fields = {"Author"}};
  ReviewItem item = single(r, std::nullopt, true);
  item.preliminary.shrink = true;
  return item;
}

// A 600 dpi scan, deflated noise: brought down to 300 dpi as JPEG.
void write_noisy_scan(const fs::path& path) {
  constexpr int side = 600;
  std::string pixels(static_cast<std::size_t>(side) * side * 3, '\0');
  std::uint32_t state = 12345;
  for (char& c : pixels) {
    state = state * 1664525U + 1013904223U;
    c = static_cast<char>(128 + static_cast<int>((state >> 24) % 64) - 32);
  }
  kelvra::testing::write_file(
      path, kelvra::testing::raw_pdf({
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << /XObject << /Im 5 0 R >> >> "
                "/Contents 4 0 R >>",
                kelvra::testing::raw_stream("q 72 0 0 72 0 0 cm /Im Do Q"),
                kelvra::testing::raw_stream(kelvra::testing::zlib_deflated(pixels),
                                            "/Type /XObject /Subtype /Image /Width 600 /Height 600 "
                                            "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"),
            }));
}

}  // namespace

class WriteReviewDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void frame_progress_and_description() {
    Dialog w(single(record("甲001 契約書.pdf")), stamp_config(), 3, 12);
    QCOMPARE(w.d->windowTitle(), QStringLiteral("書き出し内容の確認"));
    // The wanted sizes go through fitted_size() as well, so the test also holds on a screen too
    // small for 950 x 650.
    const QRect area = available_area(w.d.get());
    QCOMPARE(w.d->size(), fitted_size(QSize(950, 650), area));
    QCOMPARE(w.d->minimumSize(), fitted_size(QSize(800, 500), area));
    QVERIFY(w.d->isModal());
    const QLabel* progress = w.d->findChild<QLabel*>("progress_label");
    QCOMPARE(progress->text(), QStringLiteral("処理中：3 / 12 件目"));
    QVERIFY(progress->font().bold());
    QCOMPARE(progress->font().pointSize(), 11);
    QCOMPARE(w.d->findChild<QLabel*>("description_label")->text(), QStringLiteral("甲001 契約書.pdf"));
    QCOMPARE(w.d->findChild<QPushButton*>("confirm_button")->text(), QStringLiteral("この内容で書き出す"));
    QCOMPARE(w.d->findChild<QPushButton*>("abort_button")->text(), QStringLiteral("書き出しを中止（残りは処理しません）"));
    // The layout gives the preview's parent its final width only once the window is shown, so the
    // 440 is checked after exposure.
    w.d->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.d.get()));
    QCOMPARE(w.d->preview_pane()->parentWidget()->width(), 440);
    QVERIFY(w.idle());
  }

  void merge_item_shows_members_and_first_member_preview() {
    Dialog w(merge_item());
    QCOMPARE(w.d->findChild<QLabel*>("description_label")->text(),
             QStringLiteral("甲001-1 領収書.pdf、甲001-2.pdf、甲001-3.pdf\n→ 甲001-1~3 領収書.pdf（枝番ファイル結合）"));
    // Ticked although the plan has no label: the merge_stamp flag is enough.
    QVERIFY(w.option("stamp")->isChecked());
    QVERIFY(w.idle());
    // The request names an existing member, not the merged output, and carries that member's own
    // label with its branch number.
    const PreviewRequest r = w.renderer.last();
    QCOMPARE(r.record.path, fs::path("/in/甲001-1 領収書.pdf"));
    QCOMPARE(r.stamp_label, std::optional<std::string>("甲001-1"));
  }

  void position_label_rounds_half_to_even_data() {
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("right");
    QTest::addColumn<QString>("text");
    // Ties go to the even neighbour: 6.5 gives 6 where rounding half up would give 7, and 7.5
    // gives 8. The right margins test the same rule with 0.5 to 0 and 1.5 to 2; 12.4 is no tie and
    // simply gives 12.
    QTest::newRow("6.5 down") << 6.5 << 10.0 << "現在位置：上端から6mm、右端から10mm";
    QTest::newRow("7.5 up") << 7.5 << 0.5 << "現在位置：上端から8mm、右端から0mm";
    QTest::newRow("8.5 down") << 8.5 << 1.5 << "現在位置：上端から8mm、右端から2mm";
    QTest::newRow("plain") << 0.0 << 12.4 << "現在位置：上端から0mm、右端から12mm";
  }
  void position_label_rounds_half_to_even() {
    QFETCH(double, top);
    QFETCH(double, right);
    QFETCH(QString, text);
    QCOMPARE(position_label_text(top, right), text);
  }

  void arrows_move_by_two_millimetres_data() {
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("right");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<double>("expected_top");
    QTest::addColumn<double>("expected_right");
    QTest::addColumn<QString>("label");
    // One click moves 2 mm, and 1 - 2 = -1 is held at 0. The next row clicks again to show that
    // the margin stays there.
    QTest::newRow("1.0 up to 0") << 1.0 << 10.0 << QStringList{"stamp_up_button"} << 0.0 << 10.0
                                 << "現在位置：上端から0mm、右端から10mm";
    QTest::newRow("stays at 0") << 1.0 << 10.0 << QStringList{"stamp_up_button", "stamp_up_button"} << 0.0 << 10.0
                                << "現在位置：上端から0mm、右端から10mm";
    // The margin itself becomes 8.5; only the label rounds, to the even 8.
    QTest::newRow("6.5 down to 8.5") << 6.5 << 10.0 << QStringList{"stamp_down_button"} << 8.5 << 10.0
                                     << "現在位置：上端から8mm、右端から10mm";
    // The horizontal margin is measured from the right edge, so moving left adds: 10 + 2 = 12.
    // Moving right subtracts and is held at 0 in the same way as the top.
    QTest::newRow("left widens the right margin") << 8.0 << 10.0 << QStringList{"stamp_left_button"} << 8.0 << 12.0
                                                   << "現在位置：上端から8mm、右端から12mm";
    QTest::newRow("right to the edge") << 8.0 << 1.0 << QStringList{"stamp_right_button"} << 8.0 << 0.0
                                       << "現在位置：上端から8mm、右端から0mm";
    // Down and left lead to 10 and 12; reset returns to the configured 8 and 10, not to zero.
    QTest::newRow("reset") << 8.0 << 10.0 << QStringList{"stamp_down_button", "stamp_left_button", "stamp_reset_button"}
                           << 8.0 << 10.0 << "現在位置：上端から8mm、右端から10mm";
  }
  void arrows_move_by_two_millimetres() {
    QFETCH(double, top);
    QFETCH(double, right);
    QFETCH(QStringList, clicks);
    QFETCH(double, expected_top);
    QFETCH(double, expected_right);
    QFETCH(QString, label);
    Dialog w(single(record("甲001.pdf")), stamp_config(top, right));
    // The clicks follow each other without waiting for a picture. The request read after idle()
    // must therefore belong to the final position.
    for (const QString& name : clicks) w.click(name.toUtf8().constData());
    QCOMPARE(w.d->stamp_margin_top_mm(), expected_top);
    QCOMPARE(w.d->stamp_margin_right_mm(), expected_right);
    QCOMPARE(w.position(), label);
    QVERIFY(w.idle());
    const PreviewRequest r = w.renderer.last();
    QVERIFY(r.stamp_config);
    // The renderer receives the exact margins, not the rounded ones from the label: 8.5 in the row
    // that shows 8mm.
    QCOMPARE(r.stamp_config->margin_top_mm(), expected_top);
    QCOMPARE(r.stamp_config->margin_right_mm(), expected_right);
  }

  void confirm_untouched_carries_the_configured_margins() {
    // 6.5 is chosen because its label would read 6. The result must carry the exact value, so a
    // margin taken back from the text would fail here.
    Dialog w(single(record("甲001.pdf")), stamp_config(6.5, 10));
    w.click("confirm_button");
    QVERIFY(w.d->result());
    QCOMPARE(w.d->result()->stamp_label, std::optional<std::string>("甲001"));
    QCOMPARE(w.d->result()->stamp_margin_top_mm, std::optional<double>(6.5));
    QCOMPARE(w.d->result()->stamp_margin_right_mm, std::optional<double>(10));
    QCOMPARE(w.d->result()->output_filename, std::string("甲001.pdf"));
  }

  void clearing_the_stamp_after_moving_drops_it() {
    Dialog w(single(record("甲001.pdf")));
    w.click("stamp_down_button");
    // Both margins must go together with the label. A result without a stamp that still held the
    // moved margin of 10 would fail the checks below.
    w.option("stamp")->setChecked(false);
    w.click("confirm_button");
    QVERIFY(w.d->result());
    QVERIFY(!w.d->result()->stamp_label);
    QVERIFY(!w.d->result()->stamp_margin_top_mm);
    QVERIFY(!w.d->result()->stamp_margin_right_mm);
  }

  // The arrows act only while the stamp is chosen; a position moved before
  // the box was cleared is kept and used again once it is ticked.
  void arrows_follow_the_stamp_box() {
    Dialog w(single(record("甲002.jpg", "JPEG")));
    QVERIFY(!w.option("stamp")->isChecked());  // images start without the stamp
    const QStringList buttons = {"stamp_up_button", "stamp_down_button", "stamp_left_button", "stamp_right_button",
                                 "stamp_reset_button"};
    // Counts the enabled buttons instead of giving yes or no, so a state in which only some of the
    // five follow the box is caught too.
    auto enabled = [&] {
      int n = 0;
      for (const QString& b : buttons) n += w.d->findChild<QPushButton*>(b)->isEnabled() ? 1 : 0;
      return n;
    };
    QCOMPARE(enabled(), 0);
    w.click("stamp_down_button");  // a disabled arrow does nothing
    QCOMPARE(w.position(), QStringLiteral("現在位置：上端から8mm、右端から10mm"));
    w.option("stamp")->setChecked(true);
    QCOMPARE(enabled(), 5);
    w.click("stamp_down_button");
    w.option("stamp")->setChecked(false);
    QCOMPARE(enabled(), 0);
    // 8 + 2 = 10 from the single click made while the box was ticked. The click on the disabled
    // arrow added nothing, and clearing the box did not reset the position.
    QCOMPARE(w.position(), QStringLiteral("現在位置：上端から10mm、右端から10mm"));
    QVERIFY(w.idle());
    QVERIFY(!w.renderer.last().stamp_label);
    // Only the arrows are disabled; the text that shows the position stays enabled.
    QVERIFY(w.d->findChild<QLabel*>("position_label")->isEnabled());
  }

  void moving_while_cleared_keeps_the_preview_plain() {
    Dialog w(single(record("甲002.jpg", "JPEG")));
    QVERIFY(!w.option("stamp")->isChecked());  // images start without the stamp
    QVERIFY(w.idle());
    QVERIFY(!w.renderer.last().stamp_label);
    // The arrows are disabled while the box is clear: the stamp is moved
    // while ticked, then cleared.
    w.option("stamp")->setChecked(true);
    w.click("stamp_down_button");
    w.option("stamp")->setChecked(false);
    QVERIFY(w.idle());
    QVERIFY(!w.renderer.last().stamp_label);
    QCOMPARE(w.position(), QStringLiteral("現在位置：上端から10mm、右端から10mm"));
    // The label's own click toggles the box, as a check box's text would.
    QTest::mouseClick(w.d->findChild<QLabel*>("option_label_stamp"), Qt::LeftButton);
    QVERIFY(w.option("stamp")->isChecked());
    QVERIFY(w.idle());
    QCOMPARE(w.renderer.last().stamp_label, std::optional<std::string>("甲001"));
    // The position moved to before clearing, 8 + 2 = 10, is used again, not the configured 8.
    QCOMPARE(w.renderer.last().stamp_config->margin_top_mm(), 10.0);
  }

  void no_options_means_a_plain_copy() {
    FileRecord clean = record("memo.png", "PNG");
    clean.classification = Classification::A_COMPLIANT;  // no finding at all
    // A PNG with neither finding nor label leaves nothing to choose. A PDF would not do here,
    // since it is still offered the shrink option.
    Dialog w(single(clean, std::nullopt));
    QCOMPARE(w.d->findChild<QLabel*>("no_options_label")->text(),
             QStringLiteral("検出された問題はありません。このまま書き出します。"));
    QVERIFY(!w.d->findChild<QGroupBox*>("stamp_position_control"));
    QVERIFY(w.d->findChildren<QCheckBox*>().isEmpty());
    w.click("confirm_button");
    const PlannedCopy& result = *w.d->result();
    QCOMPARE(result.output_filename, std::string("memo.png"));
    QVERIFY(!result.strip_metadata && !result.stamp_label && !result.merge_group && !result.stamp_margin_top_mm);
  }

  // A PDF without findings is offered to be made smaller, unchecked.
  void a_clean_pdf_offers_shrinking_unchecked() {
    FileRecord clean = record("memo.pdf");
    clean.classification = Classification::A_COMPLIANT;
    Dialog w(single(clean, std::nullopt));
    // Without a label there is no stamp box, so shrinking is the single check box left.
    QCOMPARE(w.d->findChildren<QCheckBox*>().size(), 1);
    QVERIFY(!w.option("shrink")->isChecked());
    QCOMPARE(w.d->findChild<QLabel*>("option_label_shrink")->text(), QStringLiteral("容量を減らす（画像を300dpi相当に圧縮）"));
    w.click("confirm_button");
    QVERIFY(!w.d->result()->shrink);
  }

  // The file's findings stand above its options, worded as in the table, in
  // the warning colour for a file that needs fixing; the "nothing found"
  // sentence only for a file without any finding.
  void findings_above_the_options_data() {
    // The kind selects how the record is built in the test body: 0 is a password PDF, 1 has hidden
    // text and personal data, 2 to 4 are clean. The closing text is empty where something can be
    // chosen, and it leaves out "nothing found" where findings are listed.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("findings");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<bool>("warning");
    QTest::newRow("password PDF, nothing to choose")
        << 0 << QStringList{"・パスワード付き（アップロード不可。提出前にファイルのパスワードを解除し、再度お試しください）"}
        << "このまま書き出します。" << true;
    QTest::newRow("text under black boxes, with the stamp")
        << 1
        << QStringList{"・墨消し・マーカーの下に文字情報が残存している疑いあり（1ページ目、要確認）",
                       "・個人情報の可能性がある記載を検出しました（電話番号）。意図した記載か確認してください"}
        << "" << true;
    QTest::newRow("clean A file, with the stamp") << 2 << QStringList{} << "" << false;
    QTest::newRow("clean A PDF, only the shrink to choose") << 3 << QStringList{} << "" << false;
    QTest::newRow("clean A image, nothing to choose")
        << 4 << QStringList{} << "検出された問題はありません。このまま書き出します。" << false;
  }
  void findings_above_the_options() {
    QFETCH(int, kind);
    QFETCH(QStringList, findings);
    QFETCH(QString, closing);
    QFETCH(bool, warning);
    FileRecord r = kind == 4 ? record("甲005 写真.png", "PNG") : record("甲005 診断書.pdf");
    std::optional<std::string> label = "甲005";
    if (kind == 0) {
      r.pdf_finding = PdfFinding{.has_password = true};
      label.reset();  // a password PDF is never stamped
    } else if (kind == 1) {
      r.redaction_finding = RedactionFinding{.has_residual_text = true, .pages_with_residual_text = {1}};
      r.pii_finding = PiiFinding{.has_pii = true, .detected_categories = {"電話番号"}};
    } else {
      r.classification = Classification::A_COMPLIANT;
      // Kinds 3 and 4 lose the label and with it the stamp. The PDF then has only the shrink
      // option, the PNG none at all; kind 2 keeps the stamp.
      if (kind >= 3) label.reset();
    }
    Dialog w(single(r, label));
    const QLabel* shown = w.d->findChild<QLabel*>("findings_label");
    // Without findings the label must be absent, not just empty.
    QCOMPARE(shown != nullptr, !findings.isEmpty());
    if (shown) {
      const QString html = shown->text();
      for (const QString& line : findings) QVERIFY2(html.contains(line), qPrintable(line));
      QCOMPARE(html.contains(QString::fromLatin1(WARNING_TEXT)), warning);
      // Above the options: earlier in the pane's layout than any check box.
      const QWidget* pane = w.d->findChild<QWidget*>("options_pane");
      for (const QCheckBox* box : w.d->findChildren<QCheckBox*>()) {
        // indexOf() knows only widgets placed directly in the layout and gives -1 for others. Each
        // box sits inside a row widget, so its parent is looked up; asking for the box itself
        // would give -1 and fail the comparison.
        QVERIFY(pane->layout()->indexOf(const_cast<QLabel*>(shown)) <
                pane->layout()->indexOf(box->parentWidget()));
      }
    }
    const QLabel* sentence = w.d->findChild<QLabel*>("no_options_label");
    // A missing sentence counts as an empty text, which is what the rows with an empty closing
    // expect.
    QCOMPARE(sentence ? sentence->text() : QString(), closing);
    QVERIFY(w.idle());
  }

  // Enter confirms from anywhere but the abort button; Escape aborts.
  void enter_and_escape_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Enter on a box") << "option_stamp" << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter on a box") << "option_stamp" << int(Qt::Key_Enter) << true;
    // Enter on the focused abort button must press that button and not the confirming one, so the
    // window closes without a result.
    QTest::newRow("Enter on abort") << "abort_button" << int(Qt::Key_Return) << false;
    QTest::newRow("Escape") << "option_stamp" << int(Qt::Key_Escape) << false;
  }
  void enter_and_escape() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    Dialog w(single(record("甲001.pdf")));
    w.d->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.d.get()));
    QWidget* target = w.d->findChild<QWidget*>(focus);
    target->setFocus();
    // Key events go to a named widget, but which button Enter presses depends on the focus. Focus
    // arrives only once the window is active, hence the wait.
    QVERIFY(QTest::qWaitFor([&] { return target->hasFocus(); }, 2000));
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    // keyClick() delivers the event before it returns, so the dialog has already closed here. In
    // the Escape row no answer is scripted, and the question is answered yes.
    QVERIFY(!w.d->isVisible());
    QCOMPARE(w.d->result().has_value(), confirmed);
    if (confirmed) QCOMPARE(w.d->result()->stamp_label, std::optional<std::string>("甲001"));
    QVERIFY(w.idle());
  }

  void abort_and_close_give_nothing_data() {
    // 0 clicks the abort button, 1 closes the window, 2 presses Escape. All three end without a
    // result, but they differ in whether the user is asked.
    QTest::addColumn<int>("how");
    QTest::newRow("abort button") << 0;
    QTest::newRow("window close") << 1;
    QTest::newRow("escape") << 2;
  }
  void abort_and_close_give_nothing() {
    QFETCH(int, how);
    Dialog w(single(record("甲001.pdf")));
    w.d->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.d.get()));
    if (how == 0) w.click("abort_button");
    if (how == 1) w.d->close();
    if (how == 2) QTest::keyClick(w.d.get(), Qt::Key_Escape);
    QVERIFY(!w.d->result());
    QVERIFY(!w.d->isVisible());
    // The abort button is a choice already; Escape and closing ask first.
    QCOMPARE(w.abort_questions, how == 0 ? 0 : 1);
  }

  // A file of several pages can be leafed through with the buttons and
  // Page Up / Page Down; each page is asked of the renderer in turn.
  void pages_can_be_turned() {
    FileRecord r = record("甲001.pdf");
    // The list of page sizes tells the dialog how many pages there are: three entries give "1 /
    // 3".
    r.pdf_finding = PdfFinding{.page_sizes_mm = {{210, 297}, {210, 297}, {210, 297}}};
    Dialog w(single(r));
    w.d->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.d.get()));
    QVERIFY(w.idle());
    auto* label = w.d->findChild<QLabel*>("page_label");
    auto* previous = w.d->findChild<QPushButton*>("previous_page_button");
    auto* next = w.d->findChild<QPushButton*>("next_page_button");
    QVERIFY(label && previous && next);
    QCOMPARE(label->text(), QStringLiteral("1 / 3 ページ"));
    QVERIFY(!previous->isEnabled());
    // Page indexes in requests count from 0, while the label counts from 1.
    QCOMPARE(w.renderer.last().page_index, 0);
    next->click();
    QVERIFY(w.idle());
    QCOMPARE(w.renderer.last().page_index, 1);
    QTest::keyClick(w.d.get(), Qt::Key_PageDown);
    QVERIFY(w.idle());
    QCOMPARE(label->text(), QStringLiteral("3 / 3 ページ"));
    QCOMPARE(w.renderer.last().page_index, 2);
    QVERIFY(!next->isEnabled());
    // Remembered to show that Page Down on the last page asks for no further render, not even of
    // the same page.
    const std::size_t asked = w.renderer.count();
    QTest::keyClick(w.d.get(), Qt::Key_PageDown);  // past the end: nothing new
    QVERIFY(w.idle());
    QCOMPARE(w.renderer.count(), asked);
    QTest::keyClick(w.d.get(), Qt::Key_PageUp);
    QVERIFY(w.idle());
    QCOMPARE(label->text(), QStringLiteral("2 / 3 ページ"));
    // The stamp's position is previewed on the page shown.
    w.option("stamp")->setChecked(false);
    QVERIFY(w.idle());
    QCOMPARE(w.renderer.last().page_index, 1);
    // The pages with findings are links that show their page.
    FileRecord boxed = r;
    // Findings count pages from 1, so page 3 becomes the link "3" and, once followed, page_index 2
    // in the request.
    boxed.redaction_finding = RedactionFinding{.covered_boxes = {CoveredBox{.page = 3}}};
    Dialog linked(single(boxed));
    auto* links = linked.d->findChild<QLabel*>("finding_pages_label");
    QVERIFY(links);
    QVERIFY(links->text().startsWith(QStringLiteral("該当ページを表示：<a href=\"3\">3ページ目</a>")));
    // Emitting the label's signal stands for a click on the link, so the test need not know where
    // the link is drawn.
    emit links->linkActivated(QStringLiteral("3"));
    QVERIFY(linked.idle());
    QCOMPARE(linked.renderer.last().page_index, 2);
    QCOMPARE(linked.d->findChild<QLabel*>("page_label")->text(), QStringLiteral("3 / 3 ページ"));
    // A one-page file has no page buttons.
    Dialog one(single(record("甲002.pdf")));
    // This record has no page sizes at all, and the page controls are then left out altogether.
    QVERIFY(!one.d->findChild<QLabel*>("page_label"));
    QVERIFY(one.idle());
  }

  // The colours on the preview are explained for the marks this file can
  // have, and the scan's patterns go with each render to mark their matches.
  void marks_are_explained_and_patterns_reach_the_renderer() {
    FileRecord r = record("甲001.pdf");
    // The legend depends on the kinds of mark found. With a covered box and a personal data match
    // there are two entries, and the one for fills whose text is visible must not appear.
    r.redaction_finding = RedactionFinding{.covered_boxes = {CoveredBox{.page = 1}}};
    r.pii_finding = PiiFinding{.has_pii = true,
                               .detected_categories = {"電話番号"},
                               .matches = {{.source = PiiSource::PDF_TEXT, .category = "電話番号", .pages = {1}}}};
    ReviewItem item = single(r);
    item.pii_patterns = {{"電話番号", "0\\d+"}};
    Dialog w(item);
    QVERIFY(w.idle());
    // The patterns must arrive exactly as the item holds them, category and expression alike.
    QCOMPARE(w.renderer.last().pii_patterns, item.pii_patterns);
    auto* legend = w.d->findChild<QLabel*>("mark_legend_label");
    QVERIFY(legend);
    QVERIFY(legend->text().contains(QStringLiteral("文字が隠れている黒塗り")));
    QVERIFY(legend->text().contains(QStringLiteral("個人情報の可能性")));
    QVERIFY(!legend->text().contains(QStringLiteral("文字が見えている塗り")));
    Dialog plain(single(record("甲002.pdf")));
    QVERIFY(!plain.d->findChild<QLabel*>("mark_legend_label"));
    QVERIFY(plain.idle());
  }

  // The zoom button, or Ctrl + wheel over the picture, asks for a larger
  // picture in a scroll area; back again, the whole page fits the pane.
  void zoom_in_and_out() {
    Dialog w(single(record("甲001.pdf")));
    w.d->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.d.get()));
    QVERIFY(w.idle());
    // The requested size shows which mode is on: PREVIEW_MAX_WIDTH for the fitted page,
    // PREVIEW_ZOOMED_MAX_SIDE when zoomed.
    QCOMPARE(w.renderer.last().max_width, PREVIEW_MAX_WIDTH);
    auto* zoom = w.d->findChild<QPushButton*>("zoom_button");
    auto* scroll = w.d->findChild<QScrollArea*>("preview_scroll");
    QVERIFY(zoom && scroll);
    QCOMPARE(zoom->text(), QStringLiteral("拡大表示"));
    zoom->click();
    QVERIFY(w.idle());
    QCOMPARE(w.renderer.last().max_width, PREVIEW_ZOOMED_MAX_SIDE);
    QVERIFY(w.d->preview_pane()->actual_size());
    QCOMPARE(w.d->preview_pane()->size(), QSize(10, 10));  // the fake's picture, unscaled
    QCOMPARE(zoom->text(), QStringLiteral("全体表示"));
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
      const QPointF at(5, 5);
      // Sent to the viewport, which receives the wheel when the pointer is over the picture. A
      // delta of 120 is one notch; a positive one turns away from the user and zooms in, a
      // negative one zooms out.
      QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(scroll->viewport(), &event);
    };
    wheel(-120, Qt::NoModifier);  // a plain wheel scrolls; the zoom stays
    QVERIFY(zoom->isChecked());
    // The same turn as the plain one before, so only the Ctrl key can account for the change of
    // zoom.
    wheel(-120, Qt::ControlModifier);
    QVERIFY(w.idle());
    QVERIFY(!zoom->isChecked());
    QVERIFY(!w.d->preview_pane()->actual_size());
    QCOMPARE(w.renderer.last().max_width, PREVIEW_MAX_WIDTH);
    wheel(120, Qt::ControlModifier);
    QVERIFY(w.idle());
    QVERIFY(zoom->isChecked());
  }

  // The copy's name can be changed in the review: the proposal follows the
  // options until the user types, a name the checks refuse keeps the dialog
  // from confirming and says why, an accepted one is written.
  void the_name_can_be_changed() {
    FileRecord r = record("甲001:契約書.pdf");
    // This finding is set by hand to match the colon in the name. The sanitize option used below
    // deals with that character.
    r.filename_finding.forbidden_chars_found = {":"};
    Dialog w(single(r));
    auto* field = w.d->findChild<QLineEdit*>("output_name_edit");
    auto* problem = w.d->findChild<QLabel*>("output_name_problem");
    auto* confirm = w.d->findChild<QPushButton*>("confirm_button");
    QVERIFY(field && problem && confirm);
    QCOMPARE(field->text(), QStringLiteral("甲001_契約書.pdf"));  // the forbidden character replaced
    w.option("sanitize")->setChecked(false);
    QCOMPARE(field->text(), QStringLiteral("甲001:契約書.pdf"));  // proposed as the options say
    w.option("sanitize")->setChecked(true);
    // Typed as an input method commits Japanese text.
    const auto type = [&](const QString& text) {
      // Selecting everything makes the committed text replace the old name instead of adding to
      // it. It is sent as an event because QLineEdit reports textEdited for input but not for
      // setText().
      field->selectAll();
      QInputMethodEvent event;
      event.setCommitString(text);
      QApplication::sendEvent(field, &event);
    };
    type(QStringLiteral("甲001:写し.pdf"));
    QVERIFY(!confirm->isEnabled());
    // The dialog is not shown in this test, so isVisible() would be false for every child.
    // isHidden() looks at the label's own state.
    QVERIFY(!problem->isHidden());
    QCOMPARE(problem->text(), QStringLiteral("ファイル名に使えない文字が含まれています：「:」"));
    type(QStringLiteral("甲001 契約書（写し）.pdf"));
    QVERIFY(confirm->isEnabled());
    QVERIFY(problem->isHidden());
    // With the name untouched, clearing this box brought the colon back. After typing it must
    // change nothing, or the user's name would be lost.
    w.option("sanitize")->setChecked(false);  // typed: the options leave the name alone
    QCOMPARE(field->text(), QStringLiteral("甲001 契約書（写し）.pdf"));
    confirm->click();
    QVERIFY(w.d->result());
    QCOMPARE(w.d->result()->output_filename, std::string("甲001 契約書（写し）.pdf"));
    QVERIFY(w.idle());
  }

  // A stray Escape answered "No" leaves the review as it was: the same item,
  // the user's changes kept.
  void escape_answered_no_keeps_the_review() {
    Dialog w(single(record("甲001.pdf")));
    // A single "No". Any further question would be answered yes, as the queue is empty by then.
    w.abort_answers = {false};
    w.d->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.d.get()));
    w.option("stamp")->setChecked(false);
    QTest::keyClick(w.d.get(), Qt::Key_Escape);
    QCOMPARE(w.abort_questions, 1);
    QVERIFY(w.d->isVisible());
    QVERIFY(!w.d->result());
    w.click("confirm_button");
    QVERIFY(w.d->result());
    // Confirming still works after the refused abort, and the missing label shows that the box
    // cleared before Escape stayed cleared.
    QVERIFY(!w.d->result()->stamp_label);
    QVERIFY(w.idle());
  }

  void placeholder_texts_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("text");
    // The first three rows are decided by what the record says. The last passes as an ordinary PDF
    // and fails only because nothing can be read at its path.
    QTest::newRow("password") << "PDF" << true << "プレビュー非対応\n（パスワード付きファイル）";
    QTest::newRow("mp3") << "MP3" << false << "プレビュー非対応\n（音声・動画ファイル）";
    QTest::newRow("mp4") << "MP4" << false << "プレビュー非対応\n（音声・動画ファイル）";
    QTest::newRow("broken pdf") << "PDF" << false << "プレビューを生成できませんでした";
  }
  void placeholder_texts() {
    QFETCH(QString, format);
    QFETCH(bool, password);
    QFETCH(QString, text);
    // The name has no suffix, so the text can depend only on the detected format and the password
    // finding.
    FileRecord r = record("甲001 x", format.toStdString());
    if (password) r.pdf_finding = PdfFinding{.has_password = true};
    // The real renderer: a file that does not exist gives no picture.
    auto d = std::make_unique<WriteReviewDialog>(nullptr, single(r), 1, 1, FILENAME, stamp_config());
    // A spy sees only signals sent after it is connected. That works because the picture, or its
    // absence, is reported later through the event loop and not from the constructor.
    QSignalSpy shown(d->preview_pane(), &PreviewPane::preview_shown);
    QVERIFY(shown.wait(5000));
    QCOMPARE(d->preview_pane()->text(), text);
    QVERIFY(!d->preview_pane()->preview_photo());
  }

  void real_preview_of_a_generated_pdf() {
    kelvra::testing::TempDir dir;
    const fs::path pdf = dir / "甲001.pdf";
    kelvra::testing::write_pdf(pdf, {.pages = {{.content = kelvra::testing::pdf_text(72, 700, 24, "Hello")}}});
    FileRecord r = record("甲001.pdf");
    // Replaces the made-up /in path with the generated file, as the real renderer has to open it.
    r.path = pdf;
    auto d = std::make_unique<WriteReviewDialog>(nullptr, single(r), 1, 1, FILENAME, stamp_config());
    QSignalSpy shown(d->preview_pane(), &PreviewPane::preview_shown);
    QVERIFY(shown.wait(10000));
    QVERIFY(d->preview_pane()->preview_photo());
    QCOMPARE(d->preview_pane()->preview_photo()->height(), 560);
    QVERIFY(d->preview_pane()->text().isEmpty());
    // Copied before the box is cleared, because the pane then replaces its picture. The two must
    // differ, which shows that the stamp was really drawn.
    const QImage stamped = *d->preview_pane()->preview_photo();
    d->findChild<QCheckBox*>("option_stamp")->setChecked(false);
    QVERIFY(shown.wait(10000));
    QVERIFY(*d->preview_pane()->preview_photo() != stamped);
  }

  void quick_clicks_render_only_the_latest() {
    FakeRenderer r;
    // With no permits the opening render stops right after it is recorded. Clicks can then pile up
    // behind it in a known order.
    r.gate = std::make_shared<QSemaphore>(0);
    Dialog w(single(record("甲001.pdf")), stamp_config(), 1, 1, r);
    // Without this wait the clicks might come before the opening render starts, and the count of
    // two would depend on timing.
    QVERIFY(QTest::qWaitFor([&] { return w.renderer.count() == 1; }, 5000));  // the opening render runs
    for (int i = 0; i < 5; ++i) w.click("stamp_down_button");
    // Connected while the render is still held at the gate, so no picture can have been shown
    // unseen.
    QSignalSpy shown(w.d->preview_pane(), &PreviewPane::preview_shown);
    // Many more permits than needed: if each click did start a render, the test would fail on the
    // count instead of hanging at the gate.
    r.gate->release(100);
    QVERIFY(w.idle());
    // The opening render, then only the newest position: the opening
    // picture was stale when it arrived and was never shown.
    QCOMPARE(w.renderer.count(), std::size_t(2));
    // Five clicks of 2 mm from the default: 8 + 5 x 2 = 18.
    QCOMPARE(w.renderer.last().stamp_config->margin_top_mm(), 18.0);
    QCOMPARE(shown.count(), 1);
  }

  // A PDF that needs a password offers a hidden field: a wrong password
  // says so and keeps the dialog open, the right one gives an item that
  // carries it, and the field never keeps what was typed.
  void password_field_unlocks_only_with_the_right_password() {
    kelvra::testing::TempDir dir;
    const fs::path file = dir / "甲005.pdf";
    // A truly encrypted file, so the password is tried against real content. The finding below is
    // set by hand, as no scan runs here.
    kelvra::testing::write_pdf(file, {.pages = {{.content = kelvra::testing::pdf_text(72, 700, 12, "locked")}},
                                      .encryption = kelvra::testing::PdfEncryptionSpec{.user_password = "right-pw"}});
    FileRecord r = record("甲005.pdf");
    r.path = file;
    r.pdf_finding = PdfFinding{.has_password = true};
    Dialog w(single(r, std::nullopt));
    QLineEdit* field = w.d->findChild<QLineEdit*>("password_field");
    QVERIFY(field);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(w.d->findChild<QPushButton*>("unlock_button")->text(), QStringLiteral("パスワードを解除して書き出す"));
    // isVisibleTo() asks whether the message would show if the dialog did, which is needed because
    // the dialog is never opened in this test.
    QVERIFY(!w.d->findChild<QLabel*>("password_message")->isVisibleTo(w.d.get()));

    field->setText("wrong-pw");
    w.click("unlock_button");
    QVERIFY(!w.d->result());
    // The field is emptied after the failed attempt as well as after the successful one further
    // down.
    QCOMPARE(field->text(), QString());
    QVERIFY(w.d->findChild<QLabel*>("password_message")->isVisibleTo(w.d.get()));
    QVERIFY(w.d->findChild<QLabel*>("password_message")->text().startsWith(QStringLiteral("パスワードが違います。")));

    field->setText("right-pw");
    w.click("unlock_button");
    QVERIFY(w.d->result());
    // The password travels inside the result, so the later write can open the file without asking
    // again.
    QVERIFY(w.d->result()->open_password);
    QCOMPARE(w.d->result()->open_password->text(), std::string("right-pw"));
    QCOMPARE(field->text(), QString());
    QVERIFY(w.idle());
  }

  void no_password_field_for_a_file_that_opens() {
    Dialog w(single(record("甲001.pdf")));
    QVERIFY(!w.d->findChild<QLineEdit*>("password_field"));
    QVERIFY(w.idle());
  }

  void closing_during_a_render_waits_for_it() {
    FakeRenderer r;
    r.gate = std::make_shared<QSemaphore>(0);
    auto w = std::make_unique<Dialog>(single(record("甲001.pdf")), stamp_config(), 1, 1, r);
    // The render must already be waiting at the gate. Otherwise the dialog could be destroyed
    // before there was anything to wait for.
    QVERIFY(QTest::qWaitFor([&] { return w->renderer.count() == 1; }, 5000));
    w->click("abort_button");
    // The permit has to come from another thread, because the reset below blocks this one until
    // the render ends. The gate is captured by value, so it outlives the dialog.
    std::thread releaser([gate = r.gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gate->release(1);
    });
    w.reset();  // returns only once the helper thread has finished
    // The thread must be joined before it goes out of scope, or std::thread ends the program. It
    // also makes sure the release has happened before the gate is read.
    releaser.join();
    // One permit was released and none is left, so the render took it before the dialog was gone.
    // Had the reset returned early, the permit could still be there.
    QCOMPARE(r.gate->available(), 0);
  }

  // The shrunk size beside a ticked 「容量を減らす」: the computing text
  // first, then the sizes in the report's words; unticking hides them (an
  // estimate still running is then dropped), ticking again shows the sizes
  // known for these options at once, and another option's change asks for
  // the sizes it gives.
  void shrink_estimate_follows_the_options() {
    FakeEstimator e;
    e.gate = std::make_shared<QSemaphore>(0);
    Dialog w(oversize_scan(), stamp_config(), 1, 1, {}, e);
    QVERIFY(w.option("shrink")->isChecked());
    QVERIFY(w.estimate()->isVisibleTo(w.d.get()));
    QCOMPARE(w.estimate()->text(), QStringLiteral("圧縮後の大きさを計算中…"));
    QVERIFY(QTest::qWaitFor([&] { return e.count() == 1; }, 5000));
    QVERIFY(e.last().shrink);
    QVERIFY(e.last().strip_metadata);

    QSignalSpy shown(w.d->shrink_estimate(), &ShrinkEstimateLabel::estimate_shown);
    e.gate->release(1);
    QVERIFY(shown.wait(5000));
    QCOMPARE(w.estimate()->text(), QStringLiteral("圧縮：250.3MB → 96.1MB"));

    w.option("shrink")->setChecked(false);
    QVERIFY(!w.estimate()->isVisibleTo(w.d.get()));
    w.option("shrink")->setChecked(true);
    QCOMPARE(w.estimate()->text(), QStringLiteral("圧縮：250.3MB → 96.1MB"));
    QCOMPARE(e.count(), std::size_t(1));

    w.option("strip_metadata")->setChecked(false);
    QCOMPARE(w.estimate()->text(), QStringLiteral("圧縮後の大きさを計算中…"));
    QVERIFY(QTest::qWaitFor([&] { return e.count() == 2; }, 5000));
    QVERIFY(!e.last().strip_metadata);
    w.option("shrink")->setChecked(false);
    QVERIFY(w.estimate_idle());  // stopped: the stale estimate gave nothing
    QCOMPARE(*e.stopped, 1);
    QVERIFY(!w.estimate()->isVisibleTo(w.d.get()));
    QCOMPARE(shown.count(), 1);
    w.click("confirm_button");
    QVERIFY(!w.d->result()->shrink);
  }

  // Several changes while one estimate runs: it is stopped, and only the
  // newest options are estimated after it.
  void quick_changes_estimate_only_the_latest() {
    FakeEstimator e;
    e.gate = std::make_shared<QSemaphore>(0);
    Dialog w(oversize_scan(), stamp_config(), 1, 1, {}, e);
    QVERIFY(QTest::qWaitFor([&] { return e.count() == 1; }, 5000));
    for (int i = 0; i < 3; ++i) w.option("strip_metadata")->toggle();
    QSignalSpy shown(w.d->shrink_estimate(), &ShrinkEstimateLabel::estimate_shown);
    QVERIFY(QTest::qWaitFor([&] { return e.count() == 2; }, 5000));
    e.gate->release(1);
    QVERIFY(shown.wait(5000));
    QCOMPARE(e.count(), std::size_t(2));
    QCOMPARE(*e.stopped, 1);
    QVERIFY(!e.last().strip_metadata);
    QCOMPARE(shown.count(), 1);
  }

  void shrink_estimate_texts_data() {
    QTest::addColumn<qint64>("before");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("text");
    QTest::newRow("smaller") << qint64(262458573) << qint64(100768154) << false << QStringLiteral("圧縮：250.3MB → 96.1MB");
    QTest::newRow("no gain") << qint64(5347737) << qint64(5347737) << false << QStringLiteral("圧縮：効果なし（5.1MBのまま）");
    QTest::newRow("failure") << qint64(0) << qint64(0) << true
                             << QStringLiteral("圧縮後の大きさを計算できませんでした：PDFの容量を減らせません：");
  }

  // The sizes read as the report says them; a failure says why and what
  // the user can do.
  void shrink_estimate_texts() {
    QFETCH(qint64, before);
    QFETCH(qint64, after);
    QFETCH(bool, fails);
    QFETCH(QString, text);
    FakeEstimator e;
    e.sizes = {.before = before, .after = after};
    if (fails) {
      e.failure = Error(ErrorCode::PDF_EDIT_FAILED,
                        {.path = "/in/甲002 スキャン.pdf", .detail = "damaged", .figures = {static_cast<std::int64_t>(PdfEditStep::SHRINK)}});
    }
    Dialog w(oversize_scan(), stamp_config(), 1, 1, {}, e);
    QSignalSpy shown(w.d->shrink_estimate(), &ShrinkEstimateLabel::estimate_shown);
    QVERIFY(shown.wait(5000));
    QVERIFY(w.estimate()->text().startsWith(text));
    if (fails) QVERIFY(w.estimate()->text().endsWith(QStringLiteral("圧縮せずに書き出すには、チェックを外してください。")));
  }

  // Closing the dialog while the estimate runs stops it and waits for it:
  // nothing runs on after the dialog has gone.
  void closing_during_an_estimate_stops_it() {
    FakeEstimator e;
    e.gate = std::make_shared<QSemaphore>(0);
    auto w = std::make_unique<Dialog>(oversize_scan(), stamp_config(), 1, 1, FakeRenderer{}, e);
    QVERIFY(QTest::qWaitFor([&] { return e.count() == 1; }, 5000));
    w->click("abort_button");
    w.reset();  // returns only once the estimate has seen its stop
    QCOMPARE(*e.stopped, 1);
  }

  // The real estimate of a generated scan shows how much it comes down.
  void real_estimate_of_a_generated_scan() {
    kelvra::testing::TempDir dir;
    const fs::path pdf = dir / "甲002 スキャン.pdf";
    write_noisy_scan(pdf);
    const std::vector<std::string> before = kelvra::testing::folder_names(dir.path());
    auto d = std::make_unique<WriteReviewDialog>(nullptr, oversize_scan(pdf), 1, 1, FILENAME, stamp_config(),
                                                 FakeRenderer{}.fn());
    QSignalSpy shown(d->shrink_estimate(), &ShrinkEstimateLabel::estimate_shown);
    QVERIFY(shown.wait(20000));
    const QString text = d->findChild<QLabel*>("shrink_estimate_label")->text();
    QVERIFY2(text.startsWith(QStringLiteral("圧縮：")) && text.contains(QStringLiteral("MB → ")), qPrintable(text));
    QCOMPARE(kelvra::testing::folder_names(dir.path()), before);
  }
};

// The class is visible only in this source, so the test runner gets it as a plain QObject and owns
// it.
std::unique_ptr<QObject> make_write_review_dialog_test() { return std::make_unique<WriteReviewDialogTest>(); }

}  // namespace kelvra::ui::testing

#include "write_review_dialog_test.moc"
