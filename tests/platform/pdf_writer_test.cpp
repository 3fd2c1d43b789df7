// The PDF writer's copies of encrypted sources: a source that opens with the
// empty password is written without encryption, whatever its encryption
// dictionary says, so that every reader reads the copy as qpdf read the
// source.
#include "platform/qpdf/pdf_writer.hpp"

#include <gtest/gtest.h>

// Has to come before the qpdf header below, which reads this macro to settle how its older
// PointerHolder type is treated next to std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>

#include <functional>

#include "pdf_fixtures.hpp"
#include "platform/os/filesystem.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct EncryptedSource {
  const char* name;
  std::string bytes;
  std::string shown;  // text its page draws
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// EncryptedSource. Without it a failure would dump the struct's raw bytes.
void PrintTo(const EncryptedSource& c, std::ostream* out) { *out << c.name; }

using Writer = std::function<void(const fs::path& source, const fs::path& copy)>;

// Two routes to a written copy: editing a source and writing it out, and appending its pages to an
// empty document. Encryption could survive on either one, so the test runs both on each source.
const std::vector<std::pair<const char*, Writer>> WRITERS = {
    {"rewritten",
     [](const fs::path& source, const fs::path& copy) {
       platform::PdfEditDocument document = platform::PdfEditDocument::open(source);
       document.remove_info_and_xmp();
       document.write(copy);
     }},
    {"merged",
     [](const fs::path& source, const fs::path& copy) {
       platform::PdfEditDocument merged = platform::PdfEditDocument::create_empty();
       // Stays alive until after merged.write(), so the pages' source is still there while the
       // copy is written.
       const platform::PdfEditDocument member = platform::PdfEditDocument::open(source);
       merged.append_pages_of(member);
       merged.write(copy);
     }},
};

class EncryptedCopy : public ::testing::TestWithParam<EncryptedSource> {};

TEST_P(EncryptedCopy, IsWrittenDecrypted) {
  const EncryptedSource& c = GetParam();
  TempDir dir;
  testing::write_file(dir / "source.pdf", c.bytes);
  for (const auto& [writer_name, write] : WRITERS) {
    // Named after the writer so that the second copy does not overwrite the first.
    const fs::path written = dir / (std::string(writer_name) + ".pdf");
    write(dir / "source.pdf", written);
    QPDF copy;
    // Opened without a password, as an ordinary reader would do it.
    copy.processFile(platform::path_to_utf8(written).c_str());
    EXPECT_FALSE(copy.getTrailer().hasKey("/Encrypt")) << writer_name;
    EXPECT_FALSE(copy.isEncrypted()) << writer_name;
    const std::vector<std::string> contents = testing::pdf_page_contents(written);
    // Fatal, because the next line indexes contents[0]; a failure ends the test before any
    // remaining writer runs.
    ASSERT_EQ(contents.size(), 1u) << writer_name;
    // Guards against a copy that lost its /Encrypt entry while its streams stayed encrypted: the
    // checks above would pass, but "(Potato) Tj" would not be found.
    EXPECT_NE(contents[0].find("(" + c.shown + ") Tj"), std::string::npos) << writer_name << ": " << contents[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, EncryptedCopy,
    ::testing::Values(EncryptedSource{"Rc4WithAMisspeltKeyLength", testing::rc4_pdf_with_misspelt_key_length("Potato"), "Potato"},
                      EncryptedSource{"Aes256WithAnOwnerPassword",
                                      testing::pdf_bytes({.pages = {testing::a4_page(testing::pdf_text(72, 700, 12, "Owner"))},
                                                          .encryption = testing::PdfEncryptionSpec{.allow_extract = false}}),
                                      "Owner"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvra
