// Every input that a fuzz target once failed on, run again through the code
// of that target (the list is tests/data/fuzz/<target>/). The sanitizer build
// of the tests turns a returning fault into a failure here.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

#include "detectors/metadata_detector.hpp"
#include "detectors/pdf_detector.hpp"
#include "detectors/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "platform/os/filesystem.hpp"
#include "processors/evidence_stamp.hpp"
#include "processors/metadata_remover.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

const fs::path DATA = fs::path(KELVRA_SOURCE_DIR) / "tests" / "data" / "fuzz";

// The input file as the target writes it: the first byte picks the variant.
fs::path variant_file(const testing::TempDir& dir, const std::string& bytes, const std::vector<std::string>& extensions,
                      std::size_t* variant = nullptr) {
  // The cast to unsigned char keeps bytes above 0x7F from turning into a negative index. With six
  // extensions, 0x86 is 134 and picks entry 2; an empty input takes entry 0.
  const std::size_t v = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % extensions.size();
  if (variant != nullptr) *variant = v;
  const fs::path file = dir / ("input" + extensions[v]);
  // The selector byte is not part of the file, so a one-byte input writes an empty file. Empty
  // input is handled apart because substr(1) would throw on it.
  testing::write_file(file, bytes.empty() ? "" : bytes.substr(1));
  return file;
}

// An empty result is accepted; when there is a finding, its flag must agree with its field list.
// Exceptions are not caught, so one fails the test.
void run_metadata(const fs::path& file) {
  const auto finding = detect_metadata(file);
  if (finding) {
    EXPECT_EQ(finding->has_metadata, !finding->detected_fields.empty());
  }
}

using Runner = std::function<void(const testing::TempDir&, const std::string&)>;

// The keys must equal the directory names under DATA, since the test looks its runner up by the
// name of the input's parent directory.
const std::map<std::string, Runner>& runners() {
  static const std::map<std::string, Runner> table = {
      {"fuzz_pdf_check",
       [](const testing::TempDir& dir, const std::string& bytes) {
         testing::write_file(dir / "input.pdf", bytes);
         // Only Error counts as a proper refusal here. Another exception type, or anything thrown
         // by detect_metadata below, leaves the runner and fails the test.
         try {
           (void)detect_pdf(dir / "input.pdf", testing::shipped_config().pdf);
         } catch (const Error&) {
         }
         (void)detect_metadata(dir / "input.pdf");
       }},
      {"fuzz_pdf_content",
       [](const testing::TempDir& dir, const std::string& bytes) {
         testing::write_file(dir / "input.pdf", bytes);
         (void)detect_redaction_residue(dir / "input.pdf");
         (void)detect_pii_in_pdf_text(dir / "input.pdf", testing::shipped_config().pii_detection);
       }},
      {"fuzz_image_metadata",
       [](const testing::TempDir& dir, const std::string& bytes) {
         run_metadata(variant_file(dir, bytes, {".jpg", ".png", ".gif", ".bmp", ".tif"}));
       }},
      {"fuzz_office",
       [](const testing::TempDir& dir, const std::string& bytes) {
         run_metadata(variant_file(dir, bytes, {".docx", ".xlsx", ".pptx"}));
       }},
      {"fuzz_media_tags",
       [](const testing::TempDir& dir, const std::string& bytes) {
         run_metadata(variant_file(dir, bytes, {".mp3", ".mp4", ".m4a", ".wav"}));
       }},
      {"fuzz_writers",
       [](const testing::TempDir& dir, const std::string& bytes) {
         static const std::array<std::string, 3> formats = {"PDF", "JPEG", "PNG"};
         std::size_t v = 0;
         // The extensions come in pairs so that v carries two choices: v / 2 is the format, and an
         // odd v stamps instead of stripping. For example, v = 3 writes a .jpg and stamps it as
         // JPEG.
         const fs::path source = variant_file(dir, bytes, {".pdf", ".pdf", ".jpg", ".jpg", ".png", ".png"}, &v);
         // The output gets a directory of its own, apart from the source, so that the emptiness
         // check after a failure sees only what the writer left.
         const fs::path out = dir / "out";
         fs::create_directory(out);
         const fs::path dest = out / platform::utf8_to_path("甲001" + platform::path_to_utf8(source.extension()));
         try {
           if (v % 2 == 1) {
             stamp_file(source, dest, "甲001", testing::shipped_config().evidence_stamp, formats[v / 2]);
           } else {
             strip_metadata(source, dest, formats[v / 2]);
           }
         } catch (const std::exception&) {
           EXPECT_TRUE(fs::is_empty(out)) << "a refused source left a file behind";
         }
       }},
  };
  return table;
}

std::vector<fs::path> regression_inputs() {
  std::vector<fs::path> files;
  // Without the directory the list is empty, where directory_iterator would throw.
  if (!fs::is_directory(DATA)) return files;
  for (const auto& target : fs::directory_iterator(DATA)) {
    if (!target.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(target.path())) {
      if (entry.is_regular_file() && entry.path().filename() != "README.md") files.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order; sorting keeps the order of the test cases stable.
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzRegression : public ::testing::TestWithParam<fs::path> {};

TEST_P(FuzzRegression, RunsThroughItsTargetWithoutFault) {
  const fs::path input = GetParam();
  const std::string target = platform::path_to_utf8(input.parent_path().filename());
  const auto runner = runners().find(target);
  // ASSERT rather than EXPECT, because the end iterator must not be dereferenced below.
  ASSERT_NE(runner, runners().end()) << "no runner for " << target;
  testing::TempDir dir;
  runner->second(dir, testing::read_file(input));
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// The extension is dropped, so two inputs of one target need different stems:
// fuzz_office/case-1.bin becomes fuzz_office_case_1.
INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, ::testing::ValuesIn(regression_inputs()), [](const auto& info) {
  std::string name = info.param.parent_path().filename().string() + "_" + info.param.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

TEST(FuzzRegression, EveryInputIsListedInTheReadme) {
  const std::string readme = testing::read_file(DATA.parent_path() / "README.md");
  for (const auto& input : regression_inputs()) {
    const std::string listed = "fuzz/" + input.parent_path().filename().string() + "/" + input.filename().string();
    EXPECT_NE(readme.find(listed), std::string::npos) << listed;
  }
}

}  // namespace
}  // namespace kelvra
