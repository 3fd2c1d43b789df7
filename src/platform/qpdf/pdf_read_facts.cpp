// What a written copy is compared on, read back from it and from its source:
// qpdf's warnings and the digests of the pages' content streams.
#include "platform/qpdf/pdf_writer.hpp"

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // std::shared_ptr throughout, no PointerHolder
#endif
#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "platform/qpdf/internal/pdf_edit.hpp"
#include "platform/qpdf/internal/qpdf_embedded.hpp"
#include "platform/qpdf/internal/qpdf_input.hpp"

namespace kelvra::platform {

namespace {

// Digests a stream's decoded bytes (FNV-1a over 64 bits) up to a bound and
// stops the decoding there (qpdf takes the stop for a failed decoding, so
// the sink remembers that it was full).
class _DigestSink : public Pipeline {
 public:
  explicit _DigestSink(std::size_t bound) : Pipeline("digest", nullptr), bound_(bound) {}
  void write(unsigned char const* data, size_t len) override {
    const std::size_t take = std::min(len, bound_ - seen_);
    for (std::size_t i = 0; i < take; ++i) hash_ = (hash_ ^ data[i]) * 0x100000001B3ull;
    seen_ += take;
    if (take < len) {
      full_ = true;
      throw std::length_error("enough decoded");
    }
  }
  void finish() override {}
  std::size_t seen() const { return seen_; }
  bool full() const { return full_; }
  std::string digest(bool decoded) const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%016llx:%zu%s", static_cast<unsigned long long>(hash_), seen_,
                  decoded ? "" : ":undecodable");
    return buffer;
  }

 private:
  std::size_t bound_;
  std::size_t seen_ = 0;
  bool full_ = false;
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// A warning as comparable text: its detail, every digit as 0.
std::string _warning_kind(const QPDFExc& warning) {
  std::string detail = warning.getMessageDetail();
  for (char& c : detail) {
    if (c >= '0' && c <= '9') c = '0';
  }
  return std::to_string(static_cast<int>(warning.getErrorCode())) + " " + detail;
}

void _collect_warnings(QPDF& pdf, PdfReadFacts& facts) {
  for (const QPDFExc& warning : pdf.getWarnings()) facts.warnings.insert(_warning_kind(warning));
}

// Whether a name of the document holds a '#' (written #23 in the file).
// qpdf writes that character as it is, never as #23, and warns of a stray
// '#' when it reads such a name back, with the same name as the result.
bool _has_pound_in_names(std::vector<QPDFObjectHandle> objects) {
  std::vector<QPDFObjectHandle> pending;
  for (QPDFObjectHandle& object : objects) {
    pending.push_back(object.isStream() ? object.getDict() : object);
    while (!pending.empty()) {
      QPDFObjectHandle item = pending.back();
      pending.pop_back();
      if (item.isName() && item.getName().find('#') != std::string::npos) return true;
      if (item.isArray()) {
        for (int i = 0; i < item.getArrayNItems(); ++i) {
          QPDFObjectHandle element = item.getArrayItem(i);
          if (!element.isIndirect()) pending.push_back(element);
        }
      } else if (item.isDictionary()) {
        for (const std::string& key : item.getKeys()) {
          if (key.find('#') != std::string::npos) return true;
          QPDFObjectHandle value = item.getKey(key);
          if (!value.isIndirect()) pending.push_back(value);
        }
      }
    }
  }
  return false;
}

// The warning that qpdf gives when it reads a name with a stray '#'.
std::string _stray_pound_warning_kind() {
  try {
    QPDFObjectHandle::parse("/a#b");
  } catch (const QPDFExc& e) {
    return _warning_kind(e);
  }
  return {};
}

// The streams of a page's /Contents: one stream, or the streams of an array.
std::vector<QPDFObjectHandle> _content_streams(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) streams.push_back(contents);
  if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) {
      QPDFObjectHandle item = contents.getArrayItem(i);
      if (item.isStream()) streams.push_back(item);
    }
  }
  return streams;
}

// Reads every object (as writing does, so that the warnings of the source
// and of its copy come from the same reading), lists the pages within the
// limits and digests their content streams, each stream once however many
// pages show it.
PdfReadFacts _read_facts(QPDF& pdf, std::size_t decode_budget) {
  PdfReadFacts facts;
  if (_has_pound_in_names(pdf.getAllObjects())) facts.warnings.insert(_stray_pound_warning_kind());
  std::map<QPDFObjGen, std::string> digests;
  for (QPDFObjectHandle& page : bounded_pages(pdf)) {
    std::vector<std::string>& page_digests = facts.page_streams.emplace_back();
    for (QPDFObjectHandle& stream : _content_streams(page)) {
      const QPDFObjGen id = stream.getObjGen();
      if (const auto known = digests.find(id); id.isIndirect() && known != digests.end()) {
        page_digests.push_back(known->second);
        continue;
      }
      std::string digest;
      if (facts.decoded_bytes < decode_budget) {
        _DigestSink sink(std::min(COMPARED_STREAM_PREFIX_BYTES, decode_budget - facts.decoded_bytes));
        bool decoded = false;
        bool filtered = false;
        try {
          decoded = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true);
        } catch (const std::length_error&) {
          if (!sink.full()) throw;
        }
        facts.decoded_bytes += sink.seen();
        digest = sink.digest(decoded || sink.full());
      }
      if (id.isIndirect()) digests.emplace(id, digest);
      page_digests.push_back(std::move(digest));
    }
  }
  _collect_warnings(pdf, facts);
  return facts;
}

}  // namespace

PdfReadFacts read_pdf_source_facts(const std::filesystem::path& path, const std::string* password) {
  return qpdf_guard(path, PdfEditStep::OPEN, [&] {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
      process_pdf_file(pdf, path, password ? password->c_str() : nullptr);
    } catch (const QPDFExc& e) {
      if (password && e.getErrorCode() == qpdf_e_password) throw Error(ErrorCode::PDF_WRONG_PASSWORD, {.path = path});
      throw;
    }
    return _read_facts(pdf, COMPARED_DOCUMENT_BYTES);
  });
}

PdfReadFacts read_pdf_written_facts(const std::filesystem::path& path, std::size_t decode_budget) {
  return qpdf_guard(path, PdfEditStep::OPEN_WRITTEN, [&] {
    // What was just written needs no repair: without recovery, a cut-off
    // file (no trailer) or a broken cross-reference table fails here.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    process_pdf_file(pdf, path);
    return _read_facts(pdf, decode_budget);
  });
}

}  // namespace kelvra::platform
