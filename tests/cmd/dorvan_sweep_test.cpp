// dorvan over generated RTCM 3 logs across the whole week: every epoch and every record it
// writes set beside the generator's truth. This is a slice of the sweep (every value of every
// dimension at least once, with the cases of known faults); bench/dorvan_sweep.sh runs the whole
// of it against any build.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rtcm3/stream_sweep.h"
#include "rtcm3/sweep_cases.h"
#include "rtcm3/sweep_verdict.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {

namespace {

namespace fs = std::filesystem;
using sweep::Case;

// The slice's cases in shards: each ctest test starts a sanitized test binary, which costs as
// much as a case, so a shard runs a few cases in turn (each named in its failure).
constexpr size_t kShards = 16;

// Cases of faults still open, each with what goes wrong. They still run: one that comes out
// right fails here, so that it leaves this list and guards the mend from then on.
const std::set<std::string>& openFaults() {
  static const std::set<std::string> open = {};
  return open;
}

class DorvanSweepTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  TempDir home_;
};

TEST_P(DorvanSweepTest, EveryEpochAndRecordAtItsTrueTime) {
  const std::vector<Case> cases = sweep::Slice();
  for (size_t i = GetParam(); i < cases.size(); i += kShards) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Name());
    TempDir work;
    const sweep::Stream s = sweep::Generate(c);
    std::vector<std::string> inputs;
    for (const auto& f : s.files) {
      WriteFileText(work.Path() / f.name, f.bytes);
      inputs.push_back((work.Path() / f.name).string());
    }
    const fs::path obs = work.Path() / "out.obs", nav = work.Path() / "out.nav";
    const RunResult r =
        RunKavro(sweep::DorvanArgs(c, inputs, obs.string(), nav.string()), {{"HOME", home_.Path().string()}});
    sweep::RunOutput out{r.status, StripLogPrefixes(r.err), "", ""};
    if (fs::exists(obs)) out.obs = ReadFileText(obs);
    if (fs::exists(nav)) out.nav = ReadFileText(nav);
    const sweep::Verdict v = sweep::Judge(c, s, out);
    std::string details;
    for (size_t k = 0; k < v.details.size() && k < 20; ++k) details += "  " + v.details[k] + "\n";
    if (openFaults().contains(c.Name())) {
      EXPECT_FALSE(v.ok) << "comes out right now: take it off the list of open faults";
      continue;
    }
    EXPECT_TRUE(v.ok) << v.summary << "\n" << details << "standard error:\n" << out.err.substr(0, 1500);
  }
}

// "07": the shard's number.
std::string testName(const ::testing::TestParamInfo<size_t>& info) {
  return (info.param < 10 ? "0" : "") + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Slice, DorvanSweepTest, ::testing::Range<size_t>(0, kShards), testName);

// Every case of the open faults is one of the slice's.
TEST(DorvanSweepCases, OpenFaultsAreCasesOfTheSlice) {
  std::set<std::string> names;
  for (const Case& c : sweep::Slice()) names.insert(c.Name());
  for (const std::string& n : openFaults()) EXPECT_TRUE(names.contains(n)) << n;
}

// A log that states no date shows no pause of whole days: its second session may be written
// where the first ends, and then the record both send for one clock time across the pause is
// written once for both sessions (once, or once per sending of both). Written on top of the
// first session it is wrong all the same.
TEST(DorvanSweepJudge, UndatedSessionsMayMeetAtOneRecord) {
  Case c;
  c.start = sweep::Gps(2024, 3, 16, 3);
  c.length = 26 * 3600;
  c.ephInterval = 1800;
  c.resend = 60;
  c.systems = sweep::Systems::R;
  c.gloDayGiven = false;
  c.second = sweep::Second::Gap2d;
  ASSERT_FALSE(c.Dated());
  const sweep::Stream s = sweep::Generate(c);
  const int64_t pause = c.SecondStart() - (c.start + c.length);
  struct Row {
    const char* name;
    int64_t firstShift;   // where the first session is written, from its true times
    int64_t secondShift;  // ... and the second
    bool once;            // each record written once, else once per sending
    bool ok;
  };
  const Row rows[] = {
      {"apart, as sent", 0, 0, false, true},
      {"where the first ends, once per sending", 0, -pause, false, true},
      {"where the first ends, once", 0, -pause, true, true},
      {"a day into the first", 0, -pause - sweep::kDay, false, false},
      // The first session's items then fit a shift of one day too: the second lies in its span.
      {"both moved two days back, the second where the first ends", -2 * sweep::kDay, -2 * sweep::kDay - pause, false,
       true},
      {"both moved two days back, the second a day into the first", -2 * sweep::kDay, -3 * sweep::kDay - pause, false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::map<std::pair<std::string, int64_t>, int> lines;
    for (const auto& r : s.records) {
      const int64_t at = r.time + (r.session == 1 ? row.secondShift : row.firstShift);
      lines[{r.sat, at}] = row.once ? 1 : lines[{r.sat, at}] + r.copies;
    }
    sweep::RunOutput out;
    out.status = 0;
    out.nav = std::string(60, ' ') + "END OF HEADER\n";
    for (const auto& [key, n] : lines) {
      // "R03 2024 03 16 02 45 00", as a navigation record's first line starts.
      std::string when = sweep::CivilText(key.second);
      std::replace_if(when.begin(), when.end(), [](char ch) { return ch == '-' || ch == ':'; }, ' ');
      for (int i = 0; i < n; ++i) out.nav += key.first + " " + when + "\n";
    }
    const sweep::Verdict v = sweep::Judge(c, s, out);
    EXPECT_EQ(v.ok, row.ok) << v.summary;
  }
}

// "2024 03 16 02 45 00": a time as RINEX lines of records and epochs start.
std::string rinexTime(int64_t t) {
  std::string when = sweep::CivilText(t);
  std::replace_if(when.begin(), when.end(), [](char ch) { return ch == '-' || ch == ':'; }, ' ');
  return when;
}

// A GLONASS log whose records state no day, with one epoch amid them: the epoch states only its
// day of week and time of day. Given no date, the log may move as a whole, the epoch with it by
// whole weeks; a date given still holds the epoch to its true time.
TEST(DorvanSweepJudge, UndatedLoneEpochMovesWithItsRecords) {
  Case c;
  c.start = sweep::Gps(2024, 3, 17, 9);
  c.length = 26 * 3600;
  c.ephInterval = 1800;
  c.resend = 300;
  c.systems = sweep::Systems::R;
  c.gloDayGiven = false;
  c.stray = sweep::Stray::LoneEpoch;
  ASSERT_FALSE(c.Dated());
  ASSERT_TRUE(c.Valid());
  const sweep::Stream s = sweep::Generate(c);
  ASSERT_TRUE(s.epochs.empty());
  const int64_t week = sweep::kWeek, day = sweep::kDay;
  struct Row {
    const char* name;
    sweep::AprDate apr;
    int64_t records;  // where the records are written, from their true times
    int64_t epoch;    // ... and the epoch
    bool ok;
  };
  const Row rows[] = {
      {"as sent", sweep::AprDate::None, 0, 0, true},
      {"all moved 143 weeks", sweep::AprDate::None, 143 * week, 143 * week, true},
      {"all moved a week back", sweep::AprDate::None, -week, -week, true},
      {"the epoch moved a week, the records not", sweep::AprDate::None, 0, week, false},
      // Its day of week is stated: a day's move loses it.
      {"all moved a day", sweep::AprDate::None, day, day, false},
      {"a date given, all moved a week", sweep::AprDate::DayAfter2, week, week, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c.aprdate = row.apr;
    sweep::RunOutput out;
    out.status = 0;
    out.nav = std::string(60, ' ') + "END OF HEADER\n";
    for (const auto& r : s.records) {
      for (int i = 0; i < r.copies; ++i) out.nav += r.sat + " " + rinexTime(r.time + row.records) + "\n";
    }
    out.obs = std::string(60, ' ') + "END OF HEADER\n> " + rinexTime(s.stray.item.time + row.epoch) + "  0.0000000  0  1\n";
    const sweep::Verdict v = sweep::Judge(c, s, out);
    EXPECT_EQ(v.ok, row.ok) << v.summary;
  }
}

// A satellite's sets differ in their orbit values from one upload to the next, so two sets a
// week apart never read alike apart from their week (their issues of data wrap and may meet).
// The converter may then take a body read under two weeks for one set sent across the week's
// edge; a generator that repeats bodies a week on would build logs no satellite sends.
TEST(DorvanSweepStream, SetsAWeekApartDifferBeyondTheirWeek) {
  struct Row {
    const char* name;
    sweep::Systems systems;
    unsigned type;    // the message of the system's Keplerian sets
    size_t weekBit;   // where its week field starts in the message, bits
    size_t weekBits;  // its width
  };
  const Row rows[] = {
      {"GPS", sweep::Systems::G, 1019, 18, 10},
      {"QZSS", sweep::Systems::J, 1044, 446, 10},
      {"Galileo I/NAV", sweep::Systems::E, 1046, 18, 12},
      {"BeiDou", sweep::Systems::C, 1042, 18, 13},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Case c;
    c.start = sweep::Gps(2024, 3, 16);
    c.length = 15 * sweep::kDay;  // two weeks' edges, every set sent once
    c.ephInterval = 1800;
    c.resend = 0;
    c.systems = row.systems;
    const sweep::Stream s = sweep::Generate(c);
    ASSERT_EQ(s.files.size(), 1u);
    const std::string& b = s.files[0].bytes;
    std::map<std::string, int> bodies;  // message less its week -> sendings
    size_t sets = 0;
    for (size_t at = 0; at + 6 <= b.size();) {
      ASSERT_EQ(static_cast<uint8_t>(b[at]), 0xD3) << "frame at " << at;
      const size_t len = (static_cast<uint8_t>(b[at + 1]) & 3u) << 8 | static_cast<uint8_t>(b[at + 2]);
      std::string msg = b.substr(at + 3, len);
      at += 3 + len + 3;
      const unsigned type = static_cast<uint8_t>(msg[0]) << 4 | static_cast<uint8_t>(msg[1]) >> 4;
      if (type != row.type) continue;
      for (size_t i = row.weekBit; i < row.weekBit + row.weekBits; ++i) msg[i / 8] &= ~(0x80 >> (i % 8));
      ++sets;
      ++bodies[msg];
    }
    EXPECT_GT(sets, 0u);
    EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(), [](const auto& b) { return b.second > 1; }), 0)
        << "sets of one body under several weeks, of " << sets;
  }
}

// Each frame's message number, file by file.
std::vector<std::vector<unsigned>> messageTypes(const sweep::Stream& s) {
  std::vector<std::vector<unsigned>> out;
  for (const auto& f : s.files) {
    out.emplace_back();
    const std::string& b = f.bytes;
    for (size_t at = 0; at + 6 <= b.size();) {
      const size_t len = (static_cast<uint8_t>(b[at + 1]) & 3u) << 8 | static_cast<uint8_t>(b[at + 2]);
      out.back().push_back(static_cast<uint8_t>(b[at + 3]) << 4 | static_cast<uint8_t>(b[at + 4]) >> 4);
      at += 3 + len + 3;
    }
  }
  return out;
}

// 1013s go to the sessions that send them and to no other: a log whose later session alone
// sends them has a first session that nothing but its own messages dates.
TEST(DorvanSweepStream, StationDatesInTheSessionsThatSendThem) {
  struct Row {
    const char* name;
    sweep::With1013 with1013;
    bool first, later;  // whether the session's files hold 1013s
  };
  const Row rows[] = {
      {"none", sweep::With1013::None, false, false},
      {"each", sweep::With1013::Each, true, true},
      {"the first alone", sweep::With1013::First, true, false},
      {"the later alone", sweep::With1013::Later, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Case c;
    c.start = sweep::Gps(2024, 3, 16, 18);
    c.resend = 300;
    c.systems = sweep::Systems::G;
    c.msm7Rate = 60;
    c.with1013 = row.with1013;
    c.layout = sweep::Layout::Split;  // each session's halves in files of their own
    c.second = sweep::Second::Gap7d;
    ASSERT_TRUE(c.Valid());
    const auto types = messageTypes(sweep::Generate(c));
    ASSERT_EQ(types.size(), 4u);
    for (size_t f = 0; f < types.size(); ++f) {
      SCOPED_TRACE("file " + std::to_string(f + 1));
      const bool want = f < 2 ? row.first : row.later;
      EXPECT_EQ(std::count(types[f].begin(), types[f].end(), 1013u), want ? 3 : 0);
    }
  }
}

// In a GLONASS log whose records state no day, 1013s date only the session that sends them: it
// is held to its true times, while the session without them may move by whole days as a log
// that states no date may.
TEST(DorvanSweepJudge, OnlyASessionWithItsOwnDatesIsHeldToThem) {
  const int64_t week = sweep::kWeek, day = sweep::kDay;
  struct Row {
    const char* name;
    sweep::With1013 with1013;
    int64_t firstShift;   // where the first session is written, from its true times
    int64_t secondShift;  // ... and the second
    bool ok;
  };
  const Row rows[] = {
      {"later dated, both as sent", sweep::With1013::Later, 0, 0, true},
      {"later dated, the first a week back", sweep::With1013::Later, -week, 0, true},
      {"later dated, the first a day on", sweep::With1013::Later, day, 0, true},
      {"later dated, the later a week on", sweep::With1013::Later, 0, week, false},
      {"later dated, the later a day back", sweep::With1013::Later, 0, -day, false},
      {"first dated, the later a week on", sweep::With1013::First, 0, week, true},
      {"first dated, the first a week on", sweep::With1013::First, week, 0, false},
      {"first dated, both a week on", sweep::With1013::First, week, week, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Case c;
    c.start = sweep::Gps(2024, 3, 17, 9);
    c.resend = 300;
    c.systems = sweep::Systems::R;
    c.gloDayGiven = false;
    c.with1013 = row.with1013;
    c.second = sweep::Second::Gap2d;
    ASSERT_TRUE(c.Valid());
    ASSERT_FALSE(c.Dated());
    const sweep::Stream s = sweep::Generate(c);
    sweep::RunOutput out;
    out.status = 0;
    out.nav = std::string(60, ' ') + "END OF HEADER\n";
    for (const auto& r : s.records) {
      out.nav += r.sat + " " + rinexTime(r.time + (r.session == 1 ? row.secondShift : row.firstShift)) + "\n";
    }
    const sweep::Verdict v = sweep::Judge(c, s, out);
    EXPECT_EQ(v.ok, row.ok) << v.summary;
  }
}

// A GLONASS log whose records state no day, where only the later of two sessions sends 1013s
// and a date given pins the first. Where the later starts whole weeks after the time of week the
// first ends, the stream shows no pause: the first's epochs run on into the later's, whose 1013s
// date them too, and a date given a week or more from those may yield to them. Where the times
// of week show the pause, the date given holds the first.
TEST(DorvanSweepJudge, AFirstSessionMayRunOnIntoALaterDatedOne) {
  const int64_t week = sweep::kWeek;
  struct Row {
    const char* name;
    sweep::Second second;
    int64_t firstShift;  // where the first session is written, from its true times (the later as sent)
    bool ok;
  };
  const Row rows[] = {
      {"a week on, the first at the date given", sweep::Second::Gap7d, 0, true},
      {"a week on, the first running on into the later", sweep::Second::Gap7d, week, true},
      {"a week on, the first a week before the date given", sweep::Second::Gap7d, -week, false},
      {"a week on, the first two weeks on", sweep::Second::Gap7d, 2 * week, false},
      {"five days on, the first at the date given", sweep::Second::Gap5d, 0, true},
      {"five days on, the first a week on", sweep::Second::Gap5d, week, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Case c;
    c.start = sweep::Gps(2024, 3, 16, 18);
    c.resend = 300;
    c.msm7Rate = 300;
    c.systems = sweep::Systems::R;
    c.gloDayGiven = false;
    c.with1013 = sweep::With1013::Later;
    c.second = row.second;
    c.aprdate = sweep::AprDate::Instant;
    ASSERT_TRUE(c.Valid());
    const sweep::Stream s = sweep::Generate(c);
    auto at = [&](const sweep::Item& item) { return item.time + (item.session == 0 ? row.firstShift : 0); };
    sweep::RunOutput out;
    out.status = 0;
    out.obs = std::string(60, ' ') + "END OF HEADER\n";
    for (const auto& e : s.epochs) out.obs += "> " + rinexTime(at(e)) + "  0.0000000  0  1\n";
    std::set<std::pair<std::string, int64_t>> records;  // each written once
    for (const auto& r : s.records) records.insert({r.sat, at(r)});
    out.nav = std::string(60, ' ') + "END OF HEADER\n";
    for (const auto& [sat, t] : records) out.nav += sat + " " + rinexTime(t) + "\n";
    const sweep::Verdict v = sweep::Judge(c, s, out);
    EXPECT_EQ(v.ok, row.ok) << v.summary;
  }
}

// The slice holds every value of every dimension, so that no value is left to the bench alone.
TEST(DorvanSweepCases, SliceCoversEveryValue) { EXPECT_EQ(sweep::Uncovered(sweep::Slice()), ""); }

}  // namespace
}  // namespace kavro::testing
