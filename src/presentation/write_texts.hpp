#pragma once
// The texts of the write run's questions and closing messages, the same in
// the window and on the command line.

#include <cstddef>
#include <string>
#include <vector>

#include "models.hpp"
#include "processors/batch_planner.hpp"
#include "processors/output_planner.hpp"

namespace kelvra {

// The first 20 lines, then "...ほか{n}件".
std::string capped(const std::vector<std::string>& lines);

// Texts of the write flow's questions and messages.
std::string overwrite_question_text(const std::vector<std::string>& conflicts);
std::string oversize_warning_text(const std::vector<FileRecord>& oversized);
// Empty when there is nothing to show. `fixed_lines` (what this program put
// right in the copies) are shown after what is still wrong, and only with it:
// alone they are no warning.
std::string completion_warnings_text(const std::vector<std::string>& critical_lines,
                                     const std::vector<std::string>& check_lines,
                                     const std::vector<std::string>& sequence_lines,
                                     const std::string& report_file_name,
                                     const std::vector<std::string>& fixed_lines = {});
std::string multi_batch_message(const std::vector<Batch>& report_batches, const std::string& output_dir,
                                const std::string& report_file_name);
std::string single_batch_message(std::size_t written, const std::string& output_dir, const std::string& report_file_name);
std::string abort_message(std::size_t written, std::size_t total, const std::string& report_file_name);

// Why the write did not start; `output_dir` as the front end shows paths.
std::string write_refusal_text(WriteRefusal refusal, const std::string& output_dir);

}  // namespace kelvra
