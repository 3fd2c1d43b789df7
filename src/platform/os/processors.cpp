#include "platform/os/processors.hpp"

#include <algorithm>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <bit>
#else
#include <sched.h>
#endif

namespace kelvra::platform {
namespace {

unsigned _allowed() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 0;
  return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
#else
  return 0;
#endif
}

}  // namespace

unsigned usable_processors() {
  const unsigned allowed = _allowed();
  const unsigned machine = std::thread::hardware_concurrency();
  if (allowed == 0) return std::max(machine, 1U);
  return machine == 0 ? allowed : std::clamp(allowed, 1U, machine);
}

}  // namespace kelvra::platform
