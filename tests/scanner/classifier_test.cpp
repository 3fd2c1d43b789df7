/*
 * Feeds classify a table of rows and compares the class it returns with the one each row expects.
 * A row holds a format status, a filename finding, an optional PDF finding and five flags. Rows
 * that combine a status with several problems pin which rule wins; rows with one problem pin that
 * it is enough by itself for B. Each row's name becomes the name of its test.
 */
#include "scanner/classifier.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

using C = Classification;
using FS = FormatStatus;

// Nothing here measures a name: the flags are set by hand beside the length, so changing a length
// alone changes no flag.
const FilenameFinding CLEAN_NAME{.length = 10};
const FilenameFinding LONG_NAME{.length = 101, .exceeds_max_length = true, .exceeds_warning_length = true};
// Holds two findings at once, and its row still expects A, so neither of them may lower the class.
const FilenameFinding WARN_ONLY{.length = 60, .exceeds_warning_length = true, .non_jis_x0213_chars = {"😀"}};
const FilenameFinding FORBIDDEN{.length = 10, .forbidden_chars_found = {":"}};

PdfFinding pages(std::vector<PageSize> judgments, std::vector<int> mismatches = {}) {
  return PdfFinding{.page_size_judgments = std::move(judgments), .orientation_mismatch_pages = std::move(mismatches)};
}

struct ClassCase {
  std::string name;
  FS status;
  FilenameFinding filename;
  std::optional<PdfFinding> pdf;
  // Four bools filled by position: two swapped values still compile. In ResidueIsB, "false, true,
  // false, false" sets redaction.
  bool metadata, redaction, oversize, pii;
  C expected;
  // Stays last so that rows can end at the expected class and get false; three rows set it.
  bool unchecked = false;
};
class Classify : public ::testing::TestWithParam<ClassCase> {};
TEST_P(Classify, FirstRuleThatHolds) {
  const auto& p = GetParam();
  EXPECT_EQ(classify(p.status, p.filename, p.pdf, p.metadata, p.redaction, p.oversize, p.pii, p.unchecked), p.expected);
}

// BigDocxIsC has a name that is too long and all four flags set, yet expects C: the status decides
// before the findings do. In LandscapeA4AmongPortraitIsB both sizes are A4, so the mismatch entry
// alone gives B. Names must be unique and hold only letters, digits and underscores, or GoogleTest
// rejects them.
INSTANTIATE_TEST_SUITE_P(
    Table, Classify,
    ::testing::Values(
        ClassCase{"BigDocxIsC", FS::CONVERTIBLE, LONG_NAME, std::nullopt, true, true, true, true, C::C_NEEDS_CONVERSION},
        ClassCase{"PdfHoldingJpegIsD", FS::EXTENSION_MISMATCH, LONG_NAME, std::nullopt, false, false, false, false, C::D_UNSUPPORTED},
        ClassCase{"UnknownIsD", FS::UNSUPPORTED, CLEAN_NAME, std::nullopt, false, false, false, false, C::D_UNSUPPORTED},
        ClassCase{"PasswordPdfIsB", FS::RECORD_READY, CLEAN_NAME, PdfFinding{.has_password = true}, false, false, false, false, C::B_NEEDS_FIX},
        ClassCase{"RestrictedPdfIsB", FS::RECORD_READY, CLEAN_NAME, PdfFinding{.has_permission_restriction = true}, false, false, false, false, C::B_NEEDS_FIX},
        ClassCase{"LandscapeA4AmongPortraitIsB", FS::RECORD_READY, CLEAN_NAME, pages({PageSize::A4, PageSize::A4}, {2}), false, false, false, false, C::B_NEEDS_FIX},
        ClassCase{"OddPageSizeIsB", FS::RECORD_READY, CLEAN_NAME, pages({PageSize::A4, PageSize::UNSUPPORTED}), false, false, false, false, C::B_NEEDS_FIX},
        ClassCase{"CleanPdfIsA", FS::RECORD_READY, CLEAN_NAME, pages({PageSize::A4, PageSize::A3}), false, false, false, false, C::A_COMPLIANT},
        ClassCase{"JpegWithExifIsB", FS::RECORD_READY, CLEAN_NAME, std::nullopt, true, false, false, false, C::B_NEEDS_FIX},
        ClassCase{"UnreadMetadataIsA", FS::RECORD_READY, CLEAN_NAME, std::nullopt, false, false, false, false, C::A_COMPLIANT},
        ClassCase{"WarningLengthOnlyIsA", FS::RECORD_READY, WARN_ONLY, std::nullopt, false, false, false, false, C::A_COMPLIANT},
        ClassCase{"TooLongNameIsB", FS::RECORD_READY, LONG_NAME, std::nullopt, false, false, false, false, C::B_NEEDS_FIX},
        ClassCase{"ForbiddenCharIsB", FS::RECORD_READY, FORBIDDEN, std::nullopt, false, false, false, false, C::B_NEEDS_FIX},
        ClassCase{"ResidueIsB", FS::RECORD_READY, CLEAN_NAME, std::nullopt, false, true, false, false, C::B_NEEDS_FIX},
        ClassCase{"OversizeIsB", FS::RECORD_READY, CLEAN_NAME, std::nullopt, false, false, true, false, C::B_NEEDS_FIX},
        ClassCase{"PiiIsB", FS::RECORD_READY, CLEAN_NAME, std::nullopt, false, false, false, true, C::B_NEEDS_FIX},
        ClassCase{"UncheckedIsB", FS::RECORD_READY, CLEAN_NAME, pages({PageSize::A4}), false, false, false, false, C::B_NEEDS_FIX, true},
        ClassCase{"UncheckedDocxStaysC", FS::CONVERTIBLE, CLEAN_NAME, std::nullopt, false, false, false, false, C::C_NEEDS_CONVERSION, true},
        ClassCase{"UncheckedMismatchStaysD", FS::EXTENSION_MISMATCH, CLEAN_NAME, std::nullopt, false, false, false, false, C::D_UNSUPPORTED, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvra
