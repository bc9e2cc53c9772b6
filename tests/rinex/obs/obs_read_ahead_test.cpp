#include "rinex/obs/obs_read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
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

// Calls of the sizes in `sizes`, in turn, until one returns short; the calls whose place is in
// `muted` run with the caller's messages muted.
template <class NextFn>
std::vector<ObsData> readInCalls(NextFn next, const std::vector<size_t>& sizes, const std::vector<size_t>& muted) {
  std::vector<ObsData> got;
  for (size_t call = 0;; ++call) {
    const size_t max = sizes[call % sizes.size()];
    std::optional<logger::Muted> m;
    if (std::find(muted.begin(), muted.end(), call) != muted.end()) m.emplace();
    const size_t before = got.size();
    const size_t n = next(got, max);
    EXPECT_EQ(got.size() - before, n);
    if (n < max) break;
  }
  return got;
}

TEST(EpochReadAheadTest, GivesTheEpochsAndMessagesOfReadingInTheCallersThread) {
  struct Case {
    const char* name;
    int total;
    size_t batch, depth;
    std::vector<size_t> sizes, muted;
  };
  const Case cases[] = {
      {"no epochs", 0, 4, 2, {5}, {}},
      {"fewer than one call", 3, 4, 2, {5}, {}},
      {"exactly one call", 5, 4, 2, {5}, {}},
      {"calls larger than batches", 100, 3, 2, {7}, {}},
      {"calls smaller than batches", 100, 16, 3, {5}, {}},
      {"batch of one, depth of one", 20, 1, 1, {2}, {}},
      {"end on a batch boundary", 32, 8, 2, {8}, {}},
      {"calls of changing size, some muted", 100, 8, 2, {2, 5, 13, 1}, {1, 2, 5, 9}},
      {"muted across a batch boundary", 60, 16, 2, {10, 3}, {1, 3}},
      {"the end in a muted call", 30, 8, 2, {4}, {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> warnAt;
    for (int i = 0; i < c.total; i += 3) warnAt.push_back(i);
    FakeReading direct{c.total, warnAt};
    std::vector<std::string> wantMsgs;
    std::vector<ObsData> want;
    {
      testing::LogCapture log;
      want = readInCalls([&](std::vector<ObsData>& out, size_t max) { return direct(out, max); }, c.sizes, c.muted);
      wantMsgs = log.Messages();
    }

    testing::LogCapture log;
    FakeReading r{c.total, warnAt};
    std::vector<ObsData> got;
    {
      EpochReadAhead ahead([&](std::vector<ObsData>& out, size_t max) { return r(out, max); }, c.batch, c.depth);
      got = readInCalls([&](std::vector<ObsData>& out, size_t max) { return ahead.Next(out, max); }, c.sizes, c.muted);
      EXPECT_EQ(ahead.Next(got, 5), 0u);  // done stays done
      if (c.total < static_cast<int>(EpochReadAhead::kLead)) {
        EXPECT_EQ(r.calls.load(), 1);  // no thread for a reading shorter than the lead
      }
    }
    EXPECT_EQ(numbers(got), numbers(want));
    EXPECT_EQ(log.Messages(), wantMsgs);
  }
}

TEST(EpochReadAheadTest, AFirstLookCostsNoThread) {
  FakeReading r{100, {}};
  EpochReadAhead ahead([&](std::vector<ObsData>& out, size_t max) { return r(out, max); }, 8, 2);
  std::vector<ObsData> got;
  ASSERT_EQ(ahead.Next(got, EpochReadAhead::kLead), EpochReadAhead::kLead);
  // Read in the caller's thread, and nothing read ahead: no thread runs until the next call.
  EXPECT_EQ(r.calls.load(), 1);
  EXPECT_EQ(r.next, static_cast<int>(EpochReadAhead::kLead));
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
  EXPECT_EQ(numbers(got), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));  // the epochs before it are in
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"epoch 2: odd\n", "epoch 6: odd\n"}));
  EXPECT_EQ(ahead.Next(got, 4), 0u);  // the reading ended with it
}

}  // namespace
}  // namespace kavro::rinex::detail
