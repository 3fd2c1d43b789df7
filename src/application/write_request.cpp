#include "application/write_request.hpp"

#include <set>
#include <system_error>

namespace kelvra {

namespace fs = std::filesystem;

std::optional<WriteRefusal> check_output_folder(const std::optional<fs::path>& output_dir) {
  if (!output_dir) return WriteRefusal::NO_OUTPUT_FOLDER;
  std::error_code ec;
  if (!fs::is_directory(*output_dir, ec)) return WriteRefusal::OUTPUT_FOLDER_MISSING;
  return std::nullopt;
}

RecordsToWrite select_records_to_write(const std::vector<FileRecord>& scanned,
                                       const std::optional<std::vector<bool>>& chosen) {
  std::vector<FileRecord> eligible = select_eligible_records(scanned);
  if (eligible.empty()) return {.refusal = WriteRefusal::NOTHING_ELIGIBLE};
  if (!chosen) return {.records = std::move(eligible)};
  std::set<fs::path> ticked;
  for (std::size_t i = 0; i < scanned.size() && i < chosen->size(); ++i) {
    if ((*chosen)[i]) ticked.insert(scanned[i].path);
  }
  RecordsToWrite out;
  for (FileRecord& r : eligible) {
    if (ticked.contains(r.path)) out.records.push_back(std::move(r));
  }
  if (out.records.empty()) out.refusal = WriteRefusal::NOTHING_CHOSEN;
  return out;
}

}  // namespace kelvra
