#pragma once
// Personal information in file names and PDF text, by the configured patterns.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "platform/ocr/text_recognizer.hpp"

namespace kelvra {

// Throws Error (PII_PATTERN_INVALID) when a configured pattern is not a
// valid regular expression, naming the category, with the reason as its cause.
PiiFinding detect_pii_in_filename(const std::string& filename, const PiiDetectionConfig& config);

// Never throws. Pages whose text cannot be read are left out and the rest
// searched; `reading`, if given, receives which pages were unread, whether
// nothing could be read at all and, when a limit cut pages off, the limit. Unread text counts as having none.
// With a session, the texts that its covered-text reading kept are searched.
PiiFinding detect_pii_in_pdf_text(const std::filesystem::path& path, const PiiDetectionConfig& config,
                                  platform::PdfReading* reading = nullptr, platform::PdfSession* session = nullptr);

// One place on a page where a pattern matches: the box around the match's
// characters on one line (a match that runs over a line break gets one per
// line), in points from the displayed page's top-left corner.
struct PiiMark {
  std::string category;
  platform::PdfBox box;
};

// The places on the page where the patterns match, by the same rules as the
// search of the text (credit-card numbers only when they pass the Luhn
// check). Throws Error (PII_PATTERN_INVALID).
std::vector<PiiMark> find_pii_marks(const platform::PdfPageText& page, const PiiPatterns& patterns);

// The places in recognised text where the patterns match, by the same
// rules as the search of that text (its normalisation, the Luhn check): one
// box per match and line, in pixels of the recognised picture, page 0.
// A match over characters that the engine placed nowhere gets no box.
// Throws Error (PII_PATTERN_INVALID).
std::vector<PiiPlace> find_recognized_pii_places(const platform::RecognizedText& recognized,
                                                 const PiiPatterns& patterns);

// The categories found in recognised text (as the search of any text finds
// them, after the normalisation recognised text needs) with their places,
// from one search.
struct RecognizedPii {
  std::set<std::string> categories;
  std::vector<PiiPlace> places;
};
RecognizedPii find_recognized_pii(const platform::RecognizedText& recognized, const PiiPatterns& patterns);

// The findings one after another; the categories joined.
PiiFinding merge_pii_findings(const std::vector<PiiFinding>& findings);

}  // namespace kelvra
