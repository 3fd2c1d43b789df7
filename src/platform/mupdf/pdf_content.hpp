#pragma once
// What a PDF page shows, as the PDF text engine (MuPDF) reads it: the plain
// text, every character with its box, the rectangles that the content fills
// and the boxes of highlight annotations.
//
// Everything is in one page space: PDF points, origin at the top-left corner
// of the visible page (the crop box), y growing downwards, the page's /Rotate
// applied. So characters and boxes can be compared directly, whatever the
// page's rotation, media-box offset or crop box.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/pdf_limits.hpp"
#include "platform/pdf/pdf_session.hpp"

namespace kelvra::platform {

// The content could not be read (a damaged file, a password, a malformed
// page or annotation): every engine error arrives as an Error with one of the
// PDF_CONTENT_ codes; a limit as PDF_OVER_LIMIT.

struct PdfBox {
  double x0 = 0;
  double top = 0;
  double x1 = 0;
  double bottom = 0;
  friend bool operator==(const PdfBox&, const PdfBox&) = default;
};

struct PdfChar {
  char32_t code = 0;
  PdfBox box;
};

struct PdfPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PdfPoint&, const PdfPoint&) = default;
};

// One filled path that draws axis-aligned rectangles. A point is painted by
// it when it lies in one of those rectangles and the whole path paints it
// under its own fill rule: the window cut out of a page-wide mask, the hole of
// a frame or the overlap of two boxes filled even-odd is not painted, however
// the rectangles around it are. Sub-paths that are not rectangles (curves,
// slanted polygons) never cover by themselves; they count only in the rule.
struct PdfFilledPath {
  std::vector<PdfBox> rects;          // the rectangular sub-paths, in drawing order
  std::vector<PdfPoint> outline;      // every sub-path's points, one after another; empty for a
                                      // single sub-path, which paints all of its inside
  std::vector<std::uint32_t> starts;  // where each sub-path begins in `outline`
  bool even_odd = false;

  PdfBox bounds() const;  // of the rectangles
  // Whether (x, y) lies in one of the rectangles (edges included).
  bool in_rects(double x, double y) const;
  // Whether the fill paints (x, y): the outline's winding number under the rule.
  // Costs one pass over `outline`.
  bool paints(double x, double y) const;
};

// Annotations that lie over the page's content and may cover text.
enum class PdfAnnotationKind {
  HIGHLIGHT,    // /Highlight
  FILLED_SQUARE,  // /Square with an interior colour (/IC)
  REDACT,       // /Redact: marked for redaction and not applied
};

struct PdfAnnotationBox {
  PdfBox box;  // from the annotation's /Rect
  PdfAnnotationKind kind = PdfAnnotationKind::HIGHLIGHT;
  friend bool operator==(const PdfAnnotationBox&, const PdfAnnotationBox&) = default;
};

struct PdfPageContent {
  int number = 0;    // 1-based
  // UTF-8; one line break after each line and after each block. The page's
  // own content first, then the text that its visible annotations draw
  // (free text, form fields, stamps, signatures).
  std::string text;
  std::vector<PdfChar> chars;  // the page's own content, in the engine's reading order, spaces included;
                               // only on pages with filled paths or covering annotations
  std::vector<PdfFilledPath> filled_paths;  // form XObjects included, in drawing order
  std::vector<PdfAnnotationBox> annotations;  // covering ones, in /Annots order; hidden ones left out
  // The engine read past damage on the page (a missing image or form, a
  // syntax error): what it showed is here, what the damage hid is not.
  bool damaged = false;
};

// How far a reading got. A page that the engine cannot read whole (damaged
// content, a malformed annotation) or that a limit cut off is unread; the
// other pages are read as usual, so one bad page hides nothing on the rest.
struct PdfReading {
  int page_count = 0;
  std::vector<int> unread_pages;  // 1-based, ascending
  std::vector<int> damaged_pages;  // read, but the engine read past damage there; 1-based, ascending
  std::optional<Limit> limit;     // a limit cut pages off: the first one reached
  bool failed = false;            // the document itself could not be opened or was refused
  // Nothing at all was read: the document failed, or every page is unread.
  bool nothing_read() const {
    return failed || (page_count > 0 && unread_pages.size() == static_cast<std::size_t>(page_count));
  }
};

// Calls `visit` for every readable page in order and returns which pages were
// not read. Throws Error (PDF_CONTENT_) when the file cannot be opened,
// Error (PDF_OVER_LIMIT) when it has more pages than allowed (nothing is read then);
// exceptions from `visit` pass through unchanged.
// With a session, the page texts (or the page-count refusal) are kept in it
// for the session's following reads of the texts, so all the checks of a
// file cost one reading of its content.
PdfReading visit_pdf_pages(const std::filesystem::path& path,
                           const std::function<void(const PdfPageContent&)>& visit, PdfSession* session = nullptr);

// Whether characters under a covering box can be seen on the rendered page.
enum class TextTrace {
  HIDDEN,     // removing them leaves their glyph pixels (almost) as they are
  SHOWN,      // their glyphs make a visible difference
  INVISIBLE,  // drawn invisibly (render mode 3, fully transparent): no glyph pixels at all
};

// One covering box and the boxes of the characters found under it, in the
// page space of PdfPageContent.
struct TextTraceRequest {
  PdfBox box;
  std::vector<PdfBox> glyphs;
};

// Renders regions of the page that is being visited, as it is and with its
// text left out. For each request a trace, or nothing where the page or the
// region could not be rendered within the limits (never a guess).
class PdfPageTracer {
 public:
  virtual std::vector<std::optional<TextTrace>> trace(const std::vector<TextTraceRequest>& requests) = 0;

 protected:
  ~PdfPageTracer() = default;
};

// As above; `visit` may also trace the page it is given, within the same
// time budget, while the document is still open.
PdfReading visit_pdf_pages(const std::filesystem::path& path,
                           const std::function<void(const PdfPageContent&, PdfPageTracer&)>& visit,
                           PdfSession* session = nullptr);

struct PdfPageTexts {
  std::vector<std::string> texts;  // one per page; empty for an unread page
  PdfReading reading;
};

// The plain text of every page, in order, with the pages that could not be
// read. Throws as visit_pdf_pages does. With a session, a copy of what the
// session's visit_pdf_pages kept is handed out (the page-count refusal thrown
// at once) instead of reading the file again, to each reader.
PdfPageTexts read_pdf_page_texts(const std::filesystem::path& path, PdfSession* session = nullptr);

// The plain text of every page, for callers that need all of it: throws
// Error (PDF_CONTENT_PAGE_UNREAD, or PDF_OVER_LIMIT) when any page is unread.
std::vector<std::string> pdf_page_texts(const std::filesystem::path& path);

}  // namespace kelvra::platform
