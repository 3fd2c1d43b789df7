#pragma once
// The words of the checks' findings: paper sizes and orientations, what
// covers text, and where personal information was found.

#include <string>
#include <vector>

#include "models.hpp"

namespace kelvra::wording {

std::string page_size_text(PageSize size);                   // "A4", "A3", "非対応"
std::string orientation_text(PageOrientation orientation);  // "縦", "横"
std::string cover_kind_text(CoverKind kind);                 // "塗りつぶし矩形（黒塗り等）", …

// "{page}ページ目：{kind}の下に文字情報が残存している可能性（例：「{snippet}」）"
std::string covered_box_text(const CoveredBox& box);
// "{page}ページ目：黒塗り等の下の文字は画面に表示されていませんが、…"
std::string hidden_text_note(int page);
// One hidden-text note per page whose boxes hide text, in page order.
std::vector<std::string> hidden_text_notes(const RedactionFinding& finding);

// "ファイル名に{category}の可能性がある記載を検出",
// "PDF本文に{category}の可能性がある記載を検出（1、4ページ目）"
std::string pii_match_text(const PiiMatch& match);

// A finding's details as the JSON lists them: one per covered box, one per match.
// The finding in one sentence, its categories in code-point order; one found
// in recognised text says so, since recognition can misread.
std::string pii_summary_text(const PiiFinding& finding);
std::vector<std::string> redaction_details(const RedactionFinding& finding);
std::vector<std::string> pii_details(const PiiFinding& finding);

// "2、5ページ目", or the first ten and a count of the rest ("1、2、…、10…ほか3ページ").
std::string page_list_text(const std::vector<int>& pages);

}  // namespace kelvra::wording
