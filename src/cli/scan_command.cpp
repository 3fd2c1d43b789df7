// `scan DIR [--json]`: the folder scan without the window.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "application/scan_run.hpp"
#include "cli_commands.hpp"
#include "presentation/command_text.hpp"
#include "naming/evidence_number.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"
#include "wording/note_text.hpp"
#include "wording/error_text.hpp"
#include "wording/finding_text.hpp"

namespace kelvra::cli {
namespace {

using nlohmann::ordered_json;
using platform::path_to_utf8;

// ordered_json keeps the keys in the order written here, so the output has a fixed layout; a plain
// json object would sort them by name.
ordered_json _filename_json(const FilenameFinding& f) {
  return {{"length", f.length},
          {"exceeds_max_length", f.exceeds_max_length},
          {"exceeds_warning_length", f.exceeds_warning_length},
          {"forbidden_chars_found", f.forbidden_chars_found},
          {"non_jis_x0213_chars", f.non_jis_x0213_chars}};
}

// Turns a list of values into their texts, keeping order and count: entry i of the result belongs
// to entry i of the input. T is deduced from the list and from the function together, so both must
// use the same type, passed by value.
template <typename T>
std::vector<std::string> _texts(const std::vector<T>& values, std::string (*text)(T)) {
  std::vector<std::string> out;
  for (const T value : values) out.push_back(text(value));
  return out;
}

ordered_json _pdf_json(const PdfFinding& f) {
  // Started as an array on purpose: a default ordered_json is null, and a PDF without page sizes
  // would then print null in place of [].
  ordered_json sizes = ordered_json::array();
  // Two numbers in braces become an array, so a page of 210 by 297 is written as [210.0, 297.0].
  // Only a pair that begins with a string can be taken for a key and its value.
  for (const auto& [w, h] : f.page_sizes_mm) sizes.push_back({w, h});
  return {{"has_password", f.has_password},
          {"has_permission_restriction", f.has_permission_restriction},
          {"page_sizes_mm", sizes},
          {"page_size_judgments", _texts(f.page_size_judgments, wording::page_size_text)},
          {"page_orientations", _texts(f.page_orientations, wording::orientation_text)},
          {"orientation_mismatch_pages", f.orientation_mismatch_pages}};
}

// Each box beside its detail, with whether its text can be seen: "hidden",
// "shown", "invisible_text", or null when the page could not be rendered.
ordered_json _covered_boxes_json(const RedactionFinding& f) {
  ordered_json boxes = ordered_json::array();
  for (const CoveredBox& b : f.covered_boxes) {
    // The box is an array of four numbers in the order x0, top, x1, bottom. Both arms of the
    // verdict are wrapped in ordered_json so that a missing one comes out as JSON null.
    boxes.push_back({{"page", b.page},
                     {"kind", wording::cover_kind_text(b.kind)},
                     {"box", {b.x0, b.top, b.x1, b.bottom}},
                     {"snippet", b.snippet},
                     {"verdict", b.verdict ? ordered_json(code(*b.verdict)) : ordered_json(nullptr)}});
  }
  return boxes;
}

// What could not be checked: any of it makes the file at least class B.
ordered_json _unchecked_json(const UncheckedFinding& f) {
  return {{"pdf_has_no_pages", f.pdf_has_no_pages},
          {"pdf_content", f.pdf_content},
          {"pdf_pages", f.pdf_pages},
          {"metadata", f.metadata},
          {"unrecognized_pages", f.unrecognized_pages},
          {"image_text", f.image_text}};
}

// The categories found in text that recognition read off a picture, each once.
std::vector<std::string> _recognized_categories(const PiiFinding& f) {
  std::vector<std::string> categories;
  for (const PiiMatch& m : f.matches) {
    // Matches from other sources are passed over, and a category already listed is not added
    // again. Recognized matches "phone", "email", "phone" give two entries.
    if (m.source == PiiSource::RECOGNIZED_TEXT &&
        std::find(categories.begin(), categories.end(), m.category) == categories.end()) {
      categories.push_back(m.category);
    }
  }
  // Sorted so that the output does not depend on the order of the matches: the example above ends
  // as "email", "phone".
  std::sort(categories.begin(), categories.end());
  return categories;
}

// A finding that is absent becomes null while its key stays in the record. A reader can so tell
// "no such finding" from a finding that reports nothing.
template <typename T, typename F>
ordered_json _optional_json(const std::optional<T>& value, F to_json) {
  return value ? to_json(*value) : ordered_json(nullptr);
}

// One record as a JSON object. The evidence number is not stored in the record but matched again
// here, against the file name alone and not its folders; without a match the label is null.
ordered_json _record_json(const FileRecord& r, const EvidenceNumberConfig& evidence) {
  const auto match = match_evidence_number(path_to_utf8(r.path.filename()), evidence);
  return {
      {"path", path_to_utf8(r.path)},
      {"size_bytes", r.size_bytes},
      {"format_status", code(r.format_status)},
      {"detected_format", r.detected_format},
      {"classification", code(r.classification)},
      {"filename_finding", _filename_json(r.filename_finding)},
      {"pdf_finding", _optional_json(r.pdf_finding, _pdf_json)},
      {"metadata_finding", _optional_json(r.metadata_finding,
                                          [](const MetadataFinding& f) {
                                            // The type has to be spelled out: a lambda cannot
                                            // deduce its return type from a bare braced list.
                                            return ordered_json{{"has_metadata", f.has_metadata},
                                                                {"detected_fields", f.detected_fields}};
                                          })},
      {"redaction_finding", _optional_json(r.redaction_finding,
                                           [](const RedactionFinding& f) {
                                             return ordered_json{{"has_residual_text", f.has_residual_text},
                                                                 {"pages_with_residual_text", f.pages_with_residual_text},
                                                                 {"details", wording::redaction_details(f)},
                                                                 {"covered_boxes", _covered_boxes_json(f)}};
                                           })},
      {"pii_finding", _optional_json(r.pii_finding,
                                     [](const PiiFinding& f) {
                                       return ordered_json{{"has_pii", f.has_pii},
                                                           {"detected_categories", f.detected_categories},
                                                           {"details", wording::pii_details(f)},
                                                           {"recognized_text_categories", _recognized_categories(f)}};
                                     })},
      {"exceeds_single_file_limit", r.exceeds_single_file_limit},
      {"unchecked", _unchecked_json(r.unchecked)},
      {"notes", wording::note_texts(r.notes)},
      {"evidence_number_label", match ? ordered_json(match->evidence_number_label()) : ordered_json(nullptr)},
  };
}

// One line per record with five columns: name, classification, format, size and expected
// processing. A sixth column with the notes appears only where there are some, so a script
// splitting on the separator must accept both lengths.
void _print_lines(const ScanResult& result, const Config& config, std::ostream& out) {
  // A file name is text of anyone's choosing: escaped, it cannot break its
  // line, forge a column or send escape sequences to the terminal.
  for (const auto& r : result.records) {
    const auto match = match_evidence_number(path_to_utf8(r.path.filename()), config.evidence_number);
    // The label is looked up with at, so a new classification needs its entry in
    // CLASSIFICATION_LABELS too.
    out << escape_text_field(path_to_utf8(r.path.filename())) << " | " << CLASSIFICATION_LABELS.at(r.classification)
        << " | " << escape_text_field(format_display_name(r.detected_format)) << " | " << format_size_display(r.size_bytes) << " | "
        << escape_text_field(describe_expected_processing(r, match));
    if (!r.notes.empty()) {
      std::vector<std::string> notes;
      // Each note is escaped on its own before joining, which leaves the separators between them
      // untouched.
      for (const auto& note : wording::note_texts(r.notes)) notes.push_back(escape_text_field(note));
      out << " | " << join(notes, " / ");
    }
    out << "\n";
  }
  // Printed even when there are no records.
  out << format_scan_summary(result) << "\n";
}

std::string _dumped(const ordered_json& value) { return value.dump(2, ' ', false, ordered_json::error_handler_t::replace); }

// The document {"root": ..., "records": [...]} as one dump with an indent of
// two would print it, written a record at a time: a bundle's records as one
// JSON tree took three times the memory of the scan itself.
void _print_json(const ScanResult& result, const Config& config, std::ostream& out) {
  out << "{\n  \"root\": " << _dumped(ordered_json(path_to_utf8(result.root))) << ",\n  \"records\": ";
  if (result.records.empty()) {
    out << "[]\n}\n";
    return;
  }
  out << "[";
  const char* separator = "\n";
  for (const auto& r : result.records) {
    if (!out) return;  // the caller reports the output that failed
    // Strings are escaped, so each line of the record's dump is one line of its text.
    std::istringstream lines(_dumped(_record_json(r, config.evidence_number)));
    out << separator;
    separator = ",\n";
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) out << (first ? "" : "\n") << "    " << line;
  }
  out << "\n  ]\n}\n";
}

}  // namespace

int scan_command(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.positional.size() != 1) {
    err << command_text::SCAN_NEEDS_ONE_FOLDER << "\n";
    return 2;
  }
  const auto config = load_config_for(options, err);
  if (!config) return 2;
  const auto root = platform::utf8_to_path(options.positional.front());
  ScanOutcome outcome = run_scan({.folder = root, .jobs = options.jobs}, *config);
  if (!outcome.result) {
    err << wording::scan_failure_text(options.positional.front(), outcome.failure.value_or(Error(ErrorCode::INTERNAL)))
        << "\n";
    return 2;
  }
  const ScanResult& result = *outcome.result;
  if (!options.json) {
    _print_lines(result, *config, out);
    return 0;
  }
  _print_json(result, *config, out);
  return 0;
}

}  // namespace kelvra::cli
