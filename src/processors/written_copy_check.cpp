#include "processors/written_copy_check.hpp"

#include <algorithm>
#include <new>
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

// Raised inside the checks with the problem in the user's words.
struct _Problem {
  std::string text;
};

std::uintmax_t _size(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) throw fs::filesystem_error("書き出したファイルを確認できません", file, ec);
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
  } catch (const platform::PdfContentError&) {
    return {std::nullopt, false};
  } catch (const platform::PdfLimitError&) {
    return {std::nullopt, true};
  }
}

bool _unread(const platform::PdfReading& reading, int page) {
  return std::binary_search(reading.unread_pages.begin(), reading.unread_pages.end(), page);
}

std::string _page_problem(std::size_t index, const std::string& what) {
  return std::to_string(index + 1) + "ページ目の" + what + "が元のファイルと異なります";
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
  platform::PdfReadFacts written;
  try {
    written = platform::read_pdf_written_facts(copy.file, budget);
  } catch (const platform::PdfWriteError& e) {
    throw _Problem{e.what()};
  }
  if (written.page_streams.size() != source_pages.size()) {
    throw _Problem{"ページ数が元のファイルと異なります（元 " + std::to_string(source_pages.size()) + " ページ、書き出し後 " +
                   std::to_string(written.page_streams.size()) + " ページ）"};
  }
  for (const std::string& warning : written.warnings) {
    if (!source_warnings.contains(warning)) throw _Problem{"元のファイルにない破損があります（" + warning + "）"};
  }
  for (std::size_t i = 0; i < source_pages.size(); ++i) {
    const bool stamped = i < copy.page_labels.size() && !copy.page_labels[i].empty();
    if (!_same_streams(source_pages[i], written.page_streams[i], stamped)) throw _Problem{_page_problem(i, "描画内容")};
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
    const bool aligned = texts && texts->texts.size() == qpdf_pages && texts->reading.limit_reason.empty();
    for (std::size_t i = 0; i < qpdf_pages; ++i) {
      const bool read = aligned && !_unread(texts->reading, static_cast<int>(i + 1));
      expected.push_back(read ? std::optional<_ExpectedText>({_squeezed(texts->texts[i]), !sources[s].warnings.empty()})
                              : std::nullopt);
      any_read = any_read || read;
    }
  }
  if (!any_read) return;
  const _EngineTexts read_back = _engine_texts(copy.file);
  if (!read_back.opened) throw _Problem{"本文を読み取れません"};
  if (!read_back.texts) return;
  const platform::PdfPageTexts& written = *read_back.texts;
  if (written.texts.size() != expected.size()) {
    throw _Problem{"本文のページ数が元のファイルと異なります（元 " + std::to_string(expected.size()) + " ページ、書き出し後 " +
                   std::to_string(written.texts.size()) + " ページ）"};
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!expected[i]) continue;
    if (_unread(written.reading, static_cast<int>(i + 1))) {
      // A limit (the time budget) may stop a reading of the copy where the
      // reading of the source went on; only a page the engine could not read
      // is a fault of the copy.
      if (!written.reading.limit_reason.empty()) continue;
      throw _Problem{std::to_string(i + 1) + "ページ目の本文を読み取れません"};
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
    throw _Problem{_page_problem(i, "本文")};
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
  throw _Problem{source == platform::MediaOpening::AUDIO_FRAMES && written == platform::MediaOpening::CONTAINER
                     ? "音声のデータが見つかりません"
                     : "読み取れません"};
}

}  // namespace

void check_written_copy(const WrittenCopy& copy) {
  const std::uintmax_t size = _size(copy.file);
  if (!copy.processed) {
    // The source's own bytes, readable or not: their length is checked.
    const std::uintmax_t source_size = _size(copy.sources.front());
    if (size != source_size) {
      throw WrittenFileError("書き出したファイルの大きさが元のファイルと異なります（元 " + std::to_string(source_size) +
                             " バイト、書き出し後 " + std::to_string(size) + " バイト）：" + platform::path_to_utf8(copy.file));
    }
    return;
  }
  if (size == 0) {
    throw WrittenFileError("書き出した結果が空のファイルになりました（元のファイルが壊れている可能性があります）：" +
                           platform::path_to_utf8(copy.file));
  }
  std::string problem;
  try {
    switch (support_of(format_named(copy.format)).family) {
      case FormatFamily::PDF: _check_pdf(copy); break;
      case FormatFamily::IMAGE:
        if (platform::decode_image(copy.file).image.width <= 0) problem = "画像が空です";
        break;
      case FormatFamily::AUDIO_VIDEO: _check_media(copy); break;
      case FormatFamily::OTHER: break;
    }
  } catch (const _Problem& p) {
    problem = p.text;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const fs::filesystem_error&) {
    throw;
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (!problem.empty()) {
    throw WrittenFileError("書き出したファイルを" + copy.format + "として開き直せません（" + problem + "）：" +
                           platform::path_to_utf8(copy.file));
  }
}

}  // namespace kelvra
