#include "detectors/redaction_detector.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace kelvra {
namespace {

// The characters whose centres lie in the box, in the page's reading order,
// and the boxes of those that draw something (not white space).
struct _Covered {
  std::string text;
  std::vector<platform::PdfBox> glyphs;
};

_Covered _covered(const platform::PdfPageContent& page, const CoveringBox& box) {
  _Covered out;
  for (const auto& ch : page.chars) {
    if (!_center_within(ch, box.x0, box.top, box.x1, box.bottom)) continue;
    const std::string c = text::encode_utf8(ch.code);
    out.text += c;
    if (!text::strip_unicode_space(c).empty()) out.glyphs.push_back(ch.box);
  }
  out.text = text::strip_unicode_space(out.text);
  return out;
}

std::optional<CoveredTextVerdict> _verdict(const std::optional<platform::TextTrace>& trace) {
  if (!trace) return std::nullopt;
  switch (*trace) {
    case platform::TextTrace::HIDDEN: return CoveredTextVerdict::HIDDEN;
    case platform::TextTrace::SHOWN: return CoveredTextVerdict::SHOWN;
    case platform::TextTrace::INVISIBLE: return CoveredTextVerdict::INVISIBLE_TEXT;
  }
  return std::nullopt;
}

std::string _snippet(const std::string& covered) {
  if (text::code_point_count(covered) <= _SNIPPET_MAX_LENGTH) return covered;
  return text::take_code_points(covered, _SNIPPET_MAX_LENGTH) + "…";
}

// Only a page with covered characters is rendered, and only its boxes' regions.
void _check_page(const platform::PdfPageContent& page, platform::PdfPageTracer& tracer, RedactionFinding& finding) {
  std::vector<platform::TextTraceRequest> requests;
  const std::size_t first = finding.covered_boxes.size();
  for (const auto& box : _covering_boxes(page)) {
    _Covered covered = _covered(page, box);
    if (covered.text.empty()) continue;
    const std::string snippet = _snippet(covered.text);
    finding.details.push_back(std::to_string(page.number) + "ページ目：" + box.kind +
                              "の下に文字情報が残存している可能性（例：「" + snippet + "」）");
    finding.covered_boxes.push_back(
        CoveredBox{page.number, box.kind, box.x0, box.top, box.x1, box.bottom, snippet, std::nullopt});
    requests.push_back({{box.x0, box.top, box.x1, box.bottom}, std::move(covered.glyphs)});
  }
  if (requests.empty()) return;
  finding.pages_with_residual_text.push_back(page.number);
  const auto traces = tracer.trace(requests);
  for (std::size_t i = 0; i < traces.size(); ++i) finding.covered_boxes[first + i].verdict = _verdict(traces[i]);
}

bool _page_hides_text(const RedactionFinding& finding, int page) {
  return std::any_of(finding.covered_boxes.begin(), finding.covered_boxes.end(), [&](const CoveredBox& b) {
    return b.page == page && b.verdict == CoveredTextVerdict::HIDDEN;
  });
}

}  // namespace

std::vector<CoveringBox> _covering_boxes(const platform::PdfPageContent& page) {
  std::vector<CoveringBox> boxes;
  for (const auto& r : page.filled_rects) boxes.push_back({r.x0, r.top, r.x1, r.bottom, _KIND_FILLED_RECT});
  for (const auto& h : page.highlights) boxes.push_back({h.x0, h.top, h.x1, h.bottom, _KIND_HIGHLIGHT});
  return boxes;
}

bool _center_within(const platform::PdfChar& ch, double x0, double top, double x1, double bottom) {
  const double cx = (ch.box.x0 + ch.box.x1) / 2;
  const double cy = (ch.box.top + ch.box.bottom) / 2;
  return x0 <= cx && cx <= x1 && top <= cy && cy <= bottom;
}

std::optional<RedactionFinding> detect_redaction_residue(const std::filesystem::path& path,
                                                         platform::PdfReading* reading) {
  platform::PdfReading got;
  std::optional<RedactionFinding> result;
  try {
    RedactionFinding finding;
    got = platform::visit_pdf_pages(path,
                                    [&](const platform::PdfPageContent& page, platform::PdfPageTracer& tracer) {
                                      _check_page(page, tracer, finding);
                                    });
    finding.has_residual_text = !finding.pages_with_residual_text.empty();
    // What readable pages showed stands, unless no page could be read at all.
    if (!got.nothing_read()) result = std::move(finding);
  } catch (const platform::PdfLimitError& e) {
    got = {.limit_reason = e.what(), .failed = true};
  } catch (const std::exception&) {
    got = {.failed = true};
  }
  if (reading != nullptr) *reading = std::move(got);
  return result;
}

std::vector<std::string> redaction_notes(const RedactionFinding& finding) {
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < finding.details.size(); ++i) {
    notes.push_back(finding.details[i]);
    if (i >= finding.covered_boxes.size()) continue;
    const int page = finding.covered_boxes[i].page;
    const bool page_ends = i + 1 == finding.covered_boxes.size() || finding.covered_boxes[i + 1].page != page;
    if (page_ends && _page_hides_text(finding, page)) notes.push_back(hidden_text_note(page));
  }
  return notes;
}

std::vector<std::string> hidden_text_notes(const RedactionFinding& finding) {
  std::vector<std::string> notes;
  for (int page : finding.pages_with_residual_text) {
    if (_page_hides_text(finding, page)) notes.push_back(hidden_text_note(page));
  }
  return notes;
}

std::string hidden_text_note(int page) {
  return std::to_string(page) +
         "ページ目：黒塗り等の下の文字は画面に表示されていませんが、文字情報として残っています（コピー・検索で読み取れます）";
}

}  // namespace kelvra
