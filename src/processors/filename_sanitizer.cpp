#include "processors/filename_sanitizer.hpp"

#include "scanner/classifier.hpp"
#include "text/file_name.hpp"
#include "text/utf8.hpp"

namespace kelvra {

bool needs_sanitization(const FilenameFinding& filename_finding) {
  return filename_needs_fix(filename_finding);
}

std::string sanitize_filename(const std::string& name, const FilenameConfig& config,
                              const std::string& replacement) {
  const text::NameParts parts = text::split_extension(name);
  const std::u32string replacement_cps = text::decode_utf8(replacement);

  std::u32string stem;
  for (char32_t c : text::decode_utf8(parts.stem)) {
    const std::string ch = text::encode_utf8(c);
    bool forbidden = false;
    for (const auto& f : config.forbidden_chars) forbidden = forbidden || f == ch;
    if (forbidden) {
      stem += replacement_cps;
    } else {
      stem.push_back(c);
    }
  }

  const auto total = static_cast<std::int64_t>(stem.size()) + text::code_point_count(parts.extension);
  const std::int64_t overflow = total - config.max_length;
  if (overflow > 0) {
    const std::int64_t keep = static_cast<std::int64_t>(stem.size()) - overflow;
    stem.resize(keep > 0 ? static_cast<std::size_t>(keep) : 0);
  }
  return text::encode_utf8(stem) + parts.extension;
}

}  // namespace kelvra
