#include "rinex/obs/obs_read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "common/log.h"
#include "support/log_capture.h"

namespace kavro::rinex::detail {
namespace {

// A reading of `total` epochs, numbered by NumSat, with a warning for every epoch whose number
// is in `warnAt`; after `failAfter` epochs it throws std::bad_alloc.
struct FakeReading {
  int total = 0;
  std::vector<int> warnAt;
  int failAfter = -1;
  int next = 0;
  std::atomic<int> calls{0};

  size_t operator()(std::vector<ObsData>& out, size_t max) {
    ++calls;
    size_t n = 0;
    while (n < max && next < total) {
      if (next == failAfter) throw std::bad_alloc();
      for (int w : warnAt) {
        if (w == next) logger::Warnf("epoch %d: odd\n", next);
      }
      ObsData ep;
      ep.NumSat = next++;
      out.push_back(std::move(ep));
      ++n;
    }
    return n;
  }
};

std::vector<int> numbers(const std::vector<ObsData>& eps) {
  std::vector<int> v;
  for (const auto& e : eps) v.push_back(e.NumSat);
  return v;
}

TEST(EpochReadAheadTest, GivesTheEpochsAndMessagesOfReadingInTheCallersThread) {
  struct Case {
    const char* name;
    int total;
    size_t batch, depth, max;
  };
  const Case cases[] = {
      {"no epochs", 0, 4, 2, 5},
      {"fewer than one call", 3, 4, 2, 5},
      {"exactly one call", 5, 4, 2, 5},
      {"calls larger than batches", 100, 3, 2, 7},
      {"calls smaller than batches", 100, 16, 3, 5},
      {"batch of one, depth of one", 20, 1, 1, 2},
      {"end on a batch boundary", 32, 8, 2, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> warnAt;
    for (int i = 0; i < c.total; i += 3) warnAt.push_back(i);
    FakeReading direct{c.total, warnAt};
    std::vector<ObsData> want;
    testing::LogCapture wantLog;
    while (direct(want, c.max) == c.max) {
    }
    const auto wantMsgs = wantLog.Messages();

    testing::LogCapture log;
    FakeReading r{c.total, warnAt};
    std::vector<ObsData> got;
    {
      EpochReadAhead ahead([&](std::vector<ObsData>& out, size_t max) { return r(out, max); }, c.batch, c.depth);
      for (;;) {
        const size_t before = got.size();
        const size_t n = ahead.Next(got, c.max);
        EXPECT_EQ(got.size() - before, n);
        if (n < c.max) break;
      }
      EXPECT_EQ(ahead.Next(got, c.max), 0u);  // done stays done
      if (c.total < static_cast<int>(c.max)) {
        EXPECT_EQ(r.calls.load(), 1);  // no thread for one call
      }
    }
    EXPECT_EQ(numbers(got), numbers(want));
    EXPECT_EQ(log.Messages(), wantMsgs);
  }
}

TEST(EpochReadAheadTest, MessagesComeWithTheEpochsTheyWereGivenWith) {
  testing::LogCapture log;
  FakeReading r{40, {0, 10, 30}};
  EpochReadAhead ahead([&](std::vector<ObsData>& out, size_t max) { return r(out, max); }, 4, 2);
  std::vector<ObsData> got;
  ASSERT_EQ(ahead.Next(got, 4), 4u);  // read in the caller's thread
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"epoch 0: odd\n"});
  ASSERT_EQ(ahead.Next(got, 4), 4u);  // epochs 4-7: the thread may have read 8-15, not said yet
  EXPECT_EQ(log.Lines().size(), 1u);
  ASSERT_EQ(ahead.Next(got, 4), 4u);  // epochs 8-11
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"epoch 0: odd\n", "epoch 10: odd\n"}));
}

TEST(EpochReadAheadTest, StoppingEarlyJoinsTheThreadAndDropsWhatWasNotTaken) {
  testing::LogCapture log;
  FakeReading r{100000, {5000}};
  {
    EpochReadAhead ahead([&](std::vector<ObsData>& out, size_t max) { return r(out, max); }, 8, 2);
    std::vector<ObsData> got;
    ahead.Next(got, 8);
    ahead.Next(got, 8);
    EXPECT_EQ(numbers(got).back(), 15);
  }
  // Reading stopped a few batches ahead, and its messages went with it.
  EXPECT_LT(r.next, 100);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(EpochReadAheadTest, AnExceptionOfTheReadingComesAfterTheMessagesBeforeIt) {
  testing::LogCapture log;
  FakeReading r{100, {2, 6}, 7};
  EpochReadAhead ahead([&](std::vector<ObsData>& out, size_t max) { return r(out, max); }, 4, 2);
  std::vector<ObsData> got;
  ASSERT_EQ(ahead.Next(got, 4), 4u);
  EXPECT_THROW(ahead.Next(got, 4), std::bad_alloc);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"epoch 2: odd\n", "epoch 6: odd\n"}));
  EXPECT_EQ(ahead.Next(got, 4), 0u);  // the reading ended with it
}

}  // namespace
}  // namespace kavro::rinex::detail
