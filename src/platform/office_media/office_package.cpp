/*
 * Reads the author, title, description and company properties of an Office file straight from its
 * ZIP package. The package relationships lead to the main part, whose content type must fit the
 * family the caller expects, and to the two property parts. Each XML part is read under a size cap
 * and parsed in its own buffer. Helpers give up by throwing _Refused, which the entry point turns
 * into an Error with the path; only the company lookup swallows it.
 */
#include "platform/office_media/office_package.hpp"

#include <zip.h>

#include <array>
#include <memory>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "platform/os/filesystem.hpp"
#include "text/file_name.hpp"

namespace kelvra::platform {
namespace {

constexpr std::string_view _NS_DC = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view _NS_CP =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
// One for the transitional and one for the strict schema; elements are compared with the whole
// name, unlike the relationship types below, which are compared by their ending.
constexpr std::array<std::string_view, 2> _NS_EXTENDED = {
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
    "http://purl.oclc.org/ooxml/officeDocument/extendedProperties"};

// Relationship types end alike in the transitional and the strict schemas.
constexpr std::string_view _REL_CORE = "/metadata/core-properties";
constexpr std::array<std::string_view, 2> _REL_EXTENDED = {"/extended-properties",
                                                           "/extendedProperties"};
constexpr std::string_view _REL_MAIN = "/officeDocument";

struct _ZipCloser {
  // Discarding closes the archive without writing anything back, which suits a package that is
  // only read.
  void operator()(zip_t* z) const { zip_discard(z); }
};
using _ZipPtr = std::unique_ptr<zip_t, _ZipCloser>;

struct _ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Why a package was refused, for the log; the error says which file.
struct _Refused {
  std::string why;
};

// _Refused does not derive from std::exception, so _read_company can swallow a refusal while
// std::bad_alloc still passes through it.
[[noreturn]] void _fail(const std::string& why) { throw _Refused{why}; }

// A parsed part together with the buffer that pugixml parsed in place.
struct _XmlPart {
  // The parsed document points into these bytes, so they must not be resized or freed while it is
  // in use. Declared first, they are destroyed after it.
  std::vector<char> bytes;
  pugi::xml_document doc;
};

// Targets may be written from the package root, but ZIP entry names have no leading slash:
// /word/document.xml becomes word/document.xml.
std::string _part_name(std::string_view target) {
  while (target.starts_with('/')) target.remove_prefix(1);
  return std::string(target);
}

// Nothing when the package has no such part.
std::unique_ptr<_XmlPart> _read_xml_part(zip_t* zip, const std::string& name) {
  const zip_int64_t index = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return nullptr;
  zip_stat_t st;
  if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    _fail(name + ": no entry information");
  // The stated size only allows an early refusal. It may be absent or wrong, so the loop below
  // also counts the bytes that really come out.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > MAX_XML_PART_BYTES)
    _fail(name + ": too large");
  std::unique_ptr<zip_file_t, _ZipFileCloser> file(
      zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
  if (!file) _fail(name + ": cannot be opened");
  auto part = std::make_unique<_XmlPart>();
  // One byte past the cap tells an oversized part from one that fits exactly.
  part->bytes.resize(MAX_XML_PART_BYTES + 1);
  std::uint64_t used = 0;
  // One read may return less than was asked for, so reading goes on until the entry ends or the
  // buffer is full. A full buffer is one byte over the cap and is refused.
  while (used < part->bytes.size()) {
    const zip_int64_t n = zip_fread(file.get(), part->bytes.data() + used, part->bytes.size() - used);
    if (n < 0) _fail(name + ": damaged");
    if (n == 0) break;
    used += static_cast<std::uint64_t>(n);
  }
  if (used > MAX_XML_PART_BYTES) _fail(name + ": too large");
  // The buffer needs its final size before parsing, because the document keeps pointers into it.
  part->bytes.resize(used);
  if (!part->doc.load_buffer_inplace(part->bytes.data(), part->bytes.size()))
    _fail(name + ": not well-formed XML");
  return part;
}

// For dc:creator this gives dc, and _local gives creator. Without a colon the prefix is empty and
// the local name is the whole name. Both are views into the caller's string.
std::string_view _prefix(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

std::string_view _local(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The namespace bound to the element's prefix, looked up through its
// ancestors without recursion.
std::string_view _namespace_of(pugi::xml_node element) {
  const std::string_view prefix = _prefix(element.name());
  const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  // The search starts at the element itself, so the nearest declaration wins. An unbound prefix
  // gives an empty view, which matches none of the namespaces above.
  for (pugi::xml_node n = element; n; n = n.parent())
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  return {};
}

// Takes only the element's own text and CDATA, joined in order; text inside child elements is left
// out.
std::string _text_of(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node c : element.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  return text;
}

struct _Relationships {
  // An empty name means that the package states no such relationship.
  std::string main, core, extended;
};

_Relationships _package_relationships(zip_t* zip) {
  _Relationships rels;
  const auto part = _read_xml_part(zip, "_rels/.rels");
  if (!part) return rels;
  for (pugi::xml_node r : part->doc.document_element().children()) {
    if (_local(r.name()) != "Relationship") continue;
    // An external target lies outside the package, so it cannot name a part of it.
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    const std::string_view type = r.attribute("Type").value();
    const std::string target = _part_name(r.attribute("Target").value());
    // The type must end this way, not merely contain it: the extended properties type also has
    // /officeDocument in its middle. The first relationship of a kind wins, and later ones are
    // ignored.
    if (type.ends_with(_REL_MAIN) && rels.main.empty()) rels.main = target;
    if (type.ends_with(_REL_CORE) && rels.core.empty()) rels.core = target;
    for (std::string_view ext : _REL_EXTENDED)
      if (type.ends_with(ext) && rels.extended.empty()) rels.extended = target;
  }
  return rels;
}

std::string _content_type(zip_t* zip, const std::string& part_name) {
  const auto part = _read_xml_part(zip, "[Content_Types].xml");
  if (!part) _fail("no [Content_Types].xml");
  // Part names are compared without regard to case and are written with a leading slash in this
  // list. For word/document.xml, wanted is /word/document.xml and the extension is xml.
  const std::string wanted = text::ascii_lower("/" + part_name);
  const auto dot = wanted.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : wanted.substr(dot + 1);
  std::string by_default;
  for (pugi::xml_node t : part->doc.document_element().children()) {
    const std::string_view kind = _local(t.name());
    // An entry for the very part beats one for its extension and ends the search. A default is
    // only remembered, since an override may still follow it.
    if (kind == "Override" && text::ascii_lower(t.attribute("PartName").value()) == wanted)
      return t.attribute("ContentType").value();
    if (kind == "Default" && text::ascii_lower(t.attribute("Extension").value()) == extension)
      by_default = t.attribute("ContentType").value();
  }
  // Empty when the list covers neither the part nor its extension; that fits no family, so the
  // package is refused.
  return by_default;
}

// The second name in each case covers the macro-enabled types, such as
// application/vnd.ms-word.document.macroEnabled.main+xml, which lack the first.
bool _belongs_to(std::string_view content_type, OfficeFamily family) {
  switch (family) {
    case OfficeFamily::WORDPROCESSING:
      return content_type.find("wordprocessingml") != std::string_view::npos ||
             content_type.find("ms-word") != std::string_view::npos;
    case OfficeFamily::SPREADSHEET:
      return content_type.find("spreadsheetml") != std::string_view::npos ||
             content_type.find("ms-excel") != std::string_view::npos;
    case OfficeFamily::PRESENTATION:
      return content_type.find("presentationml") != std::string_view::npos ||
             content_type.find("ms-powerpoint") != std::string_view::npos;
  }
  return false;
}

void _read_core(zip_t* zip, const std::string& name, OfficeProperties& out) {
  // A missing part leaves the properties unset, but a damaged or oversized one is not caught here
  // and refuses the whole package.
  const auto part = _read_xml_part(zip, name);
  if (!part) return;
  for (pugi::xml_node e : part->doc.document_element().children()) {
    if (e.type() != pugi::node_element) continue;
    // The namespace decides, not the prefix, because a writer may bind any prefix to it.
    const std::string_view ns = _namespace_of(e);
    const std::string_view local = _local(e.name());
    std::optional<std::string>* slot = nullptr;
    if (ns == _NS_DC && local == "creator") slot = &out.creator;
    if (ns == _NS_CP && local == "lastModifiedBy") slot = &out.last_modified_by;
    if (ns == _NS_DC && local == "title") slot = &out.title;
    if (ns == _NS_DC && local == "description") slot = &out.description;
    // The first element of a kind wins. An empty one still sets the property, to an empty string,
    // which differs from a property that is not there.
    if (slot && !*slot) *slot = _text_of(e);
  }
}

// The company only adds to what the core properties tell, so a damaged or
// oversized app.xml leaves it unknown rather than hiding the rest.
void _read_company(zip_t* zip, const std::string& name, OfficeProperties& out) {
  try {
    const auto part = _read_xml_part(zip, name);
    if (!part) return;
    for (pugi::xml_node e : part->doc.document_element().children()) {
      if (e.type() != pugi::node_element || _local(e.name()) != "Company") continue;
      const std::string_view ns = _namespace_of(e);
      if (ns == _NS_EXTENDED[0] || ns == _NS_EXTENDED[1]) {
        out.company = _text_of(e);
        return;
      }
    }
  } catch (const _Refused&) {
  }
}

}  // namespace

OfficeProperties read_office_properties(const std::filesystem::path& path, OfficeFamily family) {
  const std::string name = path_to_utf8(path);
  try {
    int error = 0;
    _ZipPtr zip(zip_open(name.c_str(), ZIP_RDONLY, &error));
    if (!zip) _fail("not a ZIP archive");
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    if (entries < 0 || static_cast<std::uint64_t>(entries) > MAX_PACKAGE_ENTRIES)
      _fail("too many entries");
    const _Relationships rels = _package_relationships(zip.get());
    // A relationship can name a part that the archive does not hold, so both are checked before
    // the content type is looked up.
    if (rels.main.empty() || zip_name_locate(zip.get(), rels.main.c_str(), ZIP_FL_NOCASE) < 0)
      _fail("no main part");
    if (!_belongs_to(_content_type(zip.get(), rels.main), family))
      _fail("the content type does not match the extension");
    OfficeProperties out;
    // Without a relationship the customary part name is tried; if that is missing too, the
    // properties stay unset.
    _read_core(zip.get(), rels.core.empty() ? "docProps/core.xml" : rels.core, out);
    _read_company(zip.get(), rels.extended.empty() ? "docProps/app.xml" : rels.extended, out);
    return out;
  } catch (const _Refused& refused) {
    throw Error(ErrorCode::OFFICE_UNREADABLE, {.path = path, .detail = refused.why});
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, which would otherwise catch
    // std::bad_alloc and report the file as unreadable.
    throw;
  } catch (const std::exception& e) {
    throw Error(ErrorCode::OFFICE_UNREADABLE, {.path = path, .detail = e.what()});
  }
}

}  // namespace kelvra::platform
