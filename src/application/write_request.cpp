/*
 * Decides whether a write run can go ahead: whether the output folder is usable, whether the disk
 * has room and which records take part. The functions share no state and return each obstacle as a
 * value for the caller to show.
 */
#include "application/write_request.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "platform/os/safe_write.hpp"

namespace kelvra {

namespace fs = std::filesystem;

std::optional<WriteRefusal> check_output_folder(const std::optional<fs::path>& output_dir) {
  if (!output_dir) return WriteRefusal::NO_OUTPUT_FOLDER;
  std::error_code ec;
  if (!fs::is_directory(*output_dir, ec)) return WriteRefusal::OUTPUT_FOLDER_MISSING;
  // Found now rather than after the merge question and the first review.
  if (!platform::can_create_file_in(*output_dir)) return WriteRefusal::OUTPUT_FOLDER_NOT_WRITABLE;
  return std::nullopt;
}

std::optional<SpaceShortfall> check_output_space(const fs::path& output_dir, const std::vector<FileRecord>& records) {
  std::uintmax_t needed = 0;
  // A negative size counts as 0; cast to unsigned it would become a huge number and report a
  // shortfall.
  for (const FileRecord& r : records) needed += static_cast<std::uintmax_t>(std::max<std::int64_t>(r.size_bytes, 0));
  std::error_code ec;
  const fs::space_info space = fs::space(output_dir, ec);
  // fs::space sets a field it cannot determine to -1. An unknown amount does not block the run.
  if (ec || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  if (space.available >= needed) return std::nullopt;
  return SpaceShortfall{.needed = needed, .available = space.available};
}

RecordsToWrite select_records_to_write(const std::vector<FileRecord>& scanned,
                                       const std::optional<std::vector<bool>>& chosen) {
  std::vector<FileRecord> eligible = select_eligible_records(scanned);
  if (eligible.empty()) return {.refusal = WriteRefusal::NOTHING_ELIGIBLE};
  if (!chosen) return {.records = std::move(eligible)};
  // The ticks are numbered by position in `scanned`, which `eligible` no longer follows, so the
  // two are matched by path. Records beyond the end of `chosen` count as not ticked.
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
