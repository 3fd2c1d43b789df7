#include "platform/mupdf/internal/pdf_watchdog.hpp"

#include "platform/mupdf/internal/mupdf_context.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/test_seams.hpp"
#include "platform/pdf/pdf_limits.hpp"

namespace kelvra::platform {
namespace {

// The time budget of one document. MuPDF checks the cookie's abort flag before
// every operator, so a second thread raising it at the deadline ends even a
// page whose content never reaches a device callback.
std::atomic<long long> g_time_budget_ms{std::chrono::milliseconds(CONTENT_TIME_BUDGET).count()};
std::atomic<long long> g_trace_budget_ms{std::chrono::milliseconds(TRACE_TIME_BUDGET).count()};

// One watchdog thread for the process, woken at the nearest deadline of the
// documents being read: a scan of many files starts no thread per file.
//
// The watchdog and its thread are never destroyed: the thread waits until the
// process ends, and the system ends it then. Stopping it from a static
// destructor would wait for it while the exiting thread holds the C runtime's
// exit lock (and, in a DLL, the loader lock). On Windows a thread on its way
// out may need that lock: the stopped watchdog thread, leaving its wait,
// could be the first to set up libstdc++'s wait tables, which registers an
// exit function. Both threads then waited for each other, and a process that
// had written everything never ended.
class _Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  static _Watchdog& instance() {
    static _Watchdog* const watchdog = new _Watchdog;
    return *watchdog;
  }

  std::uint64_t watch(fz_cookie* cookie, Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      std::thread([this] { _run(); }).detach();
      started_ = true;
    }
    const std::uint64_t id = ++last_id_;
    watched_.emplace(id, _Watched{cookie, deadline});
    ++changes_;
    wake_.notify_all();
    return id;
  }

  // Once this returns, the watchdog no longer touches the cookie.
  void forget(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    watched_.erase(id);
  }

  _Watchdog(const _Watchdog&) = delete;
  _Watchdog& operator=(const _Watchdog&) = delete;

 private:
  struct _Watched {
    fz_cookie* cookie;
    Clock::time_point deadline;
  };

  _Watchdog() = default;
  ~_Watchdog() = delete;

  [[noreturn]] void _run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      const std::uint64_t seen = changes_;
      const auto changed = [this, seen] { return changes_ != seen; };
      const auto nearest = std::min_element(watched_.begin(), watched_.end(), [](const auto& a, const auto& b) {
        return a.second.deadline < b.second.deadline;
      });
      if (nearest == watched_.end()) {
        wake_.wait(lock, changed);
        continue;
      }
      if (Clock::now() >= nearest->second.deadline) {
        raise_cookie_abort(nearest->second.cookie);
        watched_.erase(nearest);
        continue;
      }
      const Clock::time_point until = nearest->second.deadline;
      wake_.wait_until(lock, until, changed);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, _Watched> watched_;
  std::uint64_t last_id_ = 0;
  std::uint64_t changes_ = 0;  // documents watched since the start: a new one may be due sooner
  bool started_ = false;
};

}  // namespace

PdfDeadline::PdfDeadline(fz_cookie* cookie)
    : budget_(g_time_budget_ms.load()),
      end_(std::chrono::steady_clock::now() + budget_),
      watched_before_(watch_abort_in_allocations(&cookie->abort)) {
  if (budget_.count() > 0) id_ = _Watchdog::instance().watch(cookie, end_);
}

PdfDeadline::~PdfDeadline() {
  if (id_ != 0) _Watchdog::instance().forget(id_);
  watch_abort_in_allocations(watched_before_);
}

std::chrono::milliseconds trace_time_budget() { return std::chrono::milliseconds(g_trace_budget_ms.load()); }

Limit too_slow_limit() { return {LimitKind::READING_TIME, CONTENT_TIME_BUDGET.count()}; }

void set_content_time_budget(std::chrono::milliseconds budget) { g_time_budget_ms.store(budget.count()); }

void set_trace_time_budget(std::chrono::milliseconds budget) { g_trace_budget_ms.store(budget.count()); }

}  // namespace kelvra::platform
