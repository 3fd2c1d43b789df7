// File-name checks on arbitrary bytes: lengths, forbidden characters, the
// JIS X 0213 table, evidence numbers, the repair, the personal-information
// patterns of the shipped configuration.
#include <cstdint>
#include <string>

#include "detectors/filename_detector.hpp"
#include "naming/evidence_number.hpp"
#include "processors/filename_sanitizer.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  static const FilenameConfig filename{.max_length = 20, .warning_length = 10,
                                       .forbidden_chars = {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"},
                                       .jis_x0213_codec = "shift_jis_2004"};
  static const EvidenceNumberConfig evidence{.symbols = {"甲", "乙", "丙"}, .digits = 3};
  const std::string name(reinterpret_cast<const char*>(data), size);

  const FilenameFinding f = check_filename(name, filename);
  if (f.length != text::code_point_count(name)) __builtin_trap();
  const std::string repaired = sanitize_filename(name, filename);
  if (text::encode_utf8(text::decode_utf8(name)) != name) __builtin_trap();  // names survive decoding
  if (const auto m = match_evidence_number(name, evidence)) (void)m->evidence_number_label();
  (void)check_evidence_sequence({name, repaired, name}, evidence);
  return 0;
}
