/*
 * Turns scan records into what the result table displays. row_texts and row_sort_keys return lists
 * matched to RESULT_TABLE_COLUMNS by position, so a column inserted or moved there has to move in
 * both. A row's colour takes two lookups, from class to tag and from tag to colour.
 */
#include "ui/result_rows.hpp"

#include <algorithm>
#include <cstdint>

#include "naming/evidence_number.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"
#include "wording/note_text.hpp"
#include "presentation/window_text.hpp"
#include "ui/ui_text.hpp"

namespace kelvra::ui {

const std::vector<ColumnSpec> RESULT_TABLE_COLUMNS = {
    {"filename", window_text::COLUMN_FILE_NAME, 220},   {"classification", window_text::COLUMN_CLASS, 90},
    {"format", window_text::COLUMN_FORMAT, 80},         {"size", window_text::COLUMN_SIZE, 80},
    {"processing", window_text::COLUMN_FINDINGS, 400},  {"notes", window_text::COLUMN_NOTES, 350},
};

const std::map<Classification, QString> CLASSIFICATION_TAGS = {
    {Classification::A_COMPLIANT, "cls_a"},
    {Classification::B_NEEDS_FIX, "cls_b"},
    {Classification::C_NEEDS_CONVERSION, "cls_c"},
    {Classification::D_UNSUPPORTED, "cls_d"},
};

// The keys repeat the values of CLASSIFICATION_TAGS; WrappingTable::add_row leaves a row white
// when its tag has no colour.
const QMap<QString, QColor> TAG_COLORS = {
    {"cls_a", QColor("#e6f4ea")},
    {"cls_b", QColor("#fff4e5")},
    {"cls_c", QColor("#e8f0fe")},
    {"cls_d", QColor("#f1f1f1")},
};

// Twenty digits hold the largest 64-bit value, so no key outgrows the width: 12 becomes
// 00000000000000000012.
QStringList row_sort_keys(const FileRecord& record, std::size_t position) {
  // Zero-padded, so that the numeric comparison of the table sees them in order.
  const auto padded = [](std::uint64_t n) { return QStringLiteral("%1").arg(n, 20, 10, QLatin1Char('0')); };
  // The empty keys and the two missing at the end leave those columns to their texts. A negative
  // size counts as 0, because the unsigned cast would turn -1 into the largest number.
  return {padded(position), {}, {}, padded(static_cast<std::uint64_t>(std::max<std::int64_t>(record.size_bytes, 0)))};
}

QStringList row_texts(const FileRecord& record, const Config& config) {
  const std::string name = platform::path_to_utf8(record.path.filename());
  const auto match = match_evidence_number(name, config.evidence_number);
  return {
      ui_text(name),
      ui_text(CLASSIFICATION_LABELS.at(record.classification)),
      ui_text(format_display_name(record.detected_format)),
      ui_text(format_size_display(record.size_bytes)),
      ui_text(describe_expected_processing(record, match)),
      ui_text(join(wording::note_texts(record.notes), " / ")),
  };
}

QString summary_text(const std::vector<FileRecord>& records) {
  std::map<Classification, int> counts;
  for (const auto& r : records) ++counts[r.classification];
  const QString gap = QStringLiteral("\u3000");
  QStringList pieces = {ui_text(window_text::SUMMARY_TOTAL).arg(records.size()), QStringLiteral("|")};
  for (const Classification c : {Classification::A_COMPLIANT, Classification::B_NEEDS_FIX,
                                 Classification::C_NEEDS_CONVERSION, Classification::D_UNSUPPORTED}) {
    // Indexing the map yields 0 for a class without records, so all four classes are listed even
    // for an empty scan.
    pieces << ui_text(window_text::SUMMARY_CLASS).arg(ui_text(CLASSIFICATION_LABELS.at(c))).arg(counts[c]);
  }
  return pieces.join(gap);
}

}  // namespace kelvra::ui
