/*
 * Collects the measurements of one file name into a single finding: its length in code points, the
 * forbidden strings it contains and the characters the configured encoding cannot hold. The two
 * length limits are tested independently, so a name over both sets both flags.
 */
#include "detectors/filename_detector.hpp"

#include "detectors/internal/filename_detector.hpp"
#include "platform/os/charset.hpp"
#include "text/utf8.hpp"

namespace kelvra {

std::vector<std::string> _non_jis_x0213_chars(const std::string& name, const std::string& codec) {
  platform::CharsetProbe probe(codec);
  std::vector<std::string> outside;
  for (char32_t c : text::decode_utf8(name)) {
    if (!probe.can_encode(c)) outside.push_back(text::encode_utf8(c));
  }
  return outside;
}

FilenameFinding check_filename(const std::string& filename, const FilenameConfig& config) {
  FilenameFinding finding;
  finding.length = text::code_point_count(filename);
  finding.exceeds_max_length = finding.length > config.max_length;
  finding.exceeds_warning_length = finding.length > config.warning_length;
  for (const auto& forbidden : config.forbidden_chars) {
    // An empty entry is skipped because find would report it in every name.
    if (!forbidden.empty() && filename.find(forbidden) != std::string::npos) {
      finding.forbidden_chars_found.push_back(forbidden);
    }
  }
  finding.non_jis_x0213_chars = _non_jis_x0213_chars(filename, config.jis_x0213_codec);
  return finding;
}

}  // namespace kelvra
