/*
 * Packs XML parts into ZIP files, reads their document properties back and checks what counts as a
 * property, which damage is tolerated and which is refused. Tests go through read_parts() or,
 * where the archive bytes matter, read_bytes(); both write a temporary file because the reader
 * takes a path. A damaged app part costs just its own value, whereas a broken core part, archive
 * or package structure raises Error with OFFICE_UNREADABLE.
 */
#include "platform/office_media/office_package.hpp"

#include <gtest/gtest.h>

#include "office_fixtures.hpp"
#include "test_support.hpp"

namespace kelvra::platform {
namespace {

using testing::OfficeKind;

// The file is called a.docx for any family, so a reader that went by the extension would fail the
// workbook test at the end. `family` is what the caller expects the package to be.
OfficeProperties read_parts(const testing::ZipParts& parts, OfficeFamily family = OfficeFamily::WORDPROCESSING) {
  testing::TempDir dir;
  testing::write_file(dir / "a.docx", testing::make_zip(parts));
  return read_office_properties(dir / "a.docx", family);
}

OfficeProperties read_bytes(const std::string& bytes) {
  testing::TempDir dir;
  testing::write_file(dir / "a.docx", bytes);
  return read_office_properties(dir / "a.docx", OfficeFamily::WORDPROCESSING);
}

const std::string CORE_WITH_CREATOR = testing::core_xml("<dc:creator>a</dc:creator>");

// The prefixes p and e are bound to the expected namespaces, so their elements are read. The title
// has the customary dc prefix bound to another namespace and must stay unset.
TEST(ReadOfficeProperties, NamespacesCountNotPrefixes) {
  const std::string other_prefix =
      R"(<p:coreProperties xmlns:p="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
      R"( xmlns:e="http://purl.org/dc/elements/1.1/"><e:creator>a</e:creator><p:lastModifiedBy>b</p:lastModifiedBy>)"
      R"(<dc:title xmlns:dc="urn:not-dublin-core">c</dc:title></p:coreProperties>)";
  const OfficeProperties p = read_parts(testing::office_parts(OfficeKind::DOCX, other_prefix));
  EXPECT_EQ(p, (OfficeProperties{.creator = "a", .last_modified_by = "b"}));
}

// `<dc:creator/>` is reported as an empty string, and CDATA counts as ordinary text, so the title
// is "t".
TEST(ReadOfficeProperties, EmptyElementIsPresentButEmpty) {
  const OfficeProperties p =
      read_parts(testing::office_parts(OfficeKind::DOCX, testing::core_xml("<dc:creator/><dc:title><![CDATA[t]]></dc:title>")));
  EXPECT_EQ(p, (OfficeProperties{.creator = "", .title = "t"}));
}

// The app XML breaks off inside its last closing tag. The company "x" was complete before the
// break but is still not reported, and the core properties are unaffected.
TEST(ReadOfficeProperties, DamagedAppXmlLeavesCompanyUnknownOnly) {
  const OfficeProperties p =
      read_parts(testing::office_parts(OfficeKind::DOCX, CORE_WITH_CREATOR, "<Properties><Company>x</Prop"));
  EXPECT_EQ(p, (OfficeProperties{.creator = "a"}));
}

TEST(ReadOfficeProperties, DeeplyNestedXmlIsReadWithoutRecursion) {
  // The nesting takes 200000 * (3 + 4) = 1.4 million bytes, which has to stay under
  // MAX_XML_PART_BYTES or the part would be refused for its size. A reader that called itself for
  // each level would risk running out of stack.
  const int depth = 200000;
  std::string nested;
  for (int i = 0; i < depth; ++i) nested += "<x>";
  for (int i = 0; i < depth; ++i) nested += "</x>";
  const OfficeProperties p =
      read_parts(testing::office_parts(OfficeKind::DOCX, testing::core_xml("<dc:creator>a</dc:creator>" + nested)));
  EXPECT_EQ(p.creator, "a");
}

struct HostileCase {
  std::string test_name;
  std::string bytes;
  std::string reason;  // part of the message
};
class HostilePackage : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePackage, IsRefused) {
  // Caught by hand because the code and the detail are checked as well as the type. An exception
  // of another type passes this handler and fails the test in GoogleTest.
  try {
    read_bytes(GetParam().bytes);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::OFFICE_UNREADABLE);
    EXPECT_NE(e.detail().find(GetParam().reason), std::string::npos) << e.what();
  }
}

// Must stay below CORE_WITH_CREATOR: these constants are initialised in the order of their
// definitions, and this one uses that text.
const testing::ZipParts WITH_CREATOR = testing::office_parts(OfficeKind::DOCX, CORE_WITH_CREATOR);
// Whitespace deflates to almost nothing, so the archive stays small.
const std::string OVERSIZED_CORE =
    testing::core_xml(std::string(MAX_XML_PART_BYTES, ' ') + "<dc:creator>a</dc:creator>");

// The first case claims 0xFFFFFFF0 bytes, about 4.29 GB, for a tiny part, so the claim alone must
// lead to refusal. The third claims 1000 bytes but inflates past the cap, so the real output has
// to be limited too. NotAZip starts with a valid local header signature, which shows that the
// first four bytes are not enough to accept a file.
INSTANTIATE_TEST_SUITE_P(
    Table, HostilePackage,
    ::testing::Values(
        HostileCase{"ClaimsGigabytes", testing::with_claimed_size(testing::make_zip(WITH_CREATOR), "docProps/core.xml",
                                                                  0xFFFFFFF0u),
                    "too large"},
        HostileCase{"CoreXmlOverTheCap",
                    testing::make_zip(testing::office_parts(OfficeKind::DOCX, OVERSIZED_CORE)), "too large"},
        HostileCase{"InflatesPastWhatItClaims",
                    testing::with_claimed_size(testing::make_zip(testing::office_parts(OfficeKind::DOCX, OVERSIZED_CORE)),
                                               "docProps/core.xml", 1000),
                    "too large"},
        HostileCase{"CoreXmlNotXml",
                    testing::make_zip(testing::office_parts(OfficeKind::DOCX, "<cp:coreProperties><dc:creator>")),
                    "XML"},
        HostileCase{"NoRelationships", testing::make_zip({{"docProps/core.xml", CORE_WITH_CREATOR}}), "main part"},
        HostileCase{"NotAZip", "PK\x03\x04 nothing else", "ZIP"}, HostileCase{"Empty", "", "ZIP"}),
    [](const auto& info) { return info.param.test_name; });

TEST(ReadOfficeProperties, FamilyComesFromTheMainPartsContentType) {
  const testing::ZipParts workbook = testing::office_parts(OfficeKind::XLSX, CORE_WITH_CREATOR);
  EXPECT_EQ(read_parts(workbook, OfficeFamily::SPREADSHEET).creator, "a");
  EXPECT_THROW(read_parts(workbook, OfficeFamily::WORDPROCESSING), Error);
  EXPECT_THROW(read_parts(workbook, OfficeFamily::PRESENTATION), Error);
}

}  // namespace
}  // namespace kelvra::platform
