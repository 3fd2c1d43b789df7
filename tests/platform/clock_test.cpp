/*
 * Checks the shape of the local time text against a pattern the whole string must match, not its
 * value.
 */
#include "platform/os/clock.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace kelvra::platform {
namespace {

TEST(LocalTimeText, IsTheDateAndTimeToTheMinute) {
  const std::string text = local_time_text(std::chrono::system_clock::now());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})"))) << text;
}

}  // namespace
}  // namespace kelvra::platform
