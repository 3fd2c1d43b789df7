// Where the recognition engine's language data is looked for, and that its
// files are read whole whatever characters their folder's name holds.
#include "platform/ocr/language_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/filesystem.hpp"
#include "test_support.hpp"

namespace kelvra::platform {
namespace {

TEST(LanguageData, WindowsUsesTheFolderBesideTheProgramOtherSystemsTheirOwn) {
#if defined(_WIN32)
  const auto exe = executable_path();
  ASSERT_TRUE(exe);
  EXPECT_EQ(language_data_folder(), path_to_utf8(exe->parent_path() / "tessdata") + "/");
#else
  // Empty: the engine takes the system's data (Debian's tesseract-ocr-* packages).
  EXPECT_EQ(language_data_folder(), "");
#endif
}

// A user's folder on Windows is often named in Japanese (C:\Users\山田\…):
// the engine's own narrow fopen would read such a name in the ANSI code page.
TEST(LanguageData, ReadsFilesWholeBelowAJapaneseFolderName) {
  testing::TempDir dir;
  const auto folder = dir / "山田 太郎" / "kelvraチェック" / "tessdata";
  std::filesystem::create_directories(folder);
  std::string bytes("traineddata\0\r\n\x1a\xff", 17);
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 31);
  testing::write_file(folder / "jpn.traineddata", bytes);
  testing::write_file(folder / "empty.traineddata", "");

  std::vector<char> data{'x'};
  ASSERT_TRUE(read_language_file(path_to_utf8(folder / "jpn.traineddata").c_str(), &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), bytes);
  ASSERT_TRUE(read_language_file(path_to_utf8(folder / "empty.traineddata").c_str(), &data));
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(read_language_file(path_to_utf8(folder / "eng.traineddata").c_str(), &data));
}

}  // namespace
}  // namespace kelvra::platform
