#include "naming/evidence_number.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <set>

#include "naming/internal/evidence_number.hpp"
#include "text/file_name.hpp"
#include "text/utf8.hpp"

namespace kelvra {

const std::string _SUBLETTER_CHARS = "A-Za-zＡ-Ｚａ-ｚ";
const std::vector<std::string> _RANGE_SEP = {"~", "〜"};

namespace {

// Every ASCII punctuation character escaped, so a symbol is taken literally.
std::string _escape_literal(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u)) out += '\\';
    out += c;
  }
  return out;
}

std::optional<EvidenceNumberMatch> _match_stem(const platform::Regex& pattern, const std::string& stem) {
  const auto m = pattern.match_prefix(stem);
  if (!m) return std::nullopt;
  EvidenceNumberMatch result;
  result.symbol = pattern.named_group(*m, "symbol").value_or("");
  result.subletter = pattern.named_group(*m, "subletter").value_or("");
  result.number = pattern.named_group(*m, "number").value_or("");
  result.branch_from = pattern.named_group(*m, "branch_from");
  result.branch_to = pattern.named_group(*m, "branch_to");
  result.title = text::strip_unicode_space(std::string_view(stem).substr(m->end));
  return result;
}

}  // namespace

std::string _build_pattern(const EvidenceNumberConfig& config) {
  std::string symbols;
  for (const auto& s : config.symbols) {
    if (!symbols.empty()) symbols += '|';
    symbols += _escape_literal(s);
  }
  std::string ranges;
  for (const auto& r : _RANGE_SEP) ranges += _escape_literal(r);
  // The number takes every digit that follows, at least `digits` of them:
  // 甲1537 is number 1537 with digits 3, never 153 and a title "7".
  return "(?P<symbol>" + symbols + ")(?P<subletter>[" + _SUBLETTER_CHARS + "]?)(?P<number>\\d{" +
         std::to_string(config.digits) + ",})(?:[-_](?P<branch_from>\\d+)(?:[" + ranges +
         "](?P<branch_to>\\d+))?)?";
}

std::optional<EvidenceNumberMatch> match_evidence_number(const std::string& filename,
                                                         const EvidenceNumberConfig& config) {
  if (config.symbols.empty()) return std::nullopt;
  try {
    const platform::Regex pattern(_build_pattern(config));
    return _match_stem(pattern, text::split_extension(filename).stem);
  } catch (const Error&) {  // a symbol that makes no valid pattern matches nothing
    return std::nullopt;
  }
}

std::int64_t digits_value(const std::string& digits) {
  constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char32_t c : text::decode_utf8(digits)) {
    const int digit = text::decimal_digit_value(c).value_or(0);
    if (value > (highest - digit) / 10) return highest;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<EvidenceSequenceFinding> check_evidence_sequence(const std::vector<std::string>& filenames,
                                                             const EvidenceNumberConfig& config) {
  struct Series {
    std::set<std::int64_t> numbers;
    std::map<std::pair<std::string, std::optional<std::string>>, int> uses;
  };
  // std::map orders UTF-8 keys bytewise, which is code-point order.
  std::map<std::string, Series> series;
  for (const auto& name : filenames) {
    const auto m = match_evidence_number(name, config);
    if (!m) continue;
    Series& s = series[m->symbol + m->subletter];
    s.numbers.insert(digits_value(m->number));
    ++s.uses[{m->number, m->branch_from}];
  }

  std::vector<EvidenceSequenceFinding> findings;
  for (const auto& [key, s] : series) {
    EvidenceSequenceFinding f{.symbol_key = key};
    // The gaps below each number found, walked gap by gap: a long number
    // (甲20240115) costs one step, not one per missing number.
    std::int64_t expected = 1;
    for (const std::int64_t n : s.numbers) {
      if (n < expected) continue;  // 0
      const std::int64_t gap = n - expected;
      const auto room = static_cast<std::int64_t>(MAX_LISTED_MISSING_NUMBERS - f.missing_numbers.size());
      const std::int64_t listed = std::min(gap, room);
      for (std::int64_t i = 0; i < listed; ++i) f.missing_numbers.push_back(expected + i);
      f.unlisted_missing_count += gap - listed;
      if (n == std::numeric_limits<std::int64_t>::max()) break;
      expected = n + 1;
    }
    std::set<std::int64_t> duplicates;
    for (const auto& [use, count] : s.uses) {
      if (count >= 2) duplicates.insert(digits_value(use.first));
    }
    f.duplicate_numbers.assign(duplicates.begin(), duplicates.end());
    if (!f.missing_numbers.empty() || !f.duplicate_numbers.empty()) findings.push_back(std::move(f));
  }
  return findings;
}

}  // namespace kelvra
