#pragma once
// The time budget of reading one PDF. MuPDF checks a cookie's abort flag
// before every operator, so a second thread raising it at the deadline ends
// even a page whose content never reaches a device callback. One watchdog
// thread serves the process, woken at the nearest deadline of the documents
// being read: a scan of many files starts no thread per file. Internal to
// platform/mupdf (brings in MuPDF).

extern "C" {
#include <mupdf/fitz.h>
}

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "errors/error.hpp"

namespace kelvra::platform {

// A cookie's abort flag is raised from two threads: the reading one (a page
// limit) and the watchdog's (the time budget), while the engine on the reading
// thread reads it. Our own reads and writes of it all go through these, so
// our side has no data race. Relaxed order is enough: the flag carries no
// other data; whoever stops says why through its own state (the page limit
// that was reached, or the deadline, which the reading thread checks on its
// own clock).
//
// MuPDF reads the flag as a plain int, which is what its cookie is made for:
// another thread sets it to ask the engine to stop. That is the one access
// outside the C++ memory model, and it is harmless where an atomic int is
// lock-free and aligned as a plain int (checked below): the store is one
// plain aligned word, so the engine reads 0 or 1, at worst at its next check.
static_assert(std::atomic_ref<int>::is_always_lock_free);
static_assert(std::atomic_ref<int>::required_alignment == alignof(int));

inline void raise_cookie_abort(fz_cookie* cookie) {
  std::atomic_ref<int>(cookie->abort).store(1, std::memory_order_relaxed);
}

inline void clear_cookie_abort(fz_cookie* cookie) {
  std::atomic_ref<int>(cookie->abort).store(0, std::memory_order_relaxed);
}

inline bool cookie_aborted(fz_cookie* cookie) {
  return std::atomic_ref<int>(cookie->abort).load(std::memory_order_relaxed) != 0;
}

// Raises the cookie's abort flag once the content time budget (see
// set_content_time_budget) has passed since construction; a budget of zero
// watches nothing and has passed at once. While it lives, the engine's
// allocations on this thread watch the flag too (decoders never look at the
// cookie). Destroy it before the cookie, on the thread that made it.
class PdfDeadline {
 public:
  explicit PdfDeadline(fz_cookie* cookie);
  ~PdfDeadline();
  PdfDeadline(const PdfDeadline&) = delete;
  PdfDeadline& operator=(const PdfDeadline&) = delete;
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::milliseconds budget_;
  std::chrono::steady_clock::time_point end_;
  std::uint64_t id_ = 0;  // forgotten before the cookie goes
  const int* watched_before_;  // the abort flag the engine's allocations watched before this one
};

// The budget the covered-text renders of one file may take (set_trace_time_budget).
std::chrono::milliseconds trace_time_budget();

// The limit reported when the content time budget runs out.
Limit too_slow_limit();

}  // namespace kelvra::platform
