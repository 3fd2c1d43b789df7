#include "processors/output_planner.hpp"

#include <algorithm>
#include <stdexcept>

#include "detectors/filename_detector.hpp"
#include "platform/os/filesystem.hpp"
#include "processors/internal/output_planner.hpp"
#include "text/file_name.hpp"
#include "text/utf8.hpp"

namespace kelvra {

namespace {

// The stem and suffix of the collision rule: the suffix starts at the last
// dot unless that dot begins the name.
std::pair<std::string, std::string> _split_for_numbering(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

PlannedCopy PlannedCopy::with_output_filename(std::string name) const {
  PlannedCopy copy = *this;
  copy.output_filename = std::move(name);
  return copy;
}

std::vector<FileRecord> select_eligible_records(const std::vector<FileRecord>& records) {
  std::vector<FileRecord> out;
  for (const auto& r : records) {
    const bool writable_class =
        r.classification == Classification::A_COMPLIANT || r.classification == Classification::B_NEEDS_FIX;
    if (writable_class && r.format_status == FormatStatus::RECORD_READY) out.push_back(r);
  }
  return out;
}

std::string name_key(const std::string& name) {
  std::u32string cps = text::decode_utf8(name);
  for (char32_t& c : cps) {
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    if (c >= U'Ａ' && c <= U'Ｚ') c += U'ａ' - U'Ａ';
  }
  return text::encode_utf8(cps);
}

std::vector<PlannedCopy> _resolve_name_collisions(const std::vector<PlannedCopy>& items) {
  std::map<std::string, int> counts;  // by name_key
  std::vector<PlannedCopy> out;
  for (const auto& item : items) {
    const std::string& name = item.output_filename;
    auto it = counts.find(name_key(name));
    if (it == counts.end()) {
      counts[name_key(name)] = 1;
      out.push_back(item);
      continue;
    }
    const auto [stem, suffix] = _split_for_numbering(name);
    int& count = it->second;
    std::string candidate;
    do {
      ++count;
      candidate = stem + "_" + std::to_string(count) + suffix;
    } while (counts.contains(name_key(candidate)));
    counts[name_key(candidate)] = 1;
    out.push_back(item.with_output_filename(candidate));
  }
  return out;
}

FileRecord _synthetic_merge_record(const BranchGroup& group, const FilenameConfig& filename_config) {
  const FileRecord& first = group.representative().record;
  const std::string name = group.output_filename();
  std::set<std::string> fields;
  bool has_metadata = false;
  for (const auto& m : group.members) {
    if (!m.record.metadata_finding) continue;
    has_metadata = has_metadata || m.record.metadata_finding->has_metadata;
    fields.insert(m.record.metadata_finding->detected_fields.begin(), m.record.metadata_finding->detected_fields.end());
  }
  return FileRecord{
      .path = first.path.parent_path() / platform::utf8_to_path(name),
      .size_bytes = group.total_size_bytes(),
      .format_status = first.format_status,
      .detected_format = first.detected_format,
      .classification = Classification::A_COMPLIANT,
      .filename_finding = check_filename(name, filename_config),
      .metadata_finding = MetadataFinding{.has_metadata = has_metadata,
                                          .detected_fields = std::vector<std::string>(fields.begin(), fields.end())},
  };
}

std::vector<PlannedCopy> plan_output_filenames(const std::vector<FileRecord>& records, const PathNames& sanitized_names,
                                               const PathSet& strip_metadata_paths, const PathNames& stamp_labels,
                                               const std::vector<BranchGroup>& merge_groups, bool stamp_merge_sources,
                                               const std::optional<FilenameConfig>& filename_config) {
  if (!merge_groups.empty() && !filename_config) {
    throw std::invalid_argument("merge groups need a file-name configuration");
  }
  std::vector<PlannedCopy> items;
  for (const auto& r : records) {
    const auto name = sanitized_names.find(r.path);
    const auto label = stamp_labels.find(r.path);
    items.push_back(PlannedCopy{
        .record = r,
        .output_filename = name != sanitized_names.end() ? name->second : platform::path_to_utf8(r.path.filename()),
        .strip_metadata = strip_metadata_paths.contains(r.path),
        .stamp_label = label != stamp_labels.end() ? std::optional(label->second) : std::nullopt,
    });
  }
  for (const auto& group : merge_groups) {
    items.push_back(PlannedCopy{.record = _synthetic_merge_record(group, *filename_config),
                                .output_filename = group.output_filename(),
                                .merge_group = group,
                                .merge_stamp = stamp_merge_sources});
  }
  return _resolve_name_collisions(items);
}

std::vector<std::string> find_existing_conflicts(const std::vector<PlannedCopy>& planned,
                                                 const std::filesystem::path& output_dir) {
  std::vector<std::string> names;
  for (const auto& item : planned) {
    std::error_code ec;
    // symlink_status: a broken link still occupies the name.
    if (std::filesystem::exists(std::filesystem::symlink_status(output_dir / platform::utf8_to_path(item.output_filename), ec)))
      names.push_back(item.output_filename);
  }
  return names;
}

EvidenceStampConfig effective_stamp_config(const EvidenceStampConfig& config, const PlannedCopy& item) {
  if (!item.stamp_margin_top_mm && !item.stamp_margin_right_mm) return config;
  return config.with_margins(item.stamp_margin_top_mm.value_or(config.margin_top_mm()),
                             item.stamp_margin_right_mm.value_or(config.margin_right_mm()));
}

}  // namespace kelvra
