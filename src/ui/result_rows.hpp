#pragma once
// What the main window's result table shows of a scan: its columns, the row
// colour of each class, the cell texts of a record and the summary line.

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "ui/wrapping_table.hpp"

namespace kelvra::ui {

extern const std::vector<ColumnSpec> RESULT_TABLE_COLUMNS;
extern const std::map<Classification, QString> CLASSIFICATION_TAGS;
extern const QMap<QString, QColor> TAG_COLORS;

// The six cell texts of one record, in the order of RESULT_TABLE_COLUMNS.
QStringList row_texts(const FileRecord& record, const Config& config);
// What the columns sort by where not by their text: the file name column
// by `position` (the scan's evidence order), the size by its bytes.
QStringList row_sort_keys(const FileRecord& record, std::size_t position);
// "合計 {n} 件　|　A：適合済み {a} 件　B：…" for the given records.
QString summary_text(const std::vector<FileRecord>& records);

}  // namespace kelvra::ui
