/*
 * Splits planned copies into numbered submission batches that stay within the configured size,
 * without parting copies of one evidence number. plan_batches makes the first split from planned
 * sizes; pull_groups_forward can later fill room left in one batch from the batches behind it.
 * Both work in whole groups as defined by _group_key and number the batches from 1 at the end.
 * Folder names follow from that number and from how many batches there are, so paths have to be
 * resolved again after batches change.
 */
#include "processors/batch_planner.hpp"

#include <cstddef>
#include <numeric>
#include <utility>

#include "naming/evidence_number.hpp"
#include "platform/os/filesystem.hpp"
#include "processors/internal/batch_planner.hpp"

namespace kelvra {

namespace {
// No evidence number starts with a control character, so names without one
// can never share a key with a numbered group.
constexpr const char* OWN_KEY_MARKER = "\x01";
}  // namespace

// Pads to two digits: 1 gives 「提出用_01」, 12 gives 「提出用_12」, and 100 simply grows longer.
std::string Batch::folder_name() const {
  const std::string digits = std::to_string(index);
  return "提出用_" + (digits.size() < 2 ? "0" + digits : digits);
}

std::int64_t Batch::total_size_bytes() const {
  // The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
  return std::accumulate(items.begin(), items.end(), std::int64_t{0},
                         [](std::int64_t sum, const PlannedCopy& p) { return sum + p.record.size_bytes; });
}

// Copies whose symbol, subletter and number agree share a key, whatever else their names contain.
// A name without a number forms a group of its own.
std::string _group_key(const PlannedCopy& item, const EvidenceNumberConfig& evidence_config) {
  const auto match = match_evidence_number(item.output_filename, evidence_config);
  if (!match) return OWN_KEY_MARKER + item.output_filename;
  return match->symbol + match->subletter + match->number;
}

std::vector<Batch> plan_batches(const std::vector<PlannedCopy>& planned, const UploadConfig& upload_config,
                                const EvidenceNumberConfig& evidence_config) {
  // The map sorts by key, so the order of first appearance is kept separately. Copies of a group
  // that lie apart are brought together at the place of its first: A, B, A becomes A, A, B.
  std::vector<std::string> key_order;
  std::map<std::string, std::vector<PlannedCopy>> groups;
  for (const auto& item : planned) {
    const std::string key = _group_key(item, evidence_config);
    if (!groups.contains(key)) key_order.push_back(key);
    groups[key].push_back(item);
  }

  const std::int64_t limit = upload_config.safe_batch_bytes();
  std::vector<Batch> batches{Batch{}};
  std::int64_t running = 0;
  for (const auto& key : key_order) {
    const auto& items = groups[key];
    const std::int64_t size = std::accumulate(items.begin(), items.end(), std::int64_t{0},
                                              [](std::int64_t s, const PlannedCopy& p) { return s + p.record.size_bytes; });
    // Fills greedily and never goes back. With a limit of 100, groups of 60, 30 and 20 give 60+30
    // and then 20. The test for running > 0 lets a group that is over the limit by itself go into
    // the current batch instead of opening another after an empty one.
    if (running > 0 && running + size > limit) {
      batches.push_back(Batch{});
      running = 0;
    }
    batches.back().items.insert(batches.back().items.end(), items.begin(), items.end());
    running += size;
  }
  // Only an empty plan leaves the starting batch empty; the result is then an empty list.
  if (batches.back().items.empty()) batches.pop_back();
  for (std::size_t i = 0; i < batches.size(); ++i) batches[i].index = static_cast<int>(i + 1);
  return batches;
}

namespace {

// How many items at the front of `items` share the first one's evidence
// group, and their planned size.
std::pair<std::size_t, std::int64_t> _front_group(const std::vector<PlannedCopy>& items,
                                                  const EvidenceNumberConfig& evidence_config) {
  // `items` must not be empty. Only neighbours are counted, which is enough because plan_batches
  // lays each group out in one piece.
  const std::string key = _group_key(items.front(), evidence_config);
  std::size_t count = 0;
  std::int64_t size = 0;
  while (count < items.size() && _group_key(items[count], evidence_config) == key) {
    size += items[count].record.size_bytes;
    ++count;
  }
  return {count, size};
}

}  // namespace

// `used` is the size the current batch already takes up, as the caller measures it; what is moved
// is added at its planned size. Returns whether anything moved.
bool pull_groups_forward(std::vector<Batch>& batches, std::size_t current, std::int64_t used,
                         const UploadConfig& upload_config, const EvidenceNumberConfig& evidence_config) {
  const std::int64_t limit = upload_config.safe_batch_bytes();
  bool moved = false;
  for (std::size_t next = current + 1; next < batches.size();) {
    std::vector<PlannedCopy>& source = batches[next].items;
    if (source.empty()) {
      ++next;
      continue;
    }
    const auto [count, size] = _front_group(source, evidence_config);
    // Stops at the first group that does not fit, so the order is kept. With a limit of 100, 60
    // used and groups of 20, 30 and 5 behind, the 20 moves, the 30 would make 110, and the 5 stays
    // although it would fit.
    if (used + size > limit) break;
    std::vector<PlannedCopy>& target = batches[current].items;
    target.insert(target.end(), source.begin(), source.begin() + static_cast<std::ptrdiff_t>(count));
    // Erased only after the copy above, which reads from the same elements. `next` stays put, so
    // the following pass looks at the new front group.
    source.erase(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(count));
    used += size;
    moved = true;
  }
  // Emptied batches are dropped and the rest renumbered, which can change folder names and, when
  // one batch is left, the target folder as well.
  std::erase_if(batches, [](const Batch& b) { return b.items.empty(); });
  for (std::size_t i = 0; i < batches.size(); ++i) batches[i].index = static_cast<int>(i + 1);
  return moved;
}

// Pass the whole list, not a part of it: its length decides between the output folder itself and a
// folder per batch.
std::filesystem::path resolve_batch_dir(const std::vector<Batch>& batches, const Batch& batch,
                                        const std::filesystem::path& output_dir) {
  if (batches.size() <= 1) return output_dir;
  return output_dir / platform::utf8_to_path(batch.folder_name());
}

std::vector<std::string> find_batch_conflicts(const std::vector<Batch>& batches, const std::filesystem::path& output_dir) {
  std::vector<std::string> out;
  for (const auto& batch : batches) {
    for (const auto& name : find_existing_conflicts(batch.items, resolve_batch_dir(batches, batch, output_dir))) {
      // With several batches the same name can occur in more than one folder, so the folder is put
      // in front, as in 「提出用_02/a.pdf」.
      out.push_back(batches.size() > 1 ? batch.folder_name() + "/" + name : name);
    }
  }
  return out;
}

}  // namespace kelvra
