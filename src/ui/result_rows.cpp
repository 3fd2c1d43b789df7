#include "ui/result_rows.hpp"

#include <algorithm>
#include <cstdint>

#include "naming/evidence_number.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"
#include "wording/note_text.hpp"

namespace kelvra::ui {
namespace {

QString _q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

const std::vector<ColumnSpec> RESULT_TABLE_COLUMNS = {
    {"filename", "ファイル名", 220},  {"classification", "分類", 90}, {"format", "検出形式", 80},
    {"size", "サイズ", 80},           {"processing", "検出事項", 400}, {"notes", "備考", 350},
};

const std::map<Classification, QString> CLASSIFICATION_TAGS = {
    {Classification::A_COMPLIANT, "cls_a"},
    {Classification::B_NEEDS_FIX, "cls_b"},
    {Classification::C_NEEDS_CONVERSION, "cls_c"},
    {Classification::D_UNSUPPORTED, "cls_d"},
};

const QMap<QString, QColor> TAG_COLORS = {
    {"cls_a", QColor("#e6f4ea")},
    {"cls_b", QColor("#fff4e5")},
    {"cls_c", QColor("#e8f0fe")},
    {"cls_d", QColor("#f1f1f1")},
};

QStringList row_sort_keys(const FileRecord& record, std::size_t position) {
  // Zero-padded, so that the numeric comparison of the table sees them in order.
  const auto padded = [](std::uint64_t n) { return QStringLiteral("%1").arg(n, 20, 10, QLatin1Char('0')); };
  return {padded(position), {}, {}, padded(static_cast<std::uint64_t>(std::max<std::int64_t>(record.size_bytes, 0)))};
}

QStringList row_texts(const FileRecord& record, const Config& config) {
  const std::string name = platform::path_to_utf8(record.path.filename());
  const auto match = match_evidence_number(name, config.evidence_number);
  return {
      _q(name),
      _q(CLASSIFICATION_LABELS.at(record.classification)),
      _q(format_display_name(record.detected_format)),
      _q(format_size_display(record.size_bytes)),
      _q(describe_expected_processing(record, match)),
      _q(join(wording::note_texts(record.notes), " / ")),
  };
}

QString summary_text(const std::vector<FileRecord>& records) {
  std::map<Classification, int> counts;
  for (const auto& r : records) ++counts[r.classification];
  const QString gap = QStringLiteral("\u3000");
  QStringList pieces = {QStringLiteral("合計 %1 件").arg(records.size()), QStringLiteral("|")};
  for (const Classification c : {Classification::A_COMPLIANT, Classification::B_NEEDS_FIX,
                                 Classification::C_NEEDS_CONVERSION, Classification::D_UNSUPPORTED}) {
    pieces << QStringLiteral("%1 %2 件").arg(_q(CLASSIFICATION_LABELS.at(c))).arg(counts[c]);
  }
  return pieces.join(gap);
}

}  // namespace kelvra::ui
