#include "naming/evidence_order.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "naming/evidence_number.hpp"
#include "platform/os/filesystem.hpp"

namespace kelvra {
namespace {

struct _OrderKey {
  bool unnumbered = true;
  std::size_t symbol = 0;  // index in the configured symbols
  std::string subletter;
  std::int64_t number = 0;
  std::int64_t branch_from = -1;  // -1: no branch, before the first one
  std::int64_t branch_to = -1;
  std::string name;  // UTF-8 bytes sort in code-point order
  std::string path;

  auto tied() const { return std::tie(unnumbered, symbol, subletter, number, branch_from, branch_to, name, path); }
  bool operator<(const _OrderKey& other) const { return tied() < other.tied(); }
};

_OrderKey _key(const std::filesystem::path& file, const EvidenceNumberConfig& config) {
  _OrderKey key{.name = platform::path_to_utf8(file.filename()), .path = platform::path_to_utf8(file)};
  // One separator on every system: "x/a" before "x1/a" on Windows too.
  std::replace(key.path.begin(), key.path.end(), '\\', '/');
  const std::optional<EvidenceNumberMatch> match = match_evidence_number(key.name, config);
  if (!match) return key;
  const auto symbol = std::find(config.symbols.begin(), config.symbols.end(), match->symbol);
  key.unnumbered = false;
  key.symbol = static_cast<std::size_t>(symbol - config.symbols.begin());
  key.subletter = match->subletter;
  key.number = digits_value(match->number);
  if (match->branch_from) key.branch_from = digits_value(*match->branch_from);
  if (match->branch_to) key.branch_to = digits_value(*match->branch_to);
  return key;
}

}  // namespace

void sort_in_evidence_order(std::vector<std::filesystem::path>& files, const EvidenceNumberConfig& config) {
  std::vector<std::pair<_OrderKey, std::filesystem::path>> keyed;
  keyed.reserve(files.size());
  for (auto& file : files) keyed.emplace_back(_key(file, config), std::move(file));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < files.size(); ++i) files[i] = std::move(keyed[i].second);
}

}  // namespace kelvra
