#include "processors/written_copy_check.hpp"

#include <algorithm>
#include <new>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "models.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/office_media/media_tag_remover.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "text/utf8.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// Content bytes that the copy may decode beyond its sources: the stamp's two
// small streams on each page.
constexpr std::size_t _STAMP_STREAM_ALLOWANCE_BYTES = 64u << 10;

// Raised inside the checks: why the copy does not open as its sources do.
[[noreturn]] void _problem(ErrorCode code, std::vector<std::int64_t> figures = {}, std::string detail = {}) {
  throw Error(code, {.detail = std::move(detail), .figures = std::move(figures)});
}

std::int64_t _count(std::size_t n) { return static_cast<std::int64_t>(n); }

std::uintmax_t _size(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) throw fs::filesystem_error("check the written file", file, ec);
  return size;
}

// The text without its white space: the engine's spacing heuristics may put
// a space where a substituted glyph is narrower than its advance.
std::u32string _squeezed(const std::string& text) {
  std::u32string out;
  for (const char32_t c : text::decode_utf8(text)) {
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == 0xA0 || c == 0x3000) continue;
    out += c;
  }
  return out;
}

// The text engine's pages of a file, and whether it could open the file at
// all: no texts and true when a limit refused it (nothing of it is compared
// then), no texts and false when it could not open it.
struct _EngineTexts {
  std::optional<platform::PdfPageTexts> texts;
  bool opened = true;
};

_EngineTexts _engine_texts(const fs::path& path) {
  try {
    return {platform::read_pdf_page_texts(path), true};
  } catch (const Error& e) {
    return {std::nullopt, e.code() == ErrorCode::PDF_OVER_LIMIT};
  }
}

bool _unread(const platform::PdfReading& reading, int page) {
  return std::binary_search(reading.unread_pages.begin(), reading.unread_pages.end(), page);
}

// The streams of a copy's page against its source page's: the same, or on a
// stamped page the same between the stamp's opening and closing streams. An
// empty source digest was beyond the budget and matches anything.
bool _same_streams(const std::vector<std::string>& source, const std::vector<std::string>& copy, bool stamped) {
  const std::size_t around = stamped ? 1 : 0;
  if (copy.size() != source.size() + 2 * around) return false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (!source[i].empty() && source[i] != copy[i + around]) return false;
  }
  return true;
}

void _check_pdf_structure(const WrittenCopy& copy, const std::vector<platform::PdfReadFacts>& sources) {
  std::vector<std::vector<std::string>> source_pages;
  std::set<std::string> source_warnings;
  std::size_t budget = 0;
  for (const platform::PdfReadFacts& facts : sources) {
    source_pages.insert(source_pages.end(), facts.page_streams.begin(), facts.page_streams.end());
    source_warnings.insert(facts.warnings.begin(), facts.warnings.end());
    budget += facts.decoded_bytes;
  }
  budget += _STAMP_STREAM_ALLOWANCE_BYTES * (source_pages.size() + 1);
  const platform::PdfReadFacts written = platform::read_pdf_written_facts(copy.file, budget);
  if (written.page_streams.size() != source_pages.size()) {
    _problem(ErrorCode::WRITTEN_PAGE_COUNT_DIFFERS, {_count(source_pages.size()), _count(written.page_streams.size())});
  }
  for (const std::string& warning : written.warnings) {
    if (!source_warnings.contains(warning)) _problem(ErrorCode::WRITTEN_NEW_DAMAGE, {}, warning);
  }
  for (std::size_t i = 0; i < source_pages.size(); ++i) {
    const bool stamped = i < copy.page_labels.size() && !copy.page_labels[i].empty();
    if (!_same_streams(source_pages[i], written.page_streams[i], stamped)) {
      _problem(ErrorCode::WRITTEN_DRAWING_DIFFERS, {_count(i + 1)});
    }
  }
}

// Characters of a text that say something: not the replacement character
// that the engine gives for a code it cannot map.
std::size_t _readable_count(const std::u32string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char32_t c) { return c != 0xFFFD; }));
}

struct _ExpectedText {
  std::u32string text;  // squeezed
  bool source_damaged = false;
};

void _check_pdf_text(const WrittenCopy& copy, const std::vector<platform::PdfReadFacts>& sources) {
  // The sources' pages as the engine reads them, in the copy's page order;
  // nothing for a page the engine did not read, or for the pages of a
  // source that it reads otherwise than qpdf (another page count).
  std::vector<std::optional<_ExpectedText>> expected;
  bool any_read = false;
  for (std::size_t s = 0; s < copy.sources.size(); ++s) {
    const std::optional<platform::PdfPageTexts> texts = _engine_texts(copy.sources[s]).texts;
    const std::size_t qpdf_pages = sources[s].page_streams.size();
    const bool aligned = texts && texts->texts.size() == qpdf_pages && !texts->reading.limit;
    for (std::size_t i = 0; i < qpdf_pages; ++i) {
      const bool read = aligned && !_unread(texts->reading, static_cast<int>(i + 1));
      expected.push_back(read ? std::optional<_ExpectedText>({_squeezed(texts->texts[i]), !sources[s].warnings.empty()})
                              : std::nullopt);
      any_read = any_read || read;
    }
  }
  if (!any_read) return;
  const _EngineTexts read_back = _engine_texts(copy.file);
  if (!read_back.opened) _problem(ErrorCode::WRITTEN_TEXT_UNREADABLE);
  if (!read_back.texts) return;
  const platform::PdfPageTexts& written = *read_back.texts;
  if (written.texts.size() != expected.size()) {
    _problem(ErrorCode::WRITTEN_TEXT_PAGE_COUNT_DIFFERS, {_count(expected.size()), _count(written.texts.size())});
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!expected[i]) continue;
    if (_unread(written.reading, static_cast<int>(i + 1))) {
      // A limit (the time budget) may stop a reading of the copy where the
      // reading of the source went on; only a page the engine could not read
      // is a fault of the copy.
      if (written.reading.limit) continue;
      _problem(ErrorCode::WRITTEN_TEXT_PAGE_UNREADABLE, {_count(i + 1)});
    }
    // The stamp's label comes after everything the page drew; a reading that
    // leaves the stamp out (its marked content) has the source's text alone.
    std::u32string copy_text = _squeezed(written.texts[i]);
    const std::u32string label = i < copy.page_labels.size() ? _squeezed(copy.page_labels[i]) : std::u32string();
    if (!label.empty() && copy_text.size() >= label.size() &&
        copy_text.compare(copy_text.size() - label.size(), label.size(), label) == 0) {
      copy_text.resize(copy_text.size() - label.size());
    }
    if (copy_text == expected[i]->text) continue;
    // A damaged source is read by the engine after its own repair, and qpdf
    // wrote the copy after another: the copy's text may differ from the
    // source's, but not show less of it.
    if (expected[i]->source_damaged && _readable_count(copy_text) >= _readable_count(expected[i]->text)) continue;
    _problem(ErrorCode::WRITTEN_TEXT_DIFFERS, {_count(i + 1)});
  }
}

void _check_pdf(const WrittenCopy& copy) {
  std::vector<platform::PdfReadFacts> sources;
  for (const fs::path& source : copy.sources) sources.push_back(platform::read_pdf_source_facts(source));
  _check_pdf_structure(copy, sources);
  _check_pdf_text(copy, sources);
}

void _check_media(const WrittenCopy& copy) {
  const platform::MediaKind kind =
      format_named(copy.format) == Format::MP3 ? platform::MediaKind::MP3 : platform::MediaKind::MP4;
  const platform::MediaOpening source = platform::media_file_opening(copy.sources.front(), kind);
  const platform::MediaOpening written = platform::media_file_opening(copy.file, kind);
  if (written >= source) return;
  _problem(source == platform::MediaOpening::AUDIO_FRAMES && written == platform::MediaOpening::CONTAINER
               ? ErrorCode::WRITTEN_NO_AUDIO
               : ErrorCode::WRITTEN_MEDIA_UNREADABLE);
}

}  // namespace

void check_written_copy(const WrittenCopy& copy) {
  const std::uintmax_t size = _size(copy.file);
  if (!copy.processed) {
    // The source's own bytes, readable or not: their length is checked.
    const std::uintmax_t source_size = _size(copy.sources.front());
    if (size != source_size) {
      throw Error(ErrorCode::WRITTEN_SIZE_DIFFERS,
                  {.path = copy.file, .figures = {_count(source_size), _count(size)}});
    }
    return;
  }
  if (size == 0) {
    throw Error(ErrorCode::WRITTEN_EMPTY, {.path = copy.file});
  }
  std::shared_ptr<const Error> problem;
  try {
    switch (support_of(format_named(copy.format)).family) {
      case FormatFamily::PDF: _check_pdf(copy); break;
      case FormatFamily::IMAGE:
        if (platform::decode_image(copy.file).image.width <= 0) _problem(ErrorCode::WRITTEN_IMAGE_EMPTY);
        break;
      case FormatFamily::AUDIO_VIDEO: _check_media(copy); break;
      case FormatFamily::OTHER: break;
    }
  } catch (const Error& e) {
    problem = std::make_shared<Error>(e);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const fs::filesystem_error&) {
    throw;
  } catch (const std::exception& e) {
    problem = std::make_shared<Error>(to_error(e));
  }
  if (problem) {
    throw Error(ErrorCode::WRITTEN_NOT_REOPENED, {.path = copy.file, .detail = copy.format, .cause = problem});
  }
}

}  // namespace kelvra
