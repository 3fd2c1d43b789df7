// Writing half of the output writer: one item at a time, merge or stamp
// first, metadata removal last, every result renamed into place only when
// complete.
#include "processors/output_writer.hpp"

#include <stdexcept>

#include "platform/safe_write.hpp"
#include "platform/filesystem.hpp"
#include "processors/evidence_stamp.hpp"
#include "processors/metadata_remover.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

void _write_merge_item(const PlannedCopy& item, const fs::path& destination,
                       const std::optional<EvidenceStampConfig>& stamp_config) {
  platform::PendingFile merged(destination, MERGE_TMP_SUFFIX);
  merge_branch_group(*item.merge_group, merged.temp_path(), item.merge_stamp, stamp_config);
  if (item.strip_metadata) {
    strip_metadata(merged.temp_path(), destination, item.record.detected_format);
  } else {
    merged.commit();
  }
}

void _write_stamped_item(const PlannedCopy& item, const fs::path& destination, const EvidenceStampConfig& stamp_config) {
  platform::PendingFile stamped(destination, STAMP_TMP_SUFFIX);
  stamp_file(item.record.path, stamped.temp_path(), *item.stamp_label, stamp_config, item.record.detected_format);
  if (item.strip_metadata) {
    strip_metadata(stamped.temp_path(), destination, item.record.detected_format);
  } else {
    stamped.commit();
  }
}

}  // namespace

std::vector<fs::path> copy_to_output(const std::vector<PlannedCopy>& planned, const fs::path& output_dir,
                                     const std::optional<EvidenceStampConfig>& evidence_stamp_config) {
  std::vector<fs::path> written;
  for (const auto& item : planned) {
    const bool needs_stamp = item.is_merge() ? item.merge_stamp : item.stamp_label.has_value();
    if (needs_stamp && !evidence_stamp_config) {
      throw std::invalid_argument("スタンプの設定がないため証拠番号スタンプを付けられません");
    }
    const fs::path destination = output_dir / platform::utf8_to_path(item.output_filename);
    std::optional<EvidenceStampConfig> effective;
    if (evidence_stamp_config) effective = _effective_stamp_config(*evidence_stamp_config, item);

    if (item.is_merge()) {
      _write_merge_item(item, destination, effective);
    } else if (item.stamp_label) {
      _write_stamped_item(item, destination, *effective);
    } else if (item.strip_metadata) {
      strip_metadata(item.record.path, destination, item.record.detected_format);
    } else {
      platform::copy_file_with_times(item.record.path, destination);
    }
    written.push_back(destination);
  }
  return written;
}

}  // namespace kelvra
