/*
 * Picks out records whose names carry one branch number, groups them by evidence number and joins
 * each group into a single PDF. find_branch_merge_groups works from the records alone and hands
 * over groups already sorted. BranchGroup relies on that order: the first member gives the title,
 * the extension and the low branch, the last member the high one. merge_branch_group then opens
 * the members in the same order and stamps their pages through stamp_pdf_page when asked.
 */
#include "processors/evidence_merger.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>

#include "naming/evidence_number.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "processors/evidence_stamp.hpp"
#include "processors/internal/evidence_merger.hpp"
#include "text/file_name.hpp"
#include "text/utf8.hpp"

namespace kelvra {

std::int64_t BranchGroup::total_size_bytes() const {
  // The start value sets the type of the sum: a plain 0 would add the sizes up in an int.
  return std::accumulate(members.begin(), members.end(), std::int64_t{0},
                         [](std::int64_t sum, const BranchMember& m) { return sum + m.record.size_bytes; });
}

// Needs at least one member, since both ends of the list are read. The branches stay as text, so
// 01 to 10 gives "-01~10"; a title of nothing but spaces counts as none, and the extension then
// follows the range directly.
std::string BranchGroup::output_filename() const {
  const EvidenceNumberMatch& first = representative().match;
  const std::string low = first.branch_from.value_or("");
  const std::string high = members.back().match.branch_from.value_or("");
  const std::string base = first.symbol + first.subletter + first.number + "-" + low + "~" + high;
  const std::string title = text::strip_unicode_space(first.title);
  const std::string suffix = text::split_extension(platform::path_to_utf8(representative().record.path.filename())).extension;
  return title.empty() ? base + suffix : base + " " + title + suffix;
}

// The first part puts numeric branches (0) ahead of the others (1), the second orders within each
// kind. "2" becomes nineteen zeros and a 2, "10" eighteen zeros and 10, so 2 sorts before 10
// although the bare texts compare the other way.
std::pair<int, std::string> _branch_sort_key(const BranchMember& member) {
  const std::string branch = member.match.branch_from.value_or("");
  const std::u32string cps = text::decode_utf8(branch);
  // all_of is true for an empty text, so emptiness is tested on its own.
  const bool numeric = !cps.empty() && std::all_of(cps.begin(), cps.end(), [](char32_t c) {
    return text::decimal_digit_value(c).has_value();
  });
  if (!numeric) return {1, branch};
  // Leading zeros dropped, then left-padded: texts compare like the numbers.
  std::string digits;
  for (char32_t c : cps) {
    const int v = *text::decimal_digit_value(c);
    if (!digits.empty() || v != 0) digits.push_back(static_cast<char>('0' + v));
  }
  // A branch of zeros only has no digits left here and becomes twenty zeros, sorting before 1.
  if (digits.size() < 20) digits.insert(0, 20 - digits.size(), '0');
  return {0, digits};
}

std::vector<BranchGroup> find_branch_merge_groups(const std::vector<FileRecord>& records,
                                                  const EvidenceNumberConfig& evidence_config) {
  // The map iterates in key order; this list keeps the order in which the keys first occur.
  std::vector<std::string> key_order;
  std::map<std::string, std::vector<BranchMember>> by_key;
  for (const auto& record : records) {
    if (!record.support().merge) continue;
    if (record.pdf_finding && record.pdf_finding->has_password) continue;
    const auto match = match_evidence_number(platform::path_to_utf8(record.path.filename()), evidence_config);
    if (!match || !match->branch_from || match->branch_from->empty()) continue;
    if (match->branch_to && !match->branch_to->empty()) continue;  // already names a range
    const std::string key = match->symbol + match->subletter + match->number;
    if (!by_key.contains(key)) key_order.push_back(key);
    by_key[key].push_back(BranchMember{record, *match});
  }

  std::vector<BranchGroup> groups;
  for (const auto& key : key_order) {
    std::vector<BranchMember> members = by_key[key];
    if (members.size() < 2) continue;
    // Stable, because 1 and 01 have equal keys: such members keep the order of the records.
    std::stable_sort(members.begin(), members.end(), [](const BranchMember& a, const BranchMember& b) {
      return _branch_sort_key(a) < _branch_sort_key(b);
    });
    groups.push_back(BranchGroup{std::move(members)});
  }
  return groups;
}

StampResult merge_branch_group(const BranchGroup& group, const std::filesystem::path& output_path, bool stamp,
                               const std::optional<EvidenceStampConfig>& stamp_config) {
  // Checked before a source is opened; the loop below dereferences the configuration without
  // asking again.
  if (stamp && !stamp_config) throw std::invalid_argument("a merge stamp is asked for without a stamp configuration");
  platform::PdfEditDocument merged = platform::PdfEditDocument::create_empty();
  // The sources stay open until the write: their page contents are copied
  // from the files then, never held decoded in memory.
  std::vector<platform::PdfEditDocument> sources;
  StampResult result;
  for (const auto& member : group.members) {
    sources.push_back(platform::PdfEditDocument::open(member.record.path));
    // Marks where this member's pages begin: after a first member of 3 pages, a second one of 2 is
    // labelled at indexes 3 and 4, reported as pages 4 and 5 of the merged file.
    const int first_new_page = merged.page_count();
    merged.append_pages_of(sources.back());
    const std::string label = member.match.evidence_number_label();
    for (int i = first_new_page; i < merged.page_count(); ++i) {
      bool placed = false;
      if (stamp) {
        platform::PdfEditPage page = merged.page(i);
        placed = stamp_pdf_page(page, label, *stamp_config);
        if (!placed) result.unplaced_pages.push_back(i + 1);
      }
      result.page_labels.push_back(placed ? label : std::string());
    }
  }
  merged.write(output_path);
  return result;
}

}  // namespace kelvra
