#include "platform/qpdf/internal/ordered_workers.hpp"

namespace kelvra::platform {

OrderedWorkers::OrderedWorkers(unsigned workers, std::size_t budget_bytes) : workers_(workers), budget_(budget_bytes) {}

OrderedWorkers::~OrderedWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  work_added_.notify_all();
  // The pieces being worked on end before the pieces (and what their
  // finishing steps hold of the caller's) go, on this thread.
  for (std::thread& thread : threads_) thread.join();
}

void OrderedWorkers::add(std::size_t bytes, std::function<void()> work, std::function<void()> finish) {
  if (workers_ <= 1) {
    work();
    finish();
    return;
  }
  while (!order_.empty() && (in_hand_ + bytes > budget_ || order_.size() >= 4 * static_cast<std::size_t>(workers_))) {
    _finish_first();
  }
  // A worker more while there are fewer than pieces in hand, started
  // before the piece is queued, so that no piece waits for a worker that
  // could not be started.
  if (threads_.size() < workers_ && threads_.size() <= order_.size()) threads_.emplace_back([this] { _serve(); });
  auto piece = std::make_unique<_Piece>();
  piece->bytes = bytes;
  piece->work = std::move(work);
  piece->finish = std::move(finish);
  order_.push_back(std::move(piece));
  try {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(order_.back().get());
  } catch (...) {
    order_.pop_back();  // never queued: nothing would ever finish it
    throw;
  }
  in_hand_ += bytes;
  work_added_.notify_one();
}

void OrderedWorkers::finish_all() {
  while (!order_.empty()) _finish_first();
}

void OrderedWorkers::_finish_first() {
  _Piece& first = *order_.front();
  {
    std::unique_lock lock(mutex_);
    work_done_.wait(lock, [&] { return first.done; });
  }
  const std::unique_ptr<_Piece> piece = std::move(order_.front());
  order_.pop_front();
  in_hand_ -= piece->bytes;
  if (piece->failure) std::rethrow_exception(piece->failure);
  piece->finish();
}

void OrderedWorkers::_serve() {
  for (;;) {
    _Piece* piece = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_added_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      piece = waiting_.front();
      waiting_.pop_front();
    }
    try {
      piece->work();
    } catch (...) {
      piece->failure = std::current_exception();
    }
    piece->work = nullptr;  // its data goes now, not when the caller comes to it
    {
      const std::lock_guard lock(mutex_);
      piece->done = true;
    }
    work_done_.notify_all();
  }
}

}  // namespace kelvra::platform
