// Not a test: scans a folder and saves the review dialog as it shows the
// first PDF, the first image, the first merge item, the first password PDF,
// the first PDF with text under black boxes and the first PDF to be shrunk
// (over the single-file limit: while its shrunk size is worked out, and
// with it), then a yes/no question with Qt's standard buttons and the folder
// chooser, for a person to look at.
//   review_screenshot <folder> <output prefix>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <iostream>
#include <optional>

#include "application/write_plan.hpp"
#include "scanner/walker.hpp"
#include "ui/checklist_dialog.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"
#include "ui/write_review_dialog.hpp"

int main(int argc, char** argv) {
  using namespace kelvra;
  if (argc != 3) {
    std::cerr << "usage: review_screenshot <folder> <output prefix>\n";
    return 2;
  }
  QApplication app(argc, argv);
  ui::install_japanese_qt_translation(app);
  ui::apply_theme(app);
  const Config config = load_config();
  const ScanResult scan = scan_folder(argv[1], config);
  const auto eligible = select_eligible_records(scan.records);
  const auto groups = find_branch_merge_groups(eligible, config.evidence_number);
  const PlanAndBatches plan = build_plan_and_batches(eligible, groups, config);

  std::map<std::string, std::pair<PlannedCopy, int>> picked;  // kind -> item, position
  int position = 0;
  for (const PlannedCopy& p : plan.plan) {
    ++position;
    if (p.record.pdf_finding && p.record.pdf_finding->has_password) picked.try_emplace("password", p, position);
    if (p.record.redaction_finding && p.record.redaction_finding->has_residual_text) {
      picked.try_emplace("residue", p, position);
    }
    const std::string kind = p.is_merge() ? "merge" : p.record.detected_format == "PDF" ? "pdf" : "image";
    if (kind == "image" && p.record.detected_format != "JPEG" && p.record.detected_format != "PNG") continue;
    if (kind == "pdf" && p.shrink) picked.try_emplace("shrink", p, position);
    if (kind == "pdf" && !p.stamp_label) continue;
    picked.try_emplace(kind, p, position);
  }
  const QString prefix = QString::fromLocal8Bit(argv[2]);
  for (const auto& [kind, entry] : picked) {
    const PlannedCopy& p = entry.first;
    const ReviewItem item{.preliminary = p,
                          .preview_record = p.is_merge() ? p.merge_group->representative().record : p.record,
                          .batch_dir = "/tmp",
                          .pii_patterns = config.pii_detection.patterns};
    ui::WriteReviewDialog dialog(nullptr, item, entry.second, static_cast<int>(plan.plan.size()), config.filename,
                                 config.evidence_stamp);
    QSignalSpy shown(dialog.preview_pane(), &ui::PreviewPane::preview_shown);
    std::optional<QSignalSpy> estimated;
    if (dialog.shrink_estimate()) estimated.emplace(dialog.shrink_estimate(), &ui::ShrinkEstimateLabel::estimate_shown);
    dialog.show();
    shown.wait(20000);
    QTest::qWait(300);  // let the window manager finish the frame
    if (estimated && dialog.shrink_estimate()->busy()) {
      const QString computing = prefix + "_" + QString::fromStdString(kind) + "_computing.png";
      dialog.grab().save(computing);
      std::cout << "saved " << computing.toStdString() << "\n";
      estimated->wait(120000);
    }
    const QString file = prefix + "_" + QString::fromStdString(kind) + ".png";
    dialog.grab().save(file);
    std::cout << "saved " << file.toStdString() << "\n";
  }
  std::vector<ui::ChecklistItem> items;
  for (const BranchGroup& g : groups) {
    QStringList names;
    for (const BranchMember& m : g.members) names << QString::fromStdString(m.record.path.filename().string());
    items.push_back({QString::number(items.size()), names.join(QStringLiteral("、")),
                     QStringLiteral("%1 へ結合（%2件）").arg(QString::fromStdString(g.output_filename())).arg(g.members.size())});
  }
  ui::ChecklistDialog checklist(nullptr, QStringLiteral("枝番ファイル結合の確認"), QStringLiteral("説明文"), items);
  checklist.show();
  QTest::qWait(300);
  checklist.grab().save(prefix + "_checklist.png");
  QMessageBox question(QMessageBox::Question, QStringLiteral("確認"), QStringLiteral("続行しますか？"),
                       QMessageBox::Yes | QMessageBox::No);
  question.setDefaultButton(QMessageBox::No);
  question.show();
  QTest::qWait(300);
  question.grab().save(prefix + "_question.png");
  QFileDialog chooser(nullptr, QStringLiteral("入力フォルダを選択"), QString::fromLocal8Bit(argv[1]));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly);
  chooser.show();
  QTest::qWait(500);
  chooser.grab().save(prefix + "_chooser.png");
  return 0;
}
