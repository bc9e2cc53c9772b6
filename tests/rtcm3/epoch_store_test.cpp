/*
 * Tests EpochList and EpochTimes against plain vectors. Each container is filled from generated
 * message streams or value series, then read back in order, by index and through a copy. Each is
 * also searched with LowerBoundSeq or LowerBound, and the answers are compared with
 * std::lower_bound over the same vector. steadyStream and randomStream build the EpochMsg
 * sequences, and same and text compare and print them field by field. A refused push_back must
 * return false and leave the list as it was.
 */
#include "rtcm3/epoch_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kavro::rtcm3 {
namespace {

// randomStream picks a letter with rng() % 7, so only these seven letters are drawn and never the
// terminating null.
constexpr char kSystems[] = "GREJCSI";

// Equality over the seven fields the generators set; a mismatch is then printed with text.
bool same(const EpochMsg& a, const EpochMsg& b) {
  return a.Offset == b.Offset && a.Seq == b.Seq && a.Tag == b.Tag && a.File == b.File && a.Len == b.Len &&
         a.Sys == b.Sys && a.NumSat == b.NumSat;
}

std::string text(const EpochMsg& m) {
  return "{file " + std::to_string(m.File) + " offset " + std::to_string(m.Offset) + " seq " + std::to_string(m.Seq) +
         " tag " + std::to_string(m.Tag) + " sys " + std::string(1, m.Sys) + " len " + std::to_string(m.Len) +
         " sats " + std::to_string(m.NumSat) + "}";
}

// A stream of one message per system each second, other messages between them now and then,
// frames of fixed lengths one after the other: what a receiver's log is.
std::vector<EpochMsg> steadyStream(size_t seconds, uint32_t startTow, int otherEvery) {
  // Offsets grow by each frame's length, and sequence numbers grow by one per message, gaps
  // included.
  std::vector<EpochMsg> out;
  uint64_t offset = 0;
  uint32_t seq = 0;
  for (size_t k = 0; k < seconds; ++k) {
    // Milliseconds of week, wrapped at 604'800'000: with startTow 604'000'000, second 800 gives
    // exactly 604'800'000, which wraps to 0.
    const uint32_t tow = static_cast<uint32_t>((startTow + k * 1000) % 604'800'000);
    for (const char sys : std::string("GREJC")) {
      // A multiple of otherEvery takes an extra 68-byte frame and a sequence number before the
      // next message, leaving holes in Offset and Seq; 0 turns this off and avoids a modulo by
      // zero.
      if (otherEvery > 0 && (seq % static_cast<uint32_t>(otherEvery)) == 0) {
        offset += 68;  // a 1013 or an ephemeris
        ++seq;
      }
      EpochMsg m;
      m.Offset = offset;
      m.Seq = seq++;
      m.Sys = sys;
      // GLONASS: day of week above the time of day, which runs over at midnight.
      m.Tag = sys == 'R' ? (tow / 86'400'000) << 27 | (tow % 86'400'000) : tow;
      // QZSS carries 2 satellites; the others cycle through 9, 10 and 11, changing every 600
      // seconds, so Len varies (9 satellites give 220).
      m.NumSat = static_cast<uint8_t>(sys == 'J' ? 2 : 9 + (k / 600) % 3);
      m.Len = static_cast<uint16_t>(40 + 20 * m.NumSat);
      // Six bytes of frame around each payload, as an RTCM3 header and CRC take.
      offset += m.Len + 6;
      out.push_back(m);
    }
  }
  return out;
}

// Every field drawn at random within what the list keeps, the inputs changing now and then.
std::vector<EpochMsg> randomStream(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<EpochMsg> out;
  uint64_t offset = 0;
  uint32_t seq = 0;
  uint16_t file = 0;
  for (size_t k = 0; k < n; ++k) {
    // About one message in 97 starts a new file, with its offset reset below 1000.
    if (rng() % 97 == 0) {
      ++file;
      offset = rng() % 1000;
    }
    EpochMsg m;
    // One step in three jumps up to 2^40 bytes, so offsets soon reach the 2^44 - 1 cap below, the
    // largest a list accepts.
    offset += rng() % 3 == 0 ? rng() % (uint64_t{1} << 40) : rng() % 50;
    m.Offset = std::min(offset, (uint64_t{1} << 44) - 1);
    // Seq rises by at least one, and now and then by up to 100000, so it is strictly increasing
    // and never 0.
    seq += 1 + static_cast<uint32_t>(rng() % 3 == 0 ? rng() % 100000 : 0);
    m.Seq = seq;
    m.Tag = static_cast<uint32_t>(rng() % (uint64_t{1} << 30));
    m.File = file;
    // Len below 1024 and NumSat below 128 stay inside the limits RefusesWhatItCannotKeep shows
    // refused.
    m.Len = static_cast<uint16_t>(rng() % 1024);
    m.Sys = kSystems[rng() % 7];
    m.NumSat = static_cast<uint8_t>(rng() % 128);
    out.push_back(m);
  }
  return out;
}

// Keeps the first n messages; steadyStream(52, 0, 0) gives 260, cut here to 256.
std::vector<EpochMsg> firstOf(std::vector<EpochMsg> msgs, size_t n) {
  msgs.resize(n);
  return msgs;
}

TEST(EpochListTest, KeepsEveryField) {
  const struct {
    std::string name;
    std::vector<EpochMsg> msgs;
  } cases[] = {
      {"one message", steadyStream(1, 0, 0)},
      {"a whole block", firstOf(steadyStream(52, 0, 0), 256)},
      {"steady, one second a block and a message", steadyStream(52, 0, 0)},
      {"steady, other messages between", steadyStream(3000, 5000, 7)},
      {"across the week's edge and midnight", steadyStream(2000, 604'000'000, 11)},
      {"every field at random", randomStream(5000, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EpochList list;
    for (const EpochMsg& m : c.msgs) ASSERT_TRUE(list.push_back(m));
    ASSERT_EQ(list.size(), c.msgs.size());
    EXPECT_TRUE(same(list.front(), c.msgs.front()));
    EXPECT_TRUE(same(list.back(), c.msgs.back()));
    // In order, through the iterators, then from far apart places in turn.
    size_t i = 0;
    for (const EpochMsg m : list) {
      ASSERT_TRUE(same(m, c.msgs[i])) << i << ": " << text(m) << " kept for " << text(c.msgs[i]);
      ++i;
    }
    // A fixed seed keeps the random indices the same on every run.
    std::mt19937 rng(7);
    for (int k = 0; k < 2000; ++k) {
      const size_t j = rng() % c.msgs.size();
      ASSERT_TRUE(same(list[j], c.msgs[j])) << j << ": " << text(list[j]) << " kept for " << text(c.msgs[j]);
    }
    // A copy reads the same.
    const EpochList copy = list;
    // Every 37th index is enough to spread the checks over all blocks of the copy.
    for (size_t j = 0; j < c.msgs.size(); j += 37) ASSERT_TRUE(same(copy[j], c.msgs[j])) << j;
  }
}

TEST(EpochListTest, RefusesWhatItCannotKeep) {
  EpochMsg ok;
  ok.Sys = 'G';
  ok.Len = 100;
  const struct {
    std::string name;
    std::function<void(EpochMsg&)> change;
  } cases[] = {
      {"offset beyond 16 TiB", [](EpochMsg& m) { m.Offset = uint64_t{1} << 44; }},
      {"payload longer than a frame holds", [](EpochMsg& m) { m.Len = 1024; }},
      {"more satellites than a mask holds", [](EpochMsg& m) { m.NumSat = 128; }},
      {"no system", [](EpochMsg& m) { m.Sys = 0; }},
      {"a system no MSM7 message has", [](EpochMsg& m) { m.Sys = 'X'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EpochList list;
    ASSERT_TRUE(list.push_back(ok));
    EpochMsg bad = ok;
    // Seq 1 follows ok's Seq 0, so only the changed field can be the cause of a refusal.
    bad.Seq = 1;
    c.change(bad);
    EXPECT_FALSE(list.push_back(bad));
    // A refused message leaves the list as it was.
    EXPECT_EQ(list.size(), 1u);
  }
}

TEST(EpochListTest, LowerBoundSeq) {
  // The sizes include 0 and straddle 256, so the search meets an empty list and a block edge.
  for (const size_t n : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{3000}}) {
    SCOPED_TRACE(n);
    const std::vector<EpochMsg> msgs = randomStream(n, 3);
    EpochList list;
    for (const EpochMsg& m : msgs) ASSERT_TRUE(list.push_back(m));
    // randomStream never yields Seq 0, so m.Seq - 1 does not wrap.
    std::vector<uint32_t> probes = {0, 1, std::numeric_limits<uint32_t>::max()};
    for (const EpochMsg& m : msgs) {
      probes.push_back(m.Seq);
      probes.push_back(m.Seq + 1);
      probes.push_back(m.Seq - 1);
    }
    for (const uint32_t seq : probes) {
      // This reference answer is valid because Seq increases along the stream.
      const auto want =
          std::lower_bound(msgs.begin(), msgs.end(), seq, [](const EpochMsg& m, uint32_t s) { return m.Seq < s; }) -
          msgs.begin();
      ASSERT_EQ(list.LowerBoundSeq(seq), static_cast<size_t>(want)) << seq;
    }
  }
}

// Ways of filling the times, each to end with the values given.
enum class Fill { Appended, SetInOrder, SetAtRandom, SetTwice };

TEST(EpochTimesTest, KeepsEveryValue) {
  std::mt19937_64 rng(11);
  auto series = [&](size_t n, const std::function<int64_t(size_t)>& at) {
    std::vector<int64_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = at(i);
    return v;
  };
  // 1.4e9 seconds in nanoseconds.
  const int64_t t0 = int64_t{1'400'000'000} * 1'000'000'000;
  const struct {
    std::string name;
    std::vector<int64_t> vals;
  } cases[] = {
      {"one", {t0}},
      {"1 Hz, five messages an epoch", series(3000, [&](size_t i) { return t0 + int64_t(i / 5) * 1'000'000'000; })},
      {"10 Hz", series(1000, [&](size_t i) { return t0 + int64_t(i) * 100'000'000; })},
      {"all alike", series(600, [&](size_t) { return t0; })},
      {"nanoseconds at random", series(2000, [&](size_t) { return static_cast<int64_t>(rng()); })},
      {"the ends of the range",
       series(
           700,
           [&](size_t i) {
             // Neighbouring values jump across the whole int64 range, and to 0 and -1.
             const int64_t ends[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 0, -1};
             return ends[i % 4];
           })},
  };
  for (const auto& c : cases) {
    for (const Fill fill : {Fill::Appended, Fill::SetInOrder, Fill::SetAtRandom, Fill::SetTwice}) {
      SCOPED_TRACE(c.name + ", fill " + std::to_string(static_cast<int>(fill)));
      const size_t n = c.vals.size();
      EpochTimes times;
      if (fill == Fill::Appended) {
        for (const int64_t v : c.vals) times.push_back(v);
      } else {
        // The placeholder 12345 is overwritten by Set at every index.
        times.assign(n, 12345);
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = i;
        if (fill == Fill::SetAtRandom) std::shuffle(order.begin(), order.end(), rng);
        if (fill == Fill::SetTwice) {
          // Writing ~v first means every slot is later rewritten with a value that differs in
          // every bit.
          for (const size_t i : order) times.Set(i, ~c.vals[i]);
        }
        for (const size_t i : order) times.Set(i, c.vals[i]);
      }
      ASSERT_EQ(times.size(), n);
      EXPECT_EQ(times.front(), c.vals.front());
      EXPECT_TRUE(std::equal(times.begin(), times.end(), c.vals.begin()));
      for (int k = 0; k < 1000; ++k) {
        const size_t j = rng() % n;
        ASSERT_EQ(times[j], c.vals[j]) << j;
      }
      const EpochTimes copy = times;
      EXPECT_TRUE(std::equal(copy.begin(), copy.end(), c.vals.begin()));
    }
  }
}

TEST(EpochTimesTest, AssignedValues) {
  EpochTimes times;
  times.assign(1000, 7);
  EXPECT_EQ(times.size(), 1000u);
  EXPECT_TRUE(std::all_of(times.begin(), times.end(), [](int64_t v) { return v == 7; }));
  times.Set(500, 8);
  times.assign(3, 0);
  EXPECT_EQ(std::vector<int64_t>(times.begin(), times.end()), (std::vector<int64_t>{0, 0, 0}));
}

TEST(EpochTimesTest, LowerBound) {
  std::mt19937_64 rng(5);
  // Runs of values that do not decrease, each after a fall, as the stretches of a run lie.
  std::vector<int64_t> vals;
  // t falls by 5'000'000 at i = 0, 900, 1800 and 2700, then rises by 0, 1000 or 2000 per step, so
  // each run of 900 values is non-decreasing while the whole series is not.
  int64_t t = 1'000'000;
  for (size_t i = 0; i < 3000; ++i) {
    if (i % 900 == 0) t -= 5'000'000;
    t += static_cast<int64_t>(rng() % 3) * 1000;
    vals.push_back(t);
  }
  EpochTimes times;
  times.assign(vals.size(), 0);
  for (size_t i = 0; i < vals.size(); ++i) times.Set(i, vals[i]);
  // Every range lies within one run, as LowerBound's sorted input needs; {300, 300} is empty and
  // {10, 11} holds one value.
  const std::pair<size_t, size_t> ranges[] = {{0, 900},   {900, 1800}, {1800, 2700}, {2700, 3000}, {10, 11},
                                              {250, 260}, {256, 512},  {300, 300},   {1000, 1700}};
  for (const auto& [from, to] : ranges) {
    SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
    // Probed with the block of the range's end open for writing and without.
    for (const bool open : {false, true}) {
      // Rewriting the last value of the range with itself leaves the values unchanged but opens
      // its block for writing; an empty range has no such index.
      if (open && to > from) times.Set(to - 1, vals[to - 1]);
      // The extremes test both ends, and each value ±1 tests ties and gaps.
      std::vector<int64_t> probes = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
      for (size_t i = from; i < to; ++i) probes.insert(probes.end(), {vals[i] - 1, vals[i], vals[i] + 1});
      for (const int64_t v : probes) {
        const auto want = std::lower_bound(vals.begin() + static_cast<std::ptrdiff_t>(from),
                                           vals.begin() + static_cast<std::ptrdiff_t>(to), v) -
                          vals.begin();
        ASSERT_EQ(times.LowerBound(from, to, v), static_cast<size_t>(want)) << v;
      }
    }
  }
}

}  // namespace
}  // namespace kavro::rtcm3
