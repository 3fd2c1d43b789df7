// Writing half of the output writer: one item at a time, merge or stamp
// first, metadata removal last, every result renamed into place only when
// complete.
#include "processors/output_writer.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "processors/evidence_stamp.hpp"
#include "processors/metadata_remover.hpp"
#include "processors/pdf_shrinker.hpp"
#include "processors/redaction_finisher.hpp"
#include "processors/written_copy_check.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

StampResult _write_merge_item(const PlannedCopy& item, const fs::path& destination,
                              const std::optional<EvidenceStampConfig>& stamp_config) {
  platform::PendingFile merged(destination, MERGE_TMP_SUFFIX);
  try {
    StampResult result = merge_branch_group(*item.merge_group, merged.temp_path(), item.merge_stamp, stamp_config);
    if (item.strip_metadata) {
      strip_metadata(merged.temp_path(), destination, item.record.detected_format);
    } else {
      merged.commit();
    }
    return result;
  } catch (...) {
    platform::rethrow_naming(merged.temp_path(), destination);
  }
}

StampResult _write_stamped_item(const PlannedCopy& item, const fs::path& destination,
                                const EvidenceStampConfig& stamp_config) {
  platform::PendingFile stamped(destination, STAMP_TMP_SUFFIX);
  try {
    if (item.strip_metadata && item.record.support().family == FormatFamily::PDF) {
      // For a PDF the order gives the same file (the stamp adds no metadata),
      // but cleaning first empties an XMP packet too large to be written.
      strip_metadata(item.record.path, stamped.temp_path(), item.record.detected_format);
      return stamp_file(stamped.temp_path(), destination, *item.stamp_label, stamp_config, item.record.detected_format);
    }
    StampResult result =
        stamp_file(item.record.path, stamped.temp_path(), *item.stamp_label, stamp_config, item.record.detected_format);
    if (item.strip_metadata) {
      strip_metadata(stamped.temp_path(), destination, item.record.detected_format);
    } else {
      stamped.commit();
    }
    return result;
  } catch (...) {
    platform::rethrow_naming(stamped.temp_path(), destination);
  }
}

bool _finishes(const PlannedCopy& item) {
  return item.finish_redaction && !item.is_merge() && item.record.support().family == FormatFamily::PDF &&
         item.record.redaction_finding;
}

// A restricted PDF whose restrictions are to go, or one opened with the
// password the user gave: decrypted before anything else is done to it.
bool _decrypts(const PlannedCopy& item) {
  return !item.is_merge() && item.record.support().family == FormatFamily::PDF &&
         (item.lift_protection || item.open_password);
}

// The decrypted file holds the source as it opens with the password: the
// same pages, each drawn by content that decodes to the same bytes, so that
// the copy held against it afterwards is held against the source itself.
void _check_decrypted(const fs::path& source, const std::string* password, const fs::path& decrypted) {
  const platform::PdfReadFacts before = platform::read_pdf_source_facts(source, password);
  const platform::PdfReadFacts after = platform::read_pdf_source_facts(decrypted);
  const auto fail = [&](Error cause) {
    throw Error(ErrorCode::WRITTEN_NOT_REOPENED,
                {.path = decrypted, .detail = "PDF", .cause = std::make_shared<Error>(std::move(cause))});
  };
  if (after.page_streams.size() != before.page_streams.size()) {
    fail(Error(ErrorCode::WRITTEN_PAGE_COUNT_DIFFERS, {.figures = {static_cast<std::int64_t>(before.page_streams.size()),
                                                                    static_cast<std::int64_t>(after.page_streams.size())}}));
  }
  for (std::size_t i = 0; i < before.page_streams.size(); ++i) {
    if (after.page_streams[i] != before.page_streams[i]) {
      fail(Error(ErrorCode::WRITTEN_DRAWING_DIFFERS, {.figures = {static_cast<std::int64_t>(i + 1)}}));
    }
  }
  if (platform::pdf_is_encrypted(decrypted)) throw Error(ErrorCode::WRITTEN_STILL_PROTECTED, {.path = decrypted});
}

bool _shrinks(const PlannedCopy& item) {
  return item.shrink && item.record.support().family == FormatFamily::PDF;
}

// A result is opened again by the reader of its format, and held against
// its sources, before it takes its final name.
void _verify_written(const fs::path& file, const PlannedCopy& item, const std::optional<StampResult>& stamp) {
  WrittenCopy copy{.file = file,
                   .format = item.record.detected_format,
                   .processed = item.is_merge() || item.stamp_label || item.strip_metadata || _shrinks(item) ||
                                item.finish_redaction};
  if (item.is_merge()) {
    for (const auto& member : item.merge_group->members) copy.sources.push_back(member.record.path);
  } else {
    copy.sources.push_back(item.record.path);
  }
  if (stamp) copy.page_labels = stamp->page_labels;
  check_written_copy(copy);
  if (item.finish_redaction) check_no_hidden_text(file);
}

// What the stamp missed, when it missed anything: a file without pages, or
// pages too small for the label.
std::optional<StampShortfall> _shortfall(const PlannedCopy& item, const std::optional<StampResult>& stamp) {
  const bool planned = item.is_merge() ? item.merge_stamp : item.stamp_label.has_value();
  if (!planned || !stamp) return std::nullopt;
  if (!stamp->page_labels.empty() && stamp->unplaced_pages.empty()) return std::nullopt;
  return StampShortfall{.page_count = static_cast<int>(stamp->page_labels.size()),
                        .unplaced_pages = stamp->unplaced_pages};
}

// The sources are checked just before they are read: a file replaced after
// the scan (by another file, or by a link to one) is not what the user saw.
bool _source_unchanged(const FileRecord& record, std::error_code& ec) {
  if (!record.modified_time) return true;  // not from a scan
  const fs::file_status link_status = fs::symlink_status(record.path, ec);
  if (ec) return false;
  const bool now_link = fs::is_symlink(link_status);
  std::error_code size_ec, time_ec;
  const std::uintmax_t size = fs::file_size(record.path, size_ec);
  const bool size_ok = !size_ec && size == static_cast<std::uintmax_t>(record.size_bytes);
  const auto modified = platform::modification_time(record.path, time_ec);
  const bool time_ok = !time_ec && modified == *record.modified_time;
  return !(now_link && !record.is_link) && size_ok && time_ok;
}

std::vector<const FileRecord*> _sources(const PlannedCopy& item) {
  if (!item.is_merge()) return {&item.record};
  std::vector<const FileRecord*> sources;
  for (const auto& member : item.merge_group->members) sources.push_back(&member.record);
  return sources;
}

void _check_sources_unchanged(const PlannedCopy& item) {
  for (const FileRecord* source : _sources(item)) {
    std::error_code ec;
    if (_source_unchanged(*source, ec)) continue;
    // A source that cannot be looked at (gone, no permission) says why; one
    // that changed is not what the user saw.
    if (ec) throw fs::filesystem_error("check the source", source->path, ec);
    throw Error(ErrorCode::SOURCE_CHANGED, {.path = source->path});
  }
}

// Merges, stamps or cleans the item into temp; what the stamp did, when
// one was drawn.
std::optional<StampResult> _write_processed(const PlannedCopy& item, const fs::path& temp,
                                            const std::optional<EvidenceStampConfig>& effective) {
  if (item.is_merge()) return _write_merge_item(item, temp, effective);
  if (item.stamp_label) return _write_stamped_item(item, temp, *effective);
  if (item.strip_metadata) {
    strip_metadata(item.record.path, temp, item.record.detected_format);
  } else {
    platform::copy_file_with_times(item.record.path, temp);
  }
  return std::nullopt;
}

PlannedCopy _write_one(const PlannedCopy& item, const fs::path& destination,
                       const std::optional<EvidenceStampConfig>& effective) {
  _check_sources_unchanged(item);
  platform::PendingFile result(destination, platform::TEMP_SUFFIX);
  const fs::path& temp = result.temp_path();
  PlannedCopy written = item;
  // The password has served once the source is decrypted: the written item
  // that the run keeps for its report does not carry it.
  written.open_password.reset();
  std::optional<platform::PendingFile> decrypted;
  fs::path unprotected_source;  // the decrypted source, once it is complete
  try {
    std::optional<StampResult> stamp;
    try {
      // The protection goes first: every later step reads the decrypted
      // file, which needs no password and restricts nothing.
      PlannedCopy from = item;
      if (_decrypts(item)) {
        decrypted.emplace(destination, platform::TEMP_SUFFIX);
        const std::string* password = item.open_password ? &item.open_password->text() : nullptr;
        platform::write_pdf_decrypted(item.record.path, password, decrypted->temp_path());
        _check_decrypted(item.record.path, password, decrypted->temp_path());
        from.record.path = decrypted->temp_path();
        unprotected_source = decrypted->temp_path();
        written.protection_lifted = true;
        written.password_removed = item.open_password != nullptr;
      }
      // The hidden text goes next, from the source's own pages: the later
      // steps then work on the finished pages, and the copy is held against them.
      std::optional<platform::PendingFile> finished;
      if (_finishes(item)) {
        finished.emplace(destination, platform::TEMP_SUFFIX);
        written.finished_boxes = finish_redaction(from.record.path, *item.record.redaction_finding, finished->temp_path());
        from.record.path = finished->temp_path();
      }
      stamp = _write_processed(from, temp, effective);
      // Last, so that it works on what is submitted: the merged, cleaned and
      // stamped pages.
      if (_shrinks(item)) {
        const ShrinkOutcome shrunk = shrink_pdf_file(temp, temp);
        written.shrink_sizes = ShrinkSizes{.before = shrunk.bytes_before, .after = shrunk.bytes_after};
      }
      _verify_written(temp, from, stamp);
      if (written.protection_lifted && platform::pdf_is_encrypted(temp)) {
        throw Error(ErrorCode::WRITTEN_STILL_PROTECTED, {.path = temp});
      }
    } catch (const Error& e) {
      // A PDF too large to be edited is still evidence the user chose to
      // submit: its own bytes go out (decrypted, when that was done), and
      // the report says what was not done. A merge has no single source to
      // fall back on.
      if (e.code() != ErrorCode::PDF_EDIT_LIMIT || item.is_merge()) throw;
      const fs::path fallback = unprotected_source.empty() ? item.record.path : unprotected_source;
      if (unprotected_source.empty()) {
        written.protection_lifted = false;
        written.password_removed = false;
      }
      platform::copy_file_with_times(fallback, temp);
      check_written_copy({.file = temp, .format = item.record.detected_format, .sources = {fallback}});
      written.copied_as_is_reason = e.limit();
      written.shrink_sizes.reset();
      written.finished_boxes.reset();
    }
    if (!written.copied_as_is_reason) written.stamp_shortfall = _shortfall(item, stamp);
  } catch (...) {
    platform::rethrow_naming(temp, destination);
  }
  result.commit();
  return written;
}

}  // namespace

std::vector<fs::path> sources_changed_since_scan(const PlannedCopy& item) {
  std::vector<fs::path> changed;
  for (const FileRecord* source : _sources(item)) {
    std::error_code ec;
    if (!_source_unchanged(*source, ec)) changed.push_back(source->path);
  }
  return changed;
}

PlannedCopy write_planned_copy(const PlannedCopy& item, const fs::path& output_dir,
                               const std::optional<EvidenceStampConfig>& evidence_stamp_config) {
  const bool needs_stamp = item.is_merge() ? item.merge_stamp : item.stamp_label.has_value();
  if (needs_stamp && !evidence_stamp_config) {
    throw std::invalid_argument("a stamp is planned without a stamp configuration");
  }
  const fs::path destination = output_dir / platform::utf8_to_path(item.output_filename);
  std::optional<EvidenceStampConfig> effective;
  if (evidence_stamp_config) effective = effective_stamp_config(*evidence_stamp_config, item);
  return _write_one(item, destination, effective);
}

std::vector<fs::path> copy_to_output(const std::vector<PlannedCopy>& planned, const fs::path& output_dir,
                                     const std::optional<EvidenceStampConfig>& evidence_stamp_config) {
  std::vector<fs::path> written;
  for (const auto& item : planned) {
    write_planned_copy(item, output_dir, evidence_stamp_config);
    written.push_back(output_dir / platform::utf8_to_path(item.output_filename));
  }
  return written;
}

}  // namespace kelvra
