#pragma once
// The checks before a write run, the same for the window and
// `kelvra-check-cli prepare`: an output folder that exists, and the records
// the run takes.

#include <filesystem>
#include <optional>
#include <vector>

#include "models.hpp"
#include "processors/output_planner.hpp"

namespace kelvra {

// Nothing when the folder can be written into; else why not.
std::optional<WriteRefusal> check_output_folder(const std::optional<std::filesystem::path>& output_dir);

struct RecordsToWrite {
  std::vector<FileRecord> records;     // in scan order
  std::optional<WriteRefusal> refusal;  // set when there are none
};

// The eligible records (A and B, in a format the service accepts) and, when
// `chosen` is given (one flag per scanned record: the window's ticks), only
// the chosen ones among them.
RecordsToWrite select_records_to_write(const std::vector<FileRecord>& scanned,
                                       const std::optional<std::vector<bool>>& chosen = std::nullopt);

}  // namespace kelvra
