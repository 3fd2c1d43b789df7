#pragma once
// The checks before a write run, the same for the window and
// `kelvra-check-cli prepare`: an output folder that exists, and the records
// the run takes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "models.hpp"
#include "processors/output_planner.hpp"

namespace kelvra {

// Nothing when the folder can be written into; else why not.
std::optional<WriteRefusal> check_output_folder(const std::optional<std::filesystem::path>& output_dir);

// The output folder's free space against what the copies will take, about:
// the sources' sizes (a stamp or a merge adds little, metadata removal takes
// some away). Nothing when there is room, or when the system cannot tell.
struct SpaceShortfall {
  std::uintmax_t needed = 0;
  std::uintmax_t available = 0;
};
std::optional<SpaceShortfall> check_output_space(const std::filesystem::path& output_dir,
                                                 const std::vector<FileRecord>& records);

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
