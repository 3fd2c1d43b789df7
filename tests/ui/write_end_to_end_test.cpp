// A whole write from the window, with the real review dialog on screen for
// every item, checked against the files themselves and against the same
// write done by `kelvra-check-cli prepare`.

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <sys/resource.h>

#include <csignal>
#include <sstream>

#include "cli_commands.hpp"
#include "detectors/metadata_detector.hpp"
#include "gui_tests.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "image_fixtures.hpp"
#include "pdf_fixtures.hpp"
#include "presentation/report_writer.hpp"
#include "ui/write_review_dialog.hpp"
#include "write_fixtures.hpp"

namespace kelvra::ui::testing {
namespace {

namespace fs = std::filesystem;
using kelvra::testing::read_file;
using kelvra::testing::write_file;

constexpr double UPLOAD_MB = 0.05;

void make_case_folder(const fs::path& in) {
  write_evidence_pdf(in / "甲001-1 報告書.pdf", "first branch", 24000);
  write_evidence_pdf(in / "甲001-2 報告書.pdf", "second branch", 24000);
  write_evidence_pdf(in / "甲002 契約書.pdf", "contract", 24000, {{"Author", "Taro"}, {"Title", "draft"}});
  write_file(in / "甲003 写真.jpg", kelvra::testing::jpeg_with_gps(kelvra::testing::photo_like(120, 90)));
  write_file(in / "memo.docx", std::string("PK\x03\x04", 4) + std::string(60, '\0'));
}

// The real dialog, shown and confirmed as it opens once its preview is on
// screen; nothing when the preview never came.
std::optional<PlannedCopy> confirm_in_real_dialog(const FakeDialogs::Review& r, const FilenameConfig& f,
                                                  const EvidenceStampConfig& s, int* previews) {
  WriteReviewDialog dialog(nullptr, r.item, r.index, r.total, f, s);
  QSignalSpy shown(dialog.preview_pane(), &PreviewPane::preview_shown);
  dialog.show();
  if (!shown.wait(20000)) return std::nullopt;
  if (dialog.preview_pane()->preview_photo()) ++*previews;
  dialog.findChild<QPushButton*>("confirm_button")->click();
  return dialog.result();
}

// qpdf gives every written file a fresh second /ID; everything else must match.
std::string without_id(const std::string& pdf) {
  static const QRegularExpression id(QStringLiteral("/ID \\[<[0-9a-f]+><[0-9a-f]+>\\]"));
  return QString::fromLatin1(pdf.data(), static_cast<qsizetype>(pdf.size())).replace(id, "/ID []").toStdString();
}

// Files larger than `bytes` cannot be written while it lives (the limit that
// a full disk or a quota imposes, with the same kind of error); the process's
// own limit and signal handling come back afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*previous_handler_)(int) = nullptr;
};

QString with_folder_named(QString text, const fs::path& folder, const QString& name) {
  return text.replace(native(folder), name).replace(QString::fromStdString(platform::path_to_utf8(folder)), name);
}

}  // namespace

class WriteEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void whole_write_matches_prepare() {
    const kelvra::testing::TempDir config_dir;
    write_file(config_dir / "config.yaml", config_yaml_with_upload_limit(UPLOAD_MB));
    WriteHarness h(load_config(config_dir / "config.yaml"));
    make_case_folder(h.in.path());
    const auto input_before = folder_contents(h.in.path());
    QVERIFY(h.scan());

    int previews = 0;
    h.dialogs->checklist_answers = {ChecklistResult{{"0", true}}};
    h.dialogs->review_handler = [&](const auto& r, const auto& f, const auto& s) {
      return confirm_in_real_dialog(r, f, s, &previews);
    };
    h.dialogs->yes_no_answers = {false};
    h.write();

    QCOMPARE(h.status(), QStringLiteral("書き出し完了（3 件・2 回分）"));
    QCOMPARE(previews, 3);
    QCOMPARE(folder_contents(h.in.path()), input_before);

    // Single files first, then the merged one: the merge fills the second submission.
    const fs::path merged = h.out / "提出用_02" / "甲001-1~2 報告書.pdf";
    const fs::path contract = h.out / "提出用_01" / "甲002 契約書.pdf";
    const fs::path photo = h.out / "提出用_01" / "甲003 写真.jpg";
    const auto merged_pages = platform::pdf_page_texts(merged);
    const auto merged_stamps = kelvra::testing::drawn_page_texts(merged);
    QCOMPARE(merged_pages.size(), std::size_t(2));
    QVERIFY(QString::fromStdString(merged_stamps[0]).contains("甲001-1"));
    QVERIFY(QString::fromStdString(merged_pages[0]).contains("first branch"));
    QVERIFY(QString::fromStdString(merged_stamps[1]).contains("甲001-2"));
    QVERIFY(QString::fromStdString(merged_pages[1]).contains("second branch"));
    QVERIFY(QString::fromStdString(kelvra::testing::drawn_page_texts(contract).at(0)).contains("甲002"));
    for (const fs::path& written : {contract, photo}) {
      const auto metadata = detect_metadata(written);
      QVERIFY(metadata);
      QVERIFY2(!metadata->has_metadata, written.c_str());
    }
    QVERIFY(detect_metadata(h.in / "甲002 契約書.pdf")->has_metadata);

    const QString report = QString::fromStdString(read_file(h.out / REPORT_FILENAME));
    QVERIFY(report.contains(QStringLiteral("\r\n")));
    QVERIFY(report.contains(QStringLiteral("書き出し：3 件　提出回数：2 回")));
    for (const char* name : {"甲001-1~2 報告書.pdf", "甲002 契約書.pdf", "甲003 写真.jpg", "memo.docx"}) {
      QVERIFY2(report.contains(QString::fromUtf8(name)), name);
    }

    // The same folder through the command-line tool, every default taken.
    const kelvra::testing::TempDir cli_out;
    std::ostringstream out, err;
    cli::Options options{.positional = {platform::path_to_utf8(h.in.path()), platform::path_to_utf8(cli_out.path())},
                         .config_path = platform::path_to_utf8(config_dir / "config.yaml"),
                         .yes = true};
    QCOMPARE(cli::prepare_command(options, out, err), 0);
    auto from_window = folder_contents(h.out.path());
    auto from_cli = folder_contents(cli_out.path());
    from_window.erase(REPORT_FILENAME);
    from_cli.erase(REPORT_FILENAME);
    QCOMPARE(from_window.size(), from_cli.size());
    for (const auto& [name, bytes] : from_window) {
      QVERIFY2(from_cli.contains(name), name.c_str());
      QVERIFY2(without_id(bytes) == without_id(from_cli.at(name)), name.c_str());
    }
  }

  // A write that the system refuses for its size (a full disk, a quota)
  // is told in the same Japanese words by the window's error box and by
  // `prepare`, never in the system's English.
  void size_refusal_reads_the_same_in_both() {
    WriteHarness h(kelvra::testing::shipped_config());
    // Needs no processing: copied as it is, by the system's own file copy.
    write_evidence_pdf(h.in / "報告書.pdf", "plain", 40000);
    QVERIFY(h.scan());
    h.dialogs->review_handler = FakeDialogs::confirm_defaults;
    h.dialogs->yes_no_answers = {false};
    const kelvra::testing::TempDir cli_out;
    std::ostringstream out, err;
    {
      const FileSizeLimit limit(16384);
      h.write();
      cli::Options options{.positional = {platform::path_to_utf8(h.in.path()), platform::path_to_utf8(cli_out.path())},
                           .config_path = platform::path_to_utf8(kelvra::testing::shipped_config_path()),
                           .yes = true};
      QCOMPARE(cli::prepare_command(options, out, err), 2);
    }
    const auto errors = h.dialogs->of_kind("error");
    QVERIFY(!errors.empty());
    const QStringList box = errors.front().text.split(QLatin1Char('\n'));
    QVERIFY(box.size() > 2);
    const QString window_reason = with_folder_named(box[1], h.out.path(), "OUT");
    QVERIFY2(window_reason.startsWith(QStringLiteral("保存先に書き込めるファイルの大きさの上限を超えました")),
             qPrintable(window_reason));

    const QString cli_text = QString::fromStdString(err.str());
    // The reason names the file, so the line gives the reason alone.
    const QString prefix = QStringLiteral("エラー: ");
    const qsizetype at = cli_text.indexOf(prefix);
    QVERIFY2(at >= 0, qPrintable(cli_text));
    const qsizetype end = cli_text.indexOf(QLatin1Char('\n'), at);
    const QString cli_reason = with_folder_named(cli_text.mid(at + prefix.size(), end - at - prefix.size()), cli_out.path(), "OUT");
    QCOMPARE(cli_reason, window_reason);
  }
};

std::unique_ptr<QObject> make_write_end_to_end_test() { return std::make_unique<WriteEndToEndTest>(); }

}  // namespace kelvra::ui::testing

#include "write_end_to_end_test.moc"
