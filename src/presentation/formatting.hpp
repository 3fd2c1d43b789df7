#pragma once
// The display texts of a scan record, shared by the window, the command-line
// tool and the report: class labels, sizes and the detected-items text.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models.hpp"
#include "text/joining.hpp"

namespace kelvra {

extern const std::map<Classification, std::string> CLASSIFICATION_LABELS;

// The detected format as shown to a person: "不明" where none was recognised
// (the JSON keeps the name "unknown").
std::string format_display_name(const std::string& detected_format);

// 1023 B, 1.5 KB, 1.00 MB, 1.00 GB.
std::string format_size_display(std::int64_t size_bytes);

// The detected items of an A or B record, each worded as in the 検出事項
// text but without the evidence note and without 適合済み: the problems of a
// B record, the name-length remark of an A record. Empty for C and D.
std::vector<std::string> describe_detected_items(const FileRecord& record);

// The 検出事項 text of one record; the evidence note only for A and B.
std::string describe_expected_processing(const FileRecord& record,
                                         const std::optional<EvidenceNumberMatch>& evidence_match = std::nullopt);

// The summary line under the result table: totals per class.
std::string format_scan_summary(const ScanResult& result);

// One field of a line of the command line's text output: control characters
// (which would split the line or reach the terminal as escape sequences),
// the field separator "|" and the backslash are written as backslash escapes
// ("\n", "\|", "\\", "\x1b", "\u202e"), so that every record stays one
// line of its own columns.
std::string escape_text_field(const std::string& text);

// A message line (an error naming a file): control characters escaped as in
// a field, the backslash and "|" left as they are, so that a Windows path
// reads as the user typed it.
std::string escape_message(const std::string& text);

}  // namespace kelvra
