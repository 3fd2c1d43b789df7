/*
 * Loads one configuration, prints the values in effect as indented text, then tries out the
 * settings that can load and still be unusable. The values go to out and the warnings to err, so
 * the listing can be redirected on its own. The configuration is read directly rather than through
 * load_config_for, so --ocr and --no-ocr do not change what is shown.
 */
#include <charconv>

#include "cli_commands.hpp"
#include "presentation/command_text.hpp"
#include "platform/os/charset.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/pcre2/regex.hpp"
#include "wording/error_text.hpp"

namespace kelvra::cli {
namespace {

std::string _number(double v) {
  char buf[64];
  // Without a format or precision, std::to_chars writes the shortest text that reads back as the
  // same double, independent of the locale; 64 characters are more than that ever needs.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  // Keeps whole numbers recognisable as floating point: 5 becomes "5.0", while 0.25 and 1e+05 stay
  // as they are. The "n" in the set catches inf and nan, which must not get a suffix.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

std::string _list(const std::vector<std::string>& items) {
  std::string out = "[";
  // The separator goes before every item but the first, so a and b give ['a', 'b'] and an empty
  // list gives [].
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + ("'" + items[i] + "'");
  return out + "]";
}

void _print_config(const Config& c, std::ostream& out) {
  // The parenthesised line holds byte limits computed by the upload settings' methods, set apart
  // from the values printed under their own keys.
  out << "upload:\n"
      << "  max_total_mb: " << _number(c.upload.max_total_mb) << "\n"
      << "  safety_margin_ratio: " << _number(c.upload.safety_margin_ratio) << "\n"
      << "  (max_total_bytes: " << c.upload.max_total_bytes() << ", safe_batch_bytes: "
      << c.upload.safe_batch_bytes() << ")\n"
      << "filename:\n"
      << "  max_length: " << c.filename.max_length << "\n"
      << "  warning_length: " << c.filename.warning_length << "\n"
      << "  forbidden_chars: " << _list(c.filename.forbidden_chars) << "\n"
      << "  jis_x0213_codec: " << c.filename.jis_x0213_codec << "\n"
      << "pdf:\n"
      << "  a4_mm: [" << _number(c.pdf.a4_mm.first) << ", " << _number(c.pdf.a4_mm.second) << "]\n"
      << "  a3_mm: [" << _number(c.pdf.a3_mm.first) << ", " << _number(c.pdf.a3_mm.second) << "]\n"
      << "  size_tolerance_mm: " << _number(c.pdf.size_tolerance_mm) << "\n"
      << "evidence_number:\n"
      << "  symbols: " << _list(c.evidence_number.symbols) << "\n"
      << "  digits: " << c.evidence_number.digits << "\n";
  const auto& s = c.evidence_stamp;
  out << "evidence_stamp:\n"
      << "  font_size_pt: " << _number(s.font_size_pt()) << "\n"
      << "  margin_top_mm: " << _number(s.margin_top_mm()) << "\n"
      << "  margin_right_mm: " << _number(s.margin_right_mm()) << "\n"
      << "  style: " << s.style() << "\n"
      << "  box_line_width_pt: " << _number(s.box_line_width_pt()) << "\n"
      << "  box_padding_mm: " << _number(s.box_padding_mm()) << "\n"
      << "pii_detection:\n"
      << "  patterns:\n";
  for (const auto& [name, pattern] : c.pii_detection.patterns) out << "    " << name << ": " << pattern << "\n";
  out << "ocr:\n"
      << "  enabled: " << (c.ocr.enabled ? "true" : "false") << "\n"
      << "  languages: " << c.ocr.languages << "\n"
      << "  dpi: " << c.ocr.dpi << "\n"
      << "  max_pages_per_file: " << c.ocr.max_pages_per_file << "\n"
      << "logging:\n"
      << "  log_dir: " << c.logging.log_dir << "\n"
      << "  level: " << c.logging.level << "\n";
}

// Settings that load fine but would make every file's check fail.
int _report_unusable_settings(const Config& c, std::ostream& err) {
  int problems = 0;
  try {
    // Constructing the probe is the whole test: a codec name it refuses throws Error, and the
    // object is otherwise unused.
    platform::CharsetProbe probe(c.filename.jis_x0213_codec);
  } catch (const Error& e) {
    err << command_text::WARNING_PREFIX << wording::error_text(e) << "\n";
    ++problems;
  }
  for (const auto& [name, pattern] : c.pii_detection.patterns) {
    // Each pattern has its own try block, so one refused pattern does not hide the next and a
    // single run names them all.
    try {
      platform::Regex regex(pattern);
    } catch (const Error& e) {
      err << command_text::WARNING_PREFIX << command_text::pattern_refused(name) << wording::error_text(e) << "\n";
      ++problems;
    }
  }
  if (problems > 0) err << command_text::SETTINGS_WOULD_FAIL_EVERY_FILE << "\n";
  return problems;
}

}  // namespace

int config_command(const Options& o, std::ostream& out, std::ostream& err) {
  std::optional<std::filesystem::path> path;
  // A positional path wins over --config; with neither, path stays empty and the heading below
  // shows the default path.
  if (!o.positional.empty()) {
    path = platform::utf8_to_path(o.positional.front());
  } else if (o.config_path) {
    path = platform::utf8_to_path(*o.config_path);
  }
  try {
    const Config config = load_config(path);
    // Printed only after loading succeeded, so a configuration that cannot be loaded leaves out
    // empty and returns 2.
    out << "# " << platform::path_to_utf8(path.value_or(DEFAULT_CONFIG_PATH())) << "\n";
    _print_config(config, out);
    // The listing is complete even when a setting is refused; the status of 1 then tells a script
    // about the warnings.
    return _report_unusable_settings(config, err) == 0 ? 0 : 1;
  } catch (const Error& e) {
    err << wording::error_text(e) << "\n";
    return 2;
  }
}

}  // namespace kelvra::cli
