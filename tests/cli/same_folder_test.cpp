// Writing into the input folder itself: no input file is ever lost, and a
// second path to the input folder (a bind mount) is recognised as the same.
#include <gtest/gtest.h>


#include <set>

#include "cli/cli_test_support.hpp"
#include "platform/os/filesystem.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;

using testing::pdf_saying;

// x:y.pdf is cleaned to x_y.pdf, the name of another input. Eight such pairs,
// so that the listing puts the cleaned file first for some and last for others.
TEST(SameFolder, ACleanedNameNeverReplacesAnotherInput) {
  testing::TempDir in;
  std::set<std::string> contents;
  for (int i = 1; i <= 8; ++i) {
    const std::string x = "x" + std::to_string(i);
    for (const std::string& name : {x + ":y.pdf", x + "_y.pdf"}) {
      const std::string bytes = pdf_saying(name);
      testing::write_file(in / name, bytes);
      contents.insert(bytes);
    }
  }
  const std::string folder = path_to_utf8(in.path());
  const auto r = testing::run_cli_here({"prepare", folder, folder, "--yes", "--allow-same-folder"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Every input's content is still in the folder (plain copies: same bytes),
  // the colon files untouched as inputs.
  std::multiset<std::string> present;
  for (const auto& name : testing::folder_names(in.path())) {
    if (name.ends_with(".pdf")) present.insert(testing::read_file(in / name));
  }
  for (const auto& bytes : contents) EXPECT_GE(present.count(bytes), 1u);
  for (int i = 1; i <= 8; ++i) {
    const std::string x = "x" + std::to_string(i);
    EXPECT_EQ(testing::read_file(in / (x + "_y.pdf")), pdf_saying(x + "_y.pdf")) << x;
    EXPECT_EQ(testing::read_file(in / (x + ":y.pdf")), pdf_saying(x + ":y.pdf")) << x;
  }
  testing::expect_no_temporary_files(in.path());
}

// The output folder is the input folder under another path (a bind mount in
// the child's own mount namespace; skipped where none can be made).
TEST(SameFolder, ABindMountOfTheInputFolderIsTheSameFolder) {
  testing::TempDir in, other, logs;
  testing::write_file(in / "甲001.pdf", pdf_saying("one"));
  const fs::path in_dir = in.path(), other_dir = other.path();
  const auto r = testing::run_cli_in_child({"prepare", path_to_utf8(in_dir), path_to_utf8(other_dir / "sub"), "--yes"},
                                           logs.path(), [&] {
                                             return testing::enter_own_mount_namespace() &&
                                                    testing::bind_mount(in_dir, other_dir) &&
                                                    fs::create_directory(other_dir / "sub");
                                           });
  if (r.status == testing::CHILD_SETUP_FAILED) GTEST_SKIP() << "no bind mount can be made here (needs fork() and mount namespaces)";
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("出力フォルダが入力フォルダと同じか、その中にあります"), std::string::npos) << r.err;
  EXPECT_TRUE(platform::is_same_or_inside_folder(in_dir / "a" / "..", in_dir));
  EXPECT_FALSE(platform::is_same_or_inside_folder(other_dir, in_dir));
}

}  // namespace
}  // namespace kelvra
