#pragma once
// The document properties of an Office Open XML package (.docx, .xlsx,
// .pptx): the core properties and the company of the extended properties.
// Reading is bounded so that a hostile package costs little memory and time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "errors/error.hpp"

namespace kelvra::platform {

enum class OfficeFamily { WORDPROCESSING, SPREADSHEET, PRESENTATION };

// An XML part larger than this, unpacked, is refused. Real core.xml and
// app.xml parts hold a few kilobytes, [Content_Types].xml and the package
// relationships a few dozen; 2 MiB leaves ample room and keeps the parsed
// tree (pugixml needs about 20 bytes per byte of pathological markup) near
// 40 MiB at worst. The cap applies to the bytes actually inflated, whatever
// size the archive claims, so a deflate bomb stops there too.
inline constexpr std::uint64_t MAX_XML_PART_BYTES = 2u * 1024 * 1024;
// An archive with more entries than this is refused. libzip already rejects
// a directory that claims more entries than it holds, so opening costs memory
// in step with the file's real directory; the cap keeps the lookups that
// follow short. Office packages have a few hundred parts, a workbook with
// many sheets and images a few thousand.
inline constexpr std::uint64_t MAX_PACKAGE_ENTRIES = 100000;

// Each value is the property's text when the element is present (possibly
// empty); nothing when it is missing.
struct OfficeProperties {
  std::optional<std::string> creator;           // dc:creator
  std::optional<std::string> last_modified_by;  // cp:lastModifiedBy
  std::optional<std::string> title;             // dc:title
  std::optional<std::string> description;       // dc:description
  std::optional<std::string> company;           // extended properties' Company
  friend bool operator==(const OfficeProperties&, const OfficeProperties&) = default;
};

// Throws Error (OFFICE_UNREADABLE) when the file is not a readable package whose
// main document belongs to `family`, or a part exceeds the bounds above.
OfficeProperties read_office_properties(const std::filesystem::path& path, OfficeFamily family);

}  // namespace kelvra::platform
