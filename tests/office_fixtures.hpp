#pragma once
// Office Open XML packages zipped from hand-written XML with libzip.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvra::testing {

enum class OfficeKind { DOCX, XLSX, PPTX };

using ZipParts = std::vector<std::pair<std::string, std::string>>;  // name, content

// A zip archive with the parts deflated, in the given order.
std::string make_zip(const ZipParts& parts);

// The parts of a minimal package of that kind; `core_xml` and `app_xml` are
// left out when empty.
ZipParts office_parts(OfficeKind kind, const std::string& core_xml, const std::string& app_xml = "");

// A core.xml whose cp:coreProperties element holds `children` as written.
std::string core_xml(const std::string& children);

// An app.xml holding <Company>company</Company>.
std::string app_xml_with_company(const std::string& company);

// Rewrites the uncompressed size that the local and central headers of the
// named entry claim.
std::string with_claimed_size(std::string zip, const std::string& entry, std::uint32_t size);

}  // namespace kelvra::testing
