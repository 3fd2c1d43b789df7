#include "platform/pcre2/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>

#include "platform/pcre2/required_chars.hpp"
#include "text/utf8.hpp"

namespace kelvra::platform {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  std::map<std::string, int> names;
  RequiredChars required;
  ~Impl() { pcre2_code_free(code); }
};

namespace {

std::string _pcre2_message(int error_code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(error_code, buffer, sizeof buffer);
  if (n < 0) return std::string();
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

std::map<std::string, int> _read_names(const pcre2_code* code) {
  std::map<std::string, int> names;
  std::uint32_t count = 0;
  std::uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t i = 0; i < count; ++i) {
    // An entry is the group number in two bytes, high byte first, then the zero-terminated name:
    // bytes 0 and 3 give (0 << 8) | 3 = 3.
    const PCRE2_SPTR entry = table + i * entry_size;
    const int index = (entry[0] << 8) | entry[1];
    names[reinterpret_cast<const char*>(entry + 2)] = index;
  }
  return names;
}

}  // namespace

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error_code,
                              &error_offset, nullptr);
  if (impl_->code == nullptr) {
    throw Error(ErrorCode::REGEX_INVALID, {.detail = _pcre2_message(error_code),
                                           .figures = {static_cast<std::int64_t>(error_offset + 1)}});
  }
  // JIT speeds up long PDF texts; without it matching still works.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
  impl_->names = _read_names(impl_->code);
  impl_->required = RequiredChars::of_pattern(text::decode_utf8(pattern));
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::_match_at(std::string_view subject, std::size_t offset,
                                           unsigned options) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), offset, options, data, nullptr);
  std::optional<RegexMatch> result;
  if (rc > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    const std::uint32_t pairs = pcre2_get_ovector_count(data);
    RegexMatch m;
    m.start = ov[0];
    m.end = ov[1];
    for (std::uint32_t i = 0; i < pairs; ++i) {
      // rc is one more than the highest group that matched, so pairs from rc on are unset, as are
      // skipped groups below it: (a)|(b) on "a" gives rc 2 and no value for group 2.
      if (static_cast<int>(i) < rc && ov[2 * i] != PCRE2_UNSET) {
        m.groups.emplace_back(std::string(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
      } else {
        m.groups.emplace_back(std::nullopt);
      }
    }
    result = std::move(m);
  }
  pcre2_match_data_free(data);
  return result;
}

std::optional<RegexMatch> Regex::match_prefix(std::string_view subject) const {
  return _match_at(subject, 0, PCRE2_ANCHORED);
}

// After an empty match the same offset is tried once more, anchored and for a non-empty match
// only, so the loop cannot stall there. For a* on "baa" it returns [0,0), [1,3) and [3,3), then
// offset 4 passes the size and ends it.
std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  std::size_t offset = 0;
  unsigned options = 0;
  while (offset <= subject.size()) {
    auto m = _match_at(subject, offset, options);
    if (!m) {
      if (options == 0) break;
      // The empty match at `offset` was already taken: step one character on.
      options = 0;
      ++offset;
      // Skips UTF-8 continuation bytes (10xxxxxx), so that the next search starts on a whole
      // character.
      while (offset < subject.size() && (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80)
        ++offset;
      continue;
    }
    offset = m->end;
    options = (m->start == m->end) ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    out.push_back(std::move(*m));
  }
  return out;
}

bool Regex::found_in(std::string_view subject) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data,
                             nullptr);
  pcre2_match_data_free(data);
  return rc > 0;
}

bool Regex::may_match(const SubjectChars& subject) const { return impl_->required.met_by(subject); }

std::optional<std::string> Regex::named_group(const RegexMatch& m, const std::string& name) const {
  const auto it = impl_->names.find(name);
  if (it == impl_->names.end() || static_cast<std::size_t>(it->second) >= m.groups.size())
    return std::nullopt;
  return m.groups[static_cast<std::size_t>(it->second)];
}

}  // namespace kelvra::platform
