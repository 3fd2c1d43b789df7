// `prepare` and protected PDFs: restrictions lifted unless kept, a password
// removed only with the right entry of the password file, the copy opened
// and read without a password, and the password nowhere in what was written
// or printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli/cli_test_support.hpp"
#include "pdf_fixtures.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "presentation/report_writer.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const char* const PASSWORD = "Kq7-secret-9Z";
const char* const OWNER = "Ow-8-owner-pass";

enum class Revision { R2, R3, R4, R6 };

// A two-page PDF that opens with `user` (empty: without a password), printing
// and copying denied. R6 is the fixture writer's own; R2 (RC4-40), R3
// (RC4-128) and R4 (AES-128) are made from a plain file by the qpdf tool,
// which a Windows test machine under Wine does not have.
bool qpdf_tool_available() {
#ifdef _WIN32
  static const bool available = std::system("qpdf --version > NUL 2>&1") == 0;
#else
  static const bool available = std::system("qpdf --version > /dev/null 2>&1") == 0;
#endif
  return available;
}

void write_protected(const fs::path& path, const std::string& user, Revision revision) {
  testing::PdfSpec spec{.pages = {{.content = testing::pdf_text(72, 700, 12, "Secret page one")},
                                  {.content = testing::pdf_text(72, 700, 12, "Secret page two")}}};
  if (revision == Revision::R6) {
    spec.encryption = testing::PdfEncryptionSpec{
        .user_password = user, .owner_password = OWNER, .allow_print_low = false, .allow_print_high = false,
        .allow_extract = false, .allow_modify = false};
    testing::write_pdf(path, spec);
    return;
  }
  const fs::path plain = path.parent_path().parent_path() / "plain.pdf";
  testing::write_pdf(plain, spec);
  const char* const how = revision == Revision::R2   ? "40 --print=n --extract=n"
                          : revision == Revision::R3 ? "128 --use-aes=n --print=none --extract=n"
                                                     : "128 --use-aes=y --print=none --extract=n";
  std::string command = "qpdf --allow-weak-crypto --encrypt '";
  command.append(user).append("' '").append(OWNER).append("' ").append(how).append(" -- '");
  command.append(plain.string()).append("' '").append(path.string()).append("'");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  fs::remove(plain);
}

struct Case {
  const char* name;
  std::string user;            // the open password; empty: owner password only
  Revision revision;
  const char* entry;           // the password file's line for the file; nullptr: no line
  bool keep_protection;
  bool unprotected;            // the copy opens without a password and is not encrypted
  const char* label;           // in the report's processing column; nullptr: none of ours
  bool warned_wrong;           // a warning that the password was wrong
};

TEST(PrepareProtection, LiftsWhatTheServiceRefusesAndKeepsThePasswordSecret) {
  const std::vector<Case> cases = {
      {"restricted R6", "", Revision::R6, nullptr, false, true, "印刷・コピー制限の解除", false},
      {"restricted R2", "", Revision::R2, nullptr, false, true, "印刷・コピー制限の解除", false},
      {"restricted R3", "", Revision::R3, nullptr, false, true, "印刷・コピー制限の解除", false},
      {"restricted R4", "", Revision::R4, nullptr, false, true, "印刷・コピー制限の解除", false},
      {"restricted kept", "", Revision::R6, nullptr, true, false, nullptr, false},
      {"password R6 right", PASSWORD, Revision::R6, PASSWORD, false, true, "パスワード解除", false},
      {"password R2 right", PASSWORD, Revision::R2, PASSWORD, false, true, "パスワード解除", false},
      {"password R3 right", PASSWORD, Revision::R3, PASSWORD, false, true, "パスワード解除", false},
      {"password R4 right", PASSWORD, Revision::R4, PASSWORD, false, true, "パスワード解除", false},
      {"password wrong", PASSWORD, Revision::R6, "not-the-password", false, false, nullptr, true},
      {"password no entry", PASSWORD, Revision::R6, nullptr, false, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.revision != Revision::R6 && !qpdf_tool_available()) continue;
    TempDir root;
    const fs::path in = root / "in";
    const fs::path out = root / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    // No evidence number: nothing is stamped, so only the protection decides
    // whether the copy is rewritten.
    const fs::path source = in / "protected.pdf";
    write_protected(source, c.user, c.revision);
    const auto before = testing::snapshot(source);
    const fs::path password_file = root / "passwords.txt";
    {
      std::ofstream file(password_file, std::ios::binary);
      file << "other.pdf\tsomething\r\n";
      if (c.entry) file << "protected.pdf\t" << c.entry << "\n";
    }
    std::vector<std::string> args = {"prepare", in.string(), out.string(), "--yes", "--password-file",
                                     password_file.string()};
    if (c.keep_protection) args.emplace_back("--keep-protection");
    const testing::CliRun r = testing::run_cli_here(args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    const fs::path copy = out / "protected.pdf";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(testing::snapshot(source), before);  // the input is never changed
    EXPECT_EQ(!platform::pdf_is_encrypted(copy), c.unprotected);
    if (c.unprotected) {
      EXPECT_EQ(testing::read_file(copy).find("/Encrypt"), std::string::npos);
      const std::vector<std::string> texts = platform::pdf_page_texts(copy);
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_NE(texts[0].find("Secret page one"), std::string::npos);
      EXPECT_NE(texts[1].find("Secret page two"), std::string::npos);
    } else {
      EXPECT_EQ(testing::read_file(copy), testing::read_file(source));  // written as it was
    }
    const std::string report = testing::read_file(out / platform::utf8_to_path(REPORT_FILENAME));
    for (const char* label : {"印刷・コピー制限の解除", "パスワード解除"}) {
      EXPECT_EQ(report.find(label) != std::string::npos, c.label && std::string(c.label) == label) << label;
    }
    EXPECT_EQ(r.err.find("パスワードが違うため") != std::string::npos, c.warned_wrong) << r.err;
    // Neither password reaches the screen, the report or a written file.
    for (const char* secret : {PASSWORD, "not-the-password", OWNER}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos);
      EXPECT_EQ(r.err.find(secret), std::string::npos);
      for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) {
          EXPECT_EQ(testing::read_file(entry.path()).find(secret), std::string::npos) << entry.path();
        }
      }
    }
  }
}

// A password file that cannot be read line by line stops `prepare` before
// anything is written, naming the line and never its content.
TEST(PrepareProtection, RefusesABrokenPasswordFile) {
  struct Broken {
    const char* name;
    std::string content;
    const char* said;
  };
  const std::vector<Broken> cases = {
      {"no tab", "protected.pdf Kq7-secret-9Z\n", "1行目に区切りのタブがありません"},
      {"no name", "\n\tKq7-secret-9Z\n", "2行目に区切りのタブがありません"},
      {"not UTF-8", "a.pdf\tok\nb.pdf\tKq7-secret-9Z\xff\n", "2行目がUTF-8ではありません"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    write_protected(root / "in" / "protected.pdf", PASSWORD, Revision::R6);
    {
      std::ofstream file(root / "passwords.txt", std::ios::binary);
      file << c.content;
    }
    const testing::CliRun r = testing::run_cli_here({"prepare", (root / "in").string(), (root / "out").string(), "--yes",
                                                     "--password-file", (root / "passwords.txt").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(PASSWORD), std::string::npos);
    EXPECT_TRUE(testing::folder_names(root / "out").empty());
  }
  const testing::CliRun missing = testing::run_cli_here({"prepare", "in", "out", "--password-file"});
  EXPECT_EQ(missing.status, 2);
}

}  // namespace
}  // namespace kelvra
