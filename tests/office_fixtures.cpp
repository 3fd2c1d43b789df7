/*
 * Builds small Office packages in memory and can make their zip headers lie about an entry's size.
 * office_parts produces the named parts, with core_xml and app_xml_with_company supplying the
 * metadata XML, and make_zip packs them into archive bytes. with_claimed_size then works on those
 * finished bytes, because libzip would write the true size. The main part is a bare <root/>
 * element, so the packages carry a type and metadata but no real document.
 */
#include "office_fixtures.hpp"

#include <zip.h>

#include <stdexcept>

namespace kelvra::testing {

std::string make_zip(const ZipParts& parts) {
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written into a growing memory buffer instead of a file.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("libzip could not start an archive");
  // zip_close drops the archive's reference to the source. This extra one keeps the buffer alive
  // so that it can be read afterwards, and zip_source_free at the end releases it.
  zip_source_keep(buffer);
  for (const auto& [name, content] : parts) {
    // libzip does not copy the content here and reads it only in zip_close, so `parts` must stay
    // unchanged until then. The final 0 leaves the memory with its owner.
    zip_source_t* s = zip_source_buffer(zip, content.data(), content.size(), 0);
    // Without an overwrite flag a name that occurs twice is refused, and this throws.
    if (zip_file_add(zip, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_file_add");
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close");
  zip_source_open(buffer);
  // The position at the end gives the size; the source must then be rewound, or the read would
  // start behind the last byte.
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

namespace {

struct _Kind {
  const char* main_part;
  const char* content_type;
};

_Kind _kind(OfficeKind kind) {
  switch (kind) {
    case OfficeKind::DOCX:
      return {"word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"};
    case OfficeKind::XLSX:
      return {"xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"};
    case OfficeKind::PPTX:
      return {"ppt/presentation.xml",
              "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"};
  }
  return {};
}

}  // namespace

// The main part is named twice and both must agree: with a leading slash in the content types,
// without one as the relationship target. Each metadata part is added together with its
// relationship under the same condition, so no relationship points to a part that is not in the
// package.
ZipParts office_parts(OfficeKind kind, const std::string& core, const std::string& app) {
  const _Kind k = _kind(kind);
  const std::string rel = "http://schemas.openxmlformats.org/";
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/)" + std::string(k.main_part) + R"(" ContentType=")" + k.content_type + R"("/>)"
      R"(</Types>)";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type=")" + rel + R"(officeDocument/2006/relationships/officeDocument" Target=")" +
      k.main_part + R"("/>)";
  if (!core.empty())
    rels += R"(<Relationship Id="rId2" Type=")" + rel +
            R"(package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)";
  if (!app.empty())
    rels += R"(<Relationship Id="rId3" Type=")" + rel +
            R"(officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)";
  rels += "</Relationships>";
  ZipParts parts = {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {k.main_part, "<root/>"}};
  if (!core.empty()) parts.emplace_back("docProps/core.xml", core);
  if (!app.empty()) parts.emplace_back("docProps/app.xml", app);
  return parts;
}

// The children go in unescaped and may use the prefixes cp, dc, dcterms and xsi, which are
// declared here. Text with & or < must already be escaped by the caller.
std::string core_xml(const std::string& children) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
         R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
         R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)" +
         children + "</cp:coreProperties>";
}

std::string app_xml_with_company(const std::string& company) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
         R"(<Application>Microsoft Office Word</Application><Company>)" +
         company + "</Company></Properties>";
}

namespace {

// Little-endian, read from the highest byte down. The cast to unsigned char keeps bytes from 0x80
// up from being sign-extended over the rest; `at` + 3 must lie within the string.
std::uint32_t _u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint16_t _u16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

void _put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Walks the central directory headers by their signature. In each, the name length is at offset
// 28, the name at 46, the uncompressed size at 24 and the position of the local header at 42; the
// local header has its size field at 22. Both copies are changed so that they still agree with
// each other, while the data, its compressed size and its checksum stay as they were.
std::string with_claimed_size(std::string zip, const std::string& entry, std::uint32_t size) {
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    const std::uint16_t name_length = _u16(zip, at + 28);
    // Comparing over the header's own name length makes this a match of the full name, so "a.xml"
    // does not hit "a.xml.rels".
    if (zip.compare(at + 46, name_length, entry) != 0) continue;
    _put32(zip, at + 24, size);
    const std::uint32_t local = _u32(zip, at + 42);
    _put32(zip, local + 22, size);
    return zip;
  }
  throw std::runtime_error("no such entry: " + entry);
}

}  // namespace kelvra::testing
