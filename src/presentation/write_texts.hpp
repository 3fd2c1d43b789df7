#pragma once
// The texts of the write run's questions and closing messages, the same in
// the window and on the command line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "models.hpp"
#include "processors/batch_planner.hpp"
#include "processors/output_planner.hpp"
#include "presentation/run_stop.hpp"

namespace kelvra {

// The first 20 lines, then "...ほか{n}件".
std::string capped(const std::vector<std::string>& lines);

// Texts of the write flow's questions and messages.
std::string overwrite_question_text(const std::vector<std::string>& conflicts);
std::string oversize_warning_text(const std::vector<FileRecord>& oversized);
// Empty when there is nothing to show. `fixed_lines` (what this program put
// right in the copies) are shown after what is still wrong, and only with it:
// alone they are no warning. `skipped_lines` (files not written) come first.
std::string completion_warnings_text(const std::vector<std::string>& critical_lines,
                                     const std::vector<std::string>& check_lines,
                                     const std::vector<std::string>& sequence_lines,
                                     const std::string& report_file_name,
                                     const std::vector<std::string>& fixed_lines = {},
                                     const std::vector<std::string>& skipped_lines = {});
std::string multi_batch_message(const std::vector<Batch>& report_batches, const std::string& output_dir,
                                const std::string& report_file_name);
std::string single_batch_message(std::size_t written, const std::string& output_dir, const std::string& report_file_name);
// The user stopped the run: how far it got, why, and what is left.
std::string abort_message(const RunStop& stop, std::size_t written, const std::string& report_file_name);
// 「書き出していないファイル：」 and the first of them; empty when none.
std::string not_written_text(const RunStop& stop);

// Input files gone or changed since the scan, before their item's review:
// skip them (yes) or stop the run (no)?
std::string changed_sources_question_text(const std::vector<std::string>& names);

// The output folder has less free space than the copies need, about.
std::string output_space_text(std::uintmax_t needed, std::uintmax_t available, const std::string& output_dir);

// Why the write did not start; `output_dir` as the front end shows paths.
std::string write_refusal_text(WriteRefusal refusal, const std::string& output_dir);

}  // namespace kelvra
