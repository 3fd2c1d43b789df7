#pragma once
// Personal data that a PDF carries beyond its information dictionary: page
// piece dictionaries (/PieceInfo, where image editors keep their private
// data) and the JPEG segments of embedded photographs. Shared by the
// metadata reader and the metadata removal. Internal to platform/qpdf
// (brings in qpdf).

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::platform {

// The pages, listed within the page limits (throws Error, PDF_OVER_LIMIT, beyond them).
std::vector<QPDFObjectHandle> bounded_pages(QPDF& pdf);

// The filters of a stream's dictionary as a list of names ("/DCTDecode", ...);
// an entry that is no name is an empty string.
std::vector<std::string> stream_filter_names(QPDFObjectHandle dict);

// Calls `visit` once for every image XObject that a page's content can show,
// in form XObjects too, each image once however often it is used.
void for_each_page_image(QPDF& pdf, const std::function<void(QPDFObjectHandle& image)>& visit);

struct JpegStream {
  std::string bytes;     // the JPEG, with any filters before DCTDecode undone
  bool cut_off = false;  // longer than asked for: `bytes` holds its beginning only
};

// The JPEG of an image whose last filter is DCTDecode, at most its first
// `max_bytes`; nothing for any other image or a stream whose data cannot be
// read or whose filters cannot be undone.
std::optional<JpegStream> read_jpeg_stream(QPDFObjectHandle& image, std::size_t max_bytes);

// Replaces the stream's data by `jpeg`, leaving DCTDecode as its only filter.
void replace_jpeg_stream(QPDFObjectHandle& image, const std::string& jpeg);

}  // namespace kelvra::platform
