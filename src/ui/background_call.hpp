#pragma once
// One call on a worker thread while the calling (window) thread keeps
// handling its events: repaints, the 「中止」 button, the window moved. For
// work that cannot report progress in small steps, such as writing one
// large file.

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

namespace kelvra::ui {

// The result of `work`, or its exception rethrown on the calling thread.
// Input events keep flowing, so the caller disables what must not be
// pressed meanwhile.
template <typename T>
T run_off_the_window_thread(const std::function<T()>& work) {
  std::optional<T> result;
  std::exception_ptr error;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      result.emplace(work());
    } catch (...) {
      error = std::current_exception();
    }
    // Queued: delivered by loop.exec() even when the work ends before it starts.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

}  // namespace kelvra::ui
