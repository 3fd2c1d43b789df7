// A process that has read PDF files ends when its work is done, whatever the
// reading engine's watchdog thread is doing then. On Windows the exiting
// thread holds the C runtime's exit lock while static destructors run, and a
// thread on its way out may need that lock: exit that waited for the watchdog
// thread never returned. Here the watchdog thread is held still (a signal
// handler that never returns, or a suspended thread), which stands for any
// reason it cannot finish, and the process must still end with its code.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "pdf_fixtures.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "test_support.hpp"

#if defined(__linux__)
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#endif

namespace kelvra {
namespace {

namespace fs = std::filesystem;

#if defined(__linux__)
#define KELVRA_CAN_HOLD_THREADS 1
using ThreadId = long;

std::set<ThreadId> threads_of_this_process() {
  std::set<ThreadId> ids;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) ids.insert(std::stol(entry.path().filename()));
  return ids;
}

std::atomic<bool> g_thread_held{false};

void hold_forever(int) {
  g_thread_held = true;
  for (;;) pause();
}

// Returns once the thread runs a handler that never returns.
void hold_thread(ThreadId id) {
  struct sigaction action {};
  action.sa_handler = hold_forever;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
  syscall(SYS_tgkill, getpid(), id, SIGUSR1);
  while (!g_thread_held) std::this_thread::yield();
}
#elif defined(_WIN32)
#define KELVRA_CAN_HOLD_THREADS 1
using ThreadId = DWORD;

std::set<ThreadId> threads_of_this_process() {
  std::set<ThreadId> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return ids;
}

// Returns once the thread no longer runs.
void hold_thread(ThreadId id) {
  const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
  SuspendThread(thread);
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(thread, &context);  // waits until the suspension has taken effect
  CloseHandle(thread);
}
#endif

#if defined(KELVRA_CAN_HOLD_THREADS) && GTEST_HAS_DEATH_TEST
// Reads a file, which starts the watchdog, holds the watchdog thread still
// and exits through the static destructors. Exit code 3: the watchdog thread
// could not be told apart.
[[noreturn]] void exit_with_the_watchdog_held(const testing::TempDir& dir) {
  const fs::path file = dir / "a.pdf";
  testing::write_file(file, testing::pdf_bytes(testing::PdfSpec{
                                .pages = {testing::PdfPageSpec{.content = testing::pdf_text(100, 700, 12, "Hello")}}}));
  // A sanitizer's runtime may start a helper thread with the first thread
  // created: one started and ended first keeps it out of the count.
  std::thread([] {}).join();
  const std::set<ThreadId> before = threads_of_this_process();
  (void)platform::pdf_page_texts(file);
  std::set<ThreadId> started;
  for (const ThreadId id : threads_of_this_process()) {
    if (!before.contains(id)) started.insert(id);
  }
  fs::remove_all(dir.path());  // no destructor runs past exit
  if (started.size() != 1) {
    std::cerr << started.size() << " threads started while reading\n";
    std::exit(3);
  }
  hold_thread(*started.begin());
  std::exit(0);
}
#endif

TEST(ProcessExit, EndsWhileTheWatchdogThreadCannotRun) {
#if defined(KELVRA_CAN_HOLD_THREADS) && GTEST_HAS_DEATH_TEST
  // A fresh process for the statement: the watchdog starts in it, and a
  // forked copy would lack the threads it holds.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testing::TempDir dir;
  EXPECT_EXIT(exit_with_the_watchdog_held(dir), ::testing::ExitedWithCode(0), "");
#else
  GTEST_SKIP() << "holds threads still through Linux or Windows calls, in a death test";
#endif
}

}  // namespace
}  // namespace kelvra
