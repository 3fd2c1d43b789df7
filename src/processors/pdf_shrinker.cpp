#include "processors/pdf_shrinker.hpp"

#include <algorithm>
#include <vector>

#include "platform/os/safe_write.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

bool _stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Whether the write rewrites the item before its shrink; otherwise the
// shrink starts from a plain copy of the source, whose size is its own.
bool _rewritten_first(const PlannedCopy& item) {
  return item.is_merge() || item.stamp_label || item.strip_metadata || item.lift_protection || item.finish_redaction;
}

// The item's document as its write makes it before the stamp: its source,
// or a merge's sources one after the other (kept open in `sources`, whose
// files the pages' data is read from until the last count).
platform::PdfEditDocument _document_of(const PlannedCopy& item, std::vector<platform::PdfEditDocument>& sources) {
  if (!item.is_merge()) return platform::PdfEditDocument::open(item.record.path);
  platform::PdfEditDocument merged = platform::PdfEditDocument::create_empty();
  for (const BranchMember& member : item.merge_group->members) {
    sources.push_back(platform::PdfEditDocument::open(member.record.path));
    merged.append_pages_of(sources.back());
  }
  return merged;
}

}  // namespace

ShrinkOutcome shrink_pdf_file(const fs::path& src, const fs::path& dest, const platform::PdfShrinkSettings& settings) {
  ShrinkOutcome outcome;
  outcome.bytes_before = static_cast<std::int64_t>(fs::file_size(src));
  platform::write_replacing(dest, [&](const fs::path& temp) {
    {
      // The inner block ends the document's life before temp is measured and perhaps removed.
      platform::PdfEditDocument document = platform::PdfEditDocument::open(src);
      outcome.figures = document.shrink(settings);
      document.write(temp);
    }
    outcome.bytes_after = static_cast<std::int64_t>(fs::file_size(temp));
    // An equal size counts as no gain: 1000 bytes rewritten as 1000 become a copy.
    if (outcome.bytes_after < outcome.bytes_before) return;
    // Nothing gained (a file already compact, text only): its own bytes.
    fs::remove(temp);
    platform::copy_file_checked(src, temp);
    outcome.bytes_after = outcome.bytes_before;
  });
  return outcome;
}

std::optional<ShrinkSizes> estimate_shrink(const PlannedCopy& item, const std::atomic<bool>* stop,
                                           const platform::PdfShrinkSettings& settings) {
  std::vector<platform::PdfEditDocument> sources;
  platform::PdfEditDocument document = _document_of(item, sources);
  if (item.strip_metadata) {
    document.remove_info_and_xmp();
    document.remove_embedded_metadata();
  }
  ShrinkSizes sizes;
  if (_rewritten_first(item)) {
    const std::optional<std::int64_t> before = document.written_size(stop);
    if (!before) return std::nullopt;
    sizes.before = *before;
  } else {
    sizes.before = static_cast<std::int64_t>(fs::file_size(item.record.path));
  }
  platform::PdfShrinkSettings stoppable = settings;
  stoppable.stop = stop;
  if (document.shrink(stoppable).stopped || _stopped(stop)) return std::nullopt;
  const std::optional<std::int64_t> after = document.written_size(stop);
  if (!after) return std::nullopt;
  // The write keeps the unshrunk copy when shrinking gains nothing.
  sizes.after = std::min(*after, sizes.before);
  return sizes;
}

}  // namespace kelvra
