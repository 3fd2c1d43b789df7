#include "naming/evidence_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/os/filesystem.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

const EvidenceNumberConfig CONFIG{.symbols = {"甲", "乙", "丙"}, .digits = 3};

std::vector<std::string> names(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(platform::path_to_utf8(f.filename()));
  return out;
}

// Every listing order of the same folder gives the evidence order: symbols
// as configured (乙 before 丙 whatever their code points), numbers and
// branches by value, a range after its first branch, the unnumbered last
// by name.
TEST(EvidenceOrder, IsTheSameForEveryListingOrder) {
  const std::vector<std::string> expected = {"甲002 写し.pdf", "甲003.pdf",    "甲003-1.pdf", "甲003-1~3.pdf",
                                             "甲003-2.pdf",    "甲003-10.pdf", "甲010.pdf",   "甲1537.pdf",
                                             "乙001.pdf",      "乙A001.pdf",   "丙001.pdf",   "README.txt",
                                             "甲2 番号の桁が足りない.pdf"};
  std::vector<fs::path> files;
  for (const auto& name : expected) files.push_back(fs::path("in") / platform::utf8_to_path(name));
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<fs::path> listed = files;
    std::shuffle(listed.begin(), listed.end(), random);
    sort_in_evidence_order(listed, CONFIG);
    EXPECT_EQ(names(listed), expected);
  }
}

// The same name in two folders, and names without a number, in path order.
TEST(EvidenceOrder, TiesGoByPath) {
  std::vector<fs::path> files;
  for (const char* name : {"b/甲001.pdf", "a/甲001.pdf", "b/x.pdf", "a/x.pdf"}) files.push_back(platform::utf8_to_path(name));
  sort_in_evidence_order(files, CONFIG);
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(platform::path_to_utf8(f));
  EXPECT_EQ(paths, (std::vector<std::string>{"a/甲001.pdf", "b/甲001.pdf", "a/x.pdf", "b/x.pdf"}));
}

}  // namespace
}  // namespace kelvra
