#include "models.hpp"

#include <algorithm>
#include <numeric>

namespace kelvra {

std::string_view code(Classification c) {
  switch (c) {
    case Classification::A_COMPLIANT: return "A";
    case Classification::B_NEEDS_FIX: return "B";
    case Classification::C_NEEDS_CONVERSION: return "C";
    case Classification::D_UNSUPPORTED: return "D";
  }
  return "D";
}

std::string_view code(CoveredTextVerdict v) {
  switch (v) {
    case CoveredTextVerdict::HIDDEN: return "hidden";
    case CoveredTextVerdict::SHOWN: return "shown";
    case CoveredTextVerdict::INVISIBLE_TEXT: return "invisible_text";
  }
  return "shown";
}

std::string_view code(FormatStatus s) {
  switch (s) {
    case FormatStatus::RECORD_READY: return "record_ready";
    case FormatStatus::CONVERTIBLE: return "convertible";
    case FormatStatus::UNSUPPORTED: return "unsupported";
    case FormatStatus::EXTENSION_MISMATCH: return "extension_mismatch";
  }
  return "unsupported";
}

namespace {

struct _FormatRow {
  Format format;
  std::string_view name;
  FormatSupport support;
};

constexpr _FormatRow _FORMATS[] = {
    {Format::PDF, "PDF", {.family = FormatFamily::PDF, .metadata_removal = true, .stamp = true, .preview = true, .merge = true}},
    {Format::JPEG, "JPEG", {.family = FormatFamily::IMAGE, .metadata_removal = true, .stamp = true, .preview = true}},
    {Format::PNG, "PNG", {.family = FormatFamily::IMAGE, .metadata_removal = true, .stamp = true, .preview = true}},
    {Format::MP3, "MP3", {.family = FormatFamily::AUDIO_VIDEO, .metadata_removal = true}},
    {Format::MP4, "MP4", {.family = FormatFamily::AUDIO_VIDEO, .metadata_removal = true}},
};

constexpr FormatSupport _UNPROCESSED{};

}  // namespace

Format format_named(std::string_view detected_format) {
  for (const _FormatRow& row : _FORMATS) {
    if (row.name == detected_format) return row.format;
  }
  return Format::OTHER;
}

const FormatSupport& support_of(Format format) {
  for (const _FormatRow& row : _FORMATS) {
    if (row.format == format) return row.support;
  }
  return _UNPROCESSED;
}

bool PdfFinding::has_unsupported_page_size() const {
  return std::find(page_size_judgments.begin(), page_size_judgments.end(), PageSize::UNSUPPORTED) !=
         page_size_judgments.end();
}

bool RedactionFinding::hides_text_on(int page) const {
  return std::any_of(covered_boxes.begin(), covered_boxes.end(), [&](const CoveredBox& b) {
    return b.page == page && b.verdict == CoveredTextVerdict::HIDDEN;
  });
}

std::size_t ScanResult::count_of(Classification c) const {
  return static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(), [c](const FileRecord& r) { return r.classification == c; }));
}

std::int64_t ScanResult::total_size_bytes() const {
  return std::accumulate(records.begin(), records.end(), std::int64_t{0},
                         [](std::int64_t sum, const FileRecord& r) { return sum + r.size_bytes; });
}

std::string EvidenceNumberMatch::evidence_number_label() const {
  std::string label = symbol + subletter + number;
  const bool has_from = branch_from && !branch_from->empty();
  const bool has_to = branch_to && !branch_to->empty();
  if (has_from && has_to) {
    label += "-" + *branch_from + "~" + *branch_to;
  } else if (has_from) {
    label += "-" + *branch_from;
  }
  return label;
}

}  // namespace kelvra
