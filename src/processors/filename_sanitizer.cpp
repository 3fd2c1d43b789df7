#include "processors/filename_sanitizer.hpp"

#include "scanner/classifier.hpp"
#include "text/file_name.hpp"
#include "text/utf8.hpp"

namespace kelvra {
namespace {

// How far back from the hard cut a word or bracket boundary is looked for.
constexpr std::size_t _BOUNDARY_REACH = 10;

constexpr std::u32string_view _SEPARATORS = U" \u3000_-・";
constexpr std::u32string_view _OPENING = U"(（[［「『【〔{｛<〈《";
constexpr std::u32string_view _CLOSING = U")）]］」』】〕}｝>〉》";
// Punctuation that a cut name does not end with.
constexpr std::u32string_view _TRAILING = U" \u3000_-・,，、.．;；";

bool _is_in(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Where to cut a stem that may keep only `keep` characters: before an
// opening bracket whose closing one would be cut off, else at the last word
// or bracket boundary, when either lies within the last _BOUNDARY_REACH
// characters; else at `keep`, mid-word. A cut never leaves the stem empty.
std::size_t _cut_point(const std::u32string& stem, std::size_t keep) {
  const std::size_t lowest = keep > _BOUNDARY_REACH ? keep - _BOUNDARY_REACH : 1;
  std::size_t open = std::u32string::npos;
  for (std::size_t i = 0; i < keep; ++i) {
    if (_is_in(stem[i], _OPENING)) open = i;
    if (_is_in(stem[i], _CLOSING)) open = std::u32string::npos;
  }
  if (open != std::u32string::npos && open >= lowest) return open;
  for (std::size_t p = keep; p >= lowest; --p) {
    const char32_t next = stem[p];
    if (_is_in(next, _SEPARATORS) || _is_in(next, _OPENING) || _is_in(next, _CLOSING) || _is_in(stem[p - 1], _CLOSING)) {
      return p;
    }
  }
  return keep;
}

}  // namespace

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
    if (keep <= 0) {
      stem.clear();
    } else {
      stem.resize(_cut_point(stem, static_cast<std::size_t>(keep)));
      // No separator or comma left hanging before the extension.
      while (stem.size() > 1 && _is_in(stem.back(), _TRAILING)) stem.pop_back();
    }
  }
  return text::encode_utf8(stem) + parts.extension;
}

}  // namespace kelvra
