// The processors a process may use, not the machine's count.
#include "platform/os/processors.hpp"

#include <gtest/gtest.h>

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace kelvra::platform {
namespace {

TEST(UsableProcessors, AtLeastOneAndNoMoreThanTheMachineHas) {
  const unsigned usable = usable_processors();
  EXPECT_GE(usable, 1u);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(usable, std::thread::hardware_concurrency());
  }
}

#ifdef __linux__
// A thread pinned to one processor (as `taskset -c 0` starts a program)
// counts that one.
TEST(UsableProcessors, CountsOnlyTheProcessorsThisThreadMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = usable_processors();
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(pinned, 1u);
}
#endif

}  // namespace
}  // namespace kelvra::platform
