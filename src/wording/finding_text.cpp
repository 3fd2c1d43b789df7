/*
 * Words what the checks found: paper size and orientation, text left under boxes, and possible
 * personal information. Small functions give the noun for one enum value, the next level builds a
 * sentence for one box, page or match, and the list functions call those once per element in the
 * order the finding holds them. Page numbers are printed as given, so they must count from 1.
 */
#include "wording/finding_text.hpp"

#include <algorithm>

#include "text/joining.hpp"

namespace kelvra::wording {

// UNSUPPORTED leaves the switch to share the last return with values outside the enum.
std::string page_size_text(PageSize size) {
  switch (size) {
    case PageSize::A4: return "A4";
    case PageSize::A3: return "A3";
    case PageSize::UNSUPPORTED: break;
  }
  return "非対応";
}

std::string orientation_text(PageOrientation orientation) {
  return orientation == PageOrientation::PORTRAIT ? "縦" : "横";
}

std::string cover_kind_text(CoverKind kind) {
  switch (kind) {
    case CoverKind::FILLED_SHAPE: return "塗りつぶし矩形（黒塗り等）";
    case CoverKind::HIGHLIGHT: return "マーカー（ハイライト注釈）";
    case CoverKind::REDACT_ANNOTATION: return "墨消し注釈（未適用）";
  }
  return {};
}

// Page 3 with a highlight over "山田" gives "3ページ目：マーカー（ハイライト注釈）の下に文字情報が残存している可能性（例：「山田」）". The
// snippet goes in whole; it is not shortened here.
std::string covered_box_text(const CoveredBox& box) {
  std::string text = std::to_string(box.page);
  text.append("ページ目：").append(cover_kind_text(box.kind));
  text.append("の下に文字情報が残存している可能性（例：「").append(box.snippet).append("」）");
  return text;
}

std::string hidden_text_note(int page) {
  return std::to_string(page) +
         "ページ目：黒塗り等の下の文字は画面に表示されていませんが、文字情報として残っています（コピー・検索で読み取れます）";
}

// Takes its pages from the residual text but keeps only those where hides_text_on agrees, so a
// page whose covered text can still be seen gets no note here.
std::vector<std::string> hidden_text_notes(const RedactionFinding& finding) {
  std::vector<std::string> notes;
  for (int page : finding.pages_with_residual_text) {
    if (finding.hides_text_on(page)) notes.push_back(hidden_text_note(page));
  }
  return notes;
}

// The order of the tests matters. A file name has no pages to list, and recognised text without
// pages means an image file; both must be dealt with before the sentences that list pages. What
// remains is the body text of a PDF.
std::string pii_match_text(const PiiMatch& match) {
  if (match.source == PiiSource::FILE_NAME) return "ファイル名に" + match.category + "の可能性がある記載を検出";
  if (match.source == PiiSource::RECOGNIZED_TEXT && match.pages.empty()) {
    return "画像（文字認識による）に" + match.category + "の可能性がある記載を検出";
  }
  if (match.source == PiiSource::RECOGNIZED_TEXT) {
    std::string text = "PDFの画像（文字認識による）に" + match.category;
    text.append("の可能性がある記載を検出（").append(join_numbers(match.pages, "、")).append("ページ目）");
    return text;
  }
  // Every page is named: the user is to find each place before filing.
  std::string text = "PDF本文に" + match.category;
  text.append("の可能性がある記載を検出（").append(join_numbers(match.pages, "、")).append("ページ目）");
  return text;
}

std::string pii_summary_text(const PiiFinding& finding) {
  std::string text = "個人情報の可能性がある記載を検出しました（";
  text.append(join(finding.detected_categories, "、"));
  // One match from recognised text is enough to mark the whole sentence, even if the others came
  // from the body or the file name.
  const bool recognized = std::any_of(finding.matches.begin(), finding.matches.end(),
                                      [](const PiiMatch& m) { return m.source == PiiSource::RECOGNIZED_TEXT; });
  if (recognized) text.append("、文字認識による");
  text.append("）。意図した記載か確認してください");
  return text;
}

// Line i describes covered box i; nothing is merged or left out.
std::vector<std::string> redaction_details(const RedactionFinding& finding) {
  std::vector<std::string> details;
  for (const CoveredBox& box : finding.covered_boxes) details.push_back(covered_box_text(box));
  return details;
}

std::vector<std::string> pii_details(const PiiFinding& finding) {
  std::vector<std::string> details;
  for (const PiiMatch& match : finding.matches) details.push_back(pii_match_text(match));
  return details;
}

// Ten pages are still listed in full. With thirteen the first ten are named and "…ほか3ページ" follows,
// so the count is of the pages not shown. Copying up to begin() + shown is valid because shorter
// lists have already returned.
std::string page_list_text(const std::vector<int>& pages) {
  constexpr std::size_t shown = 10;
  if (pages.size() <= shown) return join_numbers(pages, "、") + "ページ目";
  return join_numbers(std::vector<int>(pages.begin(), pages.begin() + shown), "、") + "…ほか" +
         std::to_string(pages.size() - shown) + "ページ";
}

}  // namespace kelvra::wording
