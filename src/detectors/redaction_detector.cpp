#include "detectors/redaction_detector.hpp"

#include "text/utf8.hpp"

namespace kelvra {
namespace {

// The characters whose centres lie in the box, in the page's reading order.
std::string _covered_text(const platform::PdfPageContent& page, const CoveringBox& box) {
  std::string out;
  for (const auto& ch : page.chars) {
    if (_center_within(ch, box.x0, box.top, box.x1, box.bottom)) out += text::encode_utf8(ch.code);
  }
  return text::strip_unicode_space(out);
}

std::string _snippet(const std::string& covered) {
  if (text::code_point_count(covered) <= _SNIPPET_MAX_LENGTH) return covered;
  return text::take_code_points(covered, _SNIPPET_MAX_LENGTH) + "…";
}

void _check_page(const platform::PdfPageContent& page, RedactionFinding& finding) {
  bool residue = false;
  for (const auto& box : _covering_boxes(page)) {
    const std::string covered = _covered_text(page, box);
    if (covered.empty()) continue;
    residue = true;
    finding.details.push_back(std::to_string(page.number) + "ページ目：" + box.kind +
                              "の下に文字情報が残存している可能性（例：「" + _snippet(covered) + "」）");
  }
  if (residue) finding.pages_with_residual_text.push_back(page.number);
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
                                    [&](const platform::PdfPageContent& page) { _check_page(page, finding); });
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

}  // namespace kelvra
