// Work run on workers, finished on the caller's thread in the order it was
// added, within its budget of bytes; a failure comes back where its piece
// would have been finished.
#include "platform/qpdf/internal/ordered_workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvra::platform {
namespace {

// How many pieces of work ran at once.
struct Watch {
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};

  // The first piece waits (for a while at most) until a second one runs
  // beside it, so that running at once is seen on any machine's load.
  void run(bool first) {
    const int count = ++running;
    for (int seen = most_running; count > seen && !most_running.compare_exchange_weak(seen, count);) {
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (first && most_running < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    --running;
  }
};

TEST(OrderedWorkers, FinishesOnTheCallersThreadInTheOrderAddedAndWorksElsewhere) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> finished;
  std::atomic<int> worked_elsewhere{0};
  Watch watch;
  {
    OrderedWorkers workers(4, 1000);
    for (int i = 0; i < 40; ++i) {
      workers.add(
          10,
          [&, i] {
            watch.run(i == 0);
            if (std::this_thread::get_id() != caller) ++worked_elsewhere;
          },
          [&, i] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            finished.push_back(i);
          });
    }
    workers.finish_all();
  }
  std::vector<int> expected(40);
  for (int i = 0; i < 40; ++i) expected[i] = i;
  EXPECT_EQ(finished, expected);
  EXPECT_EQ(worked_elsewhere, 40);
  EXPECT_GT(watch.most_running, 1);
  EXPECT_LE(watch.most_running, 4);
}

struct BudgetCase {
  std::string name;
  std::vector<std::size_t> pieces;
  std::size_t budget = 0;
  std::size_t most = 0;  // the most the pieces may hold at once
};

class OrderedWorkersBudget : public ::testing::TestWithParam<BudgetCase> {};

// A piece's bytes count from its adding until it is finished. A piece over
// the whole budget waits until it is alone.
TEST_P(OrderedWorkersBudget, HoldsNoMoreAtOnceThanTheBudgetOrOneLargerPiece) {
  std::size_t held = 0;  // the caller's thread only: added, not finished
  std::size_t most = 0;
  {
    OrderedWorkers workers(8, GetParam().budget);
    for (const std::size_t bytes : GetParam().pieces) {
      workers.add(
          bytes, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, [&held, bytes] { held -= bytes; });
      held += bytes;
      most = std::max(most, held);
    }
    workers.finish_all();
  }
  EXPECT_EQ(held, 0u);
  EXPECT_LE(most, GetParam().most);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, OrderedWorkersBudget,
    ::testing::Values(BudgetCase{"ManySmall", std::vector<std::size_t>(50, 30), 100, 90},
                      BudgetCase{"OneOverTheBudgetRunsAlone", {40, 40, 500, 40, 40}, 100, 500},
                      BudgetCase{"EachExactlyTheBudget", {100, 100, 100}, 100, 100}),
    [](const auto& info) { return info.param.name; });

TEST(OrderedWorkers, AFailedPieceThrowsInPlaceOfItsFinishAndTheRestAreLeft) {
  std::vector<int> finished;
  bool thrown = false;
  {
    OrderedWorkers workers(3, 1000);
    try {
      for (int i = 0; i < 20; ++i) {
        workers.add(
            1,
            [i] {
              if (i == 5) throw std::runtime_error("piece 5");
            },
            [&finished, i] { finished.push_back(i); });
      }
      workers.finish_all();
    } catch (const std::runtime_error& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "piece 5");
    }
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(OrderedWorkers, OneWorkerRunsEachPieceAtOnceOnTheCallersThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> steps;
  OrderedWorkers workers(1, 10);
  for (int i = 0; i < 3; ++i) {
    workers.add(
        100,
        [&, i] {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          steps.push_back("work " + std::to_string(i));
        },
        [&, i] { steps.push_back("finish " + std::to_string(i)); });
    EXPECT_EQ(steps.size(), 2u * (i + 1));
  }
  EXPECT_EQ(steps.back(), "finish 2");
}

}  // namespace
}  // namespace kelvra::platform
