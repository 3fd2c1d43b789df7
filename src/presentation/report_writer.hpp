#pragma once
// The plain-text report left in the output folder, and the warning lines of
// the completion message.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "processors/batch_planner.hpp"
#include "processors/output_planner.hpp"
#include "presentation/run_stop.hpp"

namespace kelvra {

inline const std::string REPORT_FILENAME = "kelvra提出前レポート.txt";

struct ReportInputs {
  std::filesystem::path input_dir;
  std::filesystem::path output_dir;
  std::vector<FileRecord> all_records;  // the whole scan, in scan order
  std::vector<PlannedCopy> planned;     // the items written, in the order written
  std::vector<Batch> batches;           // submissions that received an item
  std::optional<EvidenceNumberConfig> evidence_number_config;
  std::string run_time;  // when the write ran, local time ("2026-12-16 05:24"); none: not shown
  // Set when the run ended before its last item: the report says so, and
  // its warnings speak of the written files only.
  std::optional<RunStop> stop;
  // Input files passed over: gone or changed since the scan.
  std::vector<std::string> skipped;
};

// The records behind the written items: a merged item's members.
std::vector<FileRecord> written_records(const std::vector<PlannedCopy>& written);

// The records whose findings the warnings speak of: after a stopped run the
// written ones; otherwise the whole scan but the files passed over
// (`skipped`, by input file name), which are named apart.
std::vector<FileRecord> records_to_warn_of(const std::vector<FileRecord>& all, const std::vector<PlannedCopy>& written,
                                           bool stopped, const std::vector<std::string>& skipped);

// Lines joined by "\n"; write_report turns them into CR LF.
std::string build_report_text(const ReportInputs& inputs);

// Writes UTF-8 without BOM with CR LF line breaks, replacing an earlier report,
// and returns the path. The file appears complete or not at all.
std::filesystem::path write_report(const std::string& text, const std::filesystem::path& output_dir);

// `written`: the items written; a record whose copy was made smaller is
// not called oversized, a copy still over the limit after it is.
std::vector<std::string> collect_critical_warnings(const std::vector<FileRecord>& records,
                                                   const std::vector<PlannedCopy>& written = {});
// `written`: a protection or password lifted in a record's copy is no
// longer called a fault of it.
std::vector<std::string> collect_check_warnings(const std::vector<FileRecord>& records,
                                                const std::vector<PlannedCopy>& written = {});
// One line per written copy in which this program put right what the scan
// found (hidden text removed, restrictions or a password lifted, a file over
// the single-file limit shrunk under it), naming what.
std::vector<std::string> collect_fixed_lines(const std::vector<PlannedCopy>& written);
std::vector<std::string> format_evidence_sequence_warnings(const std::vector<std::string>& filenames,
                                                           const EvidenceNumberConfig& config);

// Lines for the written items whose planned stamp missed a page or found
// none, or that a limit kept from being processed at all.
std::vector<std::string> collect_shortfall_warnings(const std::vector<PlannedCopy>& written);

// What was done to a written item (a stamp only where it was placed) and,
// apart, what of its planned processing could not be done.
std::vector<std::string> applied_processing_labels(const PlannedCopy& item);
// 「圧縮：250.3MB → 96.1MB」
std::string shrink_label(const ShrinkSizes& sizes);
std::optional<std::string> shortfall_text(const PlannedCopy& item);

}  // namespace kelvra
