#pragma once
// Pieces of work run on worker threads while the caller goes on preparing
// the next, each followed by its own finishing step on the caller's thread,
// in the order the pieces were added. The shrink converts pictures this
// way: reading a picture's bytes and storing the result touch the qpdf
// document, which only one thread may use, while the conversion between
// them touches nothing but its own data.
//
// The work in hand is bounded by a budget of bytes, each piece saying what
// it holds: a piece waits for earlier ones to finish until it fits (one
// larger than the whole budget runs alone), so the memory stays bounded
// whatever the document's size. The data of the piece the caller prepares
// comes on top, until it is added.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvra::platform {

class OrderedWorkers {
 public:
  // With one worker or fewer the work runs at once on the caller's thread.
  OrderedWorkers(unsigned workers, std::size_t budget_bytes);
  // Waits for the work in hand; finishes none of it.
  ~OrderedWorkers();
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  // `work` runs on a worker and must touch nothing the caller's thread uses
  // (it holds its own data, released on the worker when it is done);
  // `finish` runs on the caller's thread, within add() or finish_all(). An
  // exception from `work` is thrown again in its place, instead of `finish`.
  void add(std::size_t bytes, std::function<void()> work, std::function<void()> finish);

  // Runs every finishing step still due.
  void finish_all();

 private:
  struct _Piece {
    std::size_t bytes = 0;
    std::function<void()> work;
    std::function<void()> finish;
    bool done = false;  // under mutex_
    std::exception_ptr failure;
  };

  void _finish_first();
  void _serve();

  const unsigned workers_;
  const std::size_t budget_;
  std::size_t in_hand_ = 0;                    // bytes of the pieces in order_
  std::deque<std::unique_ptr<_Piece>> order_;  // added, not finished; the caller's thread only
  std::mutex mutex_;
  std::condition_variable work_added_;
  std::condition_variable work_done_;
  std::deque<_Piece*> waiting_;  // not started; under mutex_
  bool stopping_ = false;        // under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace kelvra::platform
