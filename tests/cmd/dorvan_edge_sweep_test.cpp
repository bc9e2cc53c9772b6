// dorvan over generated RTCM 3 logs near the week's edge as other receivers and casters make them:
// sets re-sent after their successors took over, week fields of the clock time, GLONASS epochs of
// day 7, the week's first set re-sent days later, rates to 10 Hz, lengths to 15 days, pauses to 28
// days, dates given weeks off. This is the slice of the later dimensions (sweep_cases.h
// EdgeSlice); bench/dorvan_sweep.sh runs the whole of them and a seeded random sweep against any
// build. Also the generator's and the judge's own rules for them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
using sweep::GloEpochDay;
using sweep::Systems;
using sweep::WeekField;

constexpr int64_t kHour = 3600, kMinute = 60, kDay = sweep::kDay;
constexpr size_t kShards = 8;

// Cases of the slice that the build still gets wrong, each with what goes wrong. They still run:
// one that comes out right fails here, so that it leaves this list and guards the mend from then
// on.
const std::set<std::string>& openFaults() {
  // clang-format off
  static const std::set<std::string> open = {
      // GLONASS epochs of day 7 beside Galileo records, two sessions 14 days apart, a far-week
      // stray: the second session's epochs on the first's day.
      "2024-03-20 Wed 10:00 +10m eph 120m/once RE R-no-day obs 15s nav,obs gap14d apr=day+21 stray=far-week "
      "R-dow7-alone",
      // The week's first Galileo set re-sent two days late: written a week early as well.
      "2024-06-08 Sat 23:00 +54h eph 30m/once E no-obs one-file apr=none sun-late=2d",
      // GLONASS epochs beside QZSS sets re-sent a day late alone, a 1013 at each session's start,
      // the second session a week on: its epochs a week early, its 1013 named far (so too before).
      "2019-04-12 Fri 07:00 +1h eph 60m/5m RJ R-no-day obs 300s 1013/once split gap7d apr=day-90 stale=1d stale-only",
      // GLONASS records without their day, a 1013 at the start alone: the second day's records on
      // the first day.
      "2024-06-09 Sun 19:00 +26h eph 60m/5m R R-no-day no-obs 1013/once one-file apr=day-21 stale=12h",
  };
  // clang-format on
  return open;
}

class DorvanEdgeSweepTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  TempDir home_;
};

TEST_P(DorvanEdgeSweepTest, EveryEpochAndRecordAtItsTrueTime) {
  const std::vector<Case> cases = sweep::EdgeSlice();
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

std::string testName(const ::testing::TestParamInfo<size_t>& info) {
  return (info.param < 10 ? "0" : "") + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Slice, DorvanEdgeSweepTest, ::testing::Range<size_t>(0, kShards), testName);

TEST(DorvanEdgeSweepCases, OpenFaultsAreCasesOfTheSlice) {
  std::set<std::string> names;
  for (const Case& c : sweep::EdgeSlice()) names.insert(c.Name());
  for (const std::string& n : openFaults()) EXPECT_TRUE(names.contains(n)) << n;
}

TEST(DorvanEdgeSweepCases, SliceCoversEveryLaterValue) { EXPECT_EQ(sweep::UncoveredLater(sweep::EdgeSlice()), ""); }

// 64-bit FNV-1a, to fingerprint logs.
uint64_t fnv(const std::string& s, uint64_t h = 1469598103934665603ULL) {
  for (unsigned char ch : s) {
    h ^= ch;
    h *= 1099511628211ULL;
  }
  return h;
}

// The first sweep's 19,008 cases stay as they were, names and logs, whatever the later
// dimensions add: a run of it on two builds years apart is the same run. (The fingerprints were
// taken of the sweep as it stood before them.)
TEST(DorvanEdgeSweepCases, TheFirstSweepIsAsItWas) {
  const std::vector<Case> full = sweep::FullSweep();
  ASSERT_EQ(full.size(), 19008u);
  uint64_t names = 1469598103934665603ULL, logs = names;
  for (size_t i = 0; i < full.size(); ++i) {
    names = fnv(full[i].Name() + "\n", names);
    if (i % 997 != 0) continue;
    for (const auto& f : sweep::Generate(full[i]).files) logs = fnv(f.bytes, fnv(f.name, logs));
  }
  EXPECT_EQ(names, 0x79c02344dca9d9fcULL) << std::hex << names;
  EXPECT_EQ(logs, 0x4bc015000e9ca5faULL) << std::hex << logs;
}

// Every case of every sweep is run again from its name alone.
TEST(DorvanEdgeSweepCases, EachCaseReadsBackFromItsName) {
  std::vector<Case> all = sweep::Slice();
  for (const Case& c : sweep::EdgeSlice()) all.push_back(c);
  const std::vector<sweep::Listed> edge = sweep::EdgeSweep();
  for (size_t i = 0; i < edge.size(); i += 7) all.push_back(edge[i].c);
  for (const Case& c : sweep::RandomSweep(300, 1)) all.push_back(c);
  const std::vector<Case> full = sweep::FullSweep();
  for (size_t i = 0; i < full.size(); i += 13) all.push_back(full[i]);
  for (const Case& c : all) {
    Case back;
    ASSERT_TRUE(Case::FromName(c.Name(), &back)) << c.Name();
    EXPECT_EQ(back.Name(), c.Name());
  }
  // The logs of a few small cases made from their names are the same bytes.
  for (const Case& c : sweep::EdgeSlice()) {
    if (c.length > 6 * kHour) continue;
    Case back;
    ASSERT_TRUE(Case::FromName(c.Name(), &back));
    const auto a = sweep::Generate(c), b = sweep::Generate(back);
    ASSERT_EQ(a.files.size(), b.files.size()) << c.Name();
    for (size_t f = 0; f < a.files.size(); ++f) EXPECT_EQ(a.files[f].bytes, b.files[f].bytes) << c.Name();
  }
  const char* const notNames[] = {
      "",
      "2024-06-08 Sat 23:30 +150m eph 60m/5m G obs 60s",
      "2024-06-08 Sat 23:30 +150m eph 60m/5m G obs 60s one-file apr=none stale=2x",
      "2024-06-08 Sat 23:30 +150m eph 60m/5m G obs 60s one-file apr=soon",
      "2024-06-08 Sun 23:30 +150m eph 60m/5m G obs 60s one-file apr=none",  // the day of week is the date's
      "2024-06-08 Sat 23:30 +150m eph 60m/5m X obs 60s one-file apr=none",
  };
  for (const char* n : notNames) {
    Case c;
    EXPECT_FALSE(Case::FromName(n, &c)) << n;
  }
}

TEST(DorvanEdgeSweepCases, RandomCasesFixedBySeed) {
  const auto a = sweep::RandomSweep(200, 7), b = sweep::RandomSweep(200, 7), other = sweep::RandomSweep(200, 8);
  ASSERT_EQ(a.size(), 200u);
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].Valid()) << a[i].Name();
    EXPECT_EQ(a[i].Name(), b[i].Name());
    same += a[i].Name() == other[i].Name();
  }
  EXPECT_LT(same, 5u);
}

// ---- the generator ----

// The payloads of a log's frames, file after file.
std::vector<std::string> payloads(const sweep::Stream& s) {
  std::vector<std::string> out;
  for (const auto& f : s.files) {
    const std::string& b = f.bytes;
    for (size_t at = 0; at + 6 <= b.size();) {
      const size_t len = (static_cast<uint8_t>(b[at + 1]) & 3u) << 8 | static_cast<uint8_t>(b[at + 2]);
      out.push_back(b.substr(at + 3, len));
      at += 3 + len + 3;
    }
  }
  return out;
}

// n bits of a message from bit at, most significant first.
int64_t bitsOf(const std::string& m, size_t at, size_t n) {
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) v = v << 1 | ((static_cast<uint8_t>(m[i / 8]) >> (7 - i % 8)) & 1);
  return v;
}

// GPS weeks of the edge: Saturday 2024-06-08 lies in week 2317, Sunday 06-09 starts 2318;
// 1019 carries them modulo 1024.
constexpr int64_t kOldWeek = 2317 % 1024, kNewWeek = 2318 % 1024;

// The 1019s of G05 whose week field and clock time's second of week are as given, sent at a
// time in [from, until) (GPS time): the time of the GPS MSM7 epoch that follows them, sent at the
// same minute.
size_t sendings(const sweep::Stream& s, int64_t week, int64_t tow, int64_t from, int64_t until) {
  const int64_t origin = sweep::Gps(2024, 6, 2);  // Sunday 00:00 of week 2317
  size_t pending = 0, n = 0;
  for (const std::string& m : payloads(s)) {
    const int64_t type = bitsOf(m, 0, 12);
    if (type == 1077) {
      int64_t now = origin + bitsOf(m, 24, 30) / 1000;
      if (now < sweep::Gps(2024, 6, 5)) now += sweep::kWeek;  // past the edge: week 2318
      if (now >= from && now < until) n += pending;
      pending = 0;
    } else if (type == 1019 && bitsOf(m, 12, 6) == 5) {
      pending += bitsOf(m, 18, 10) == week && bitsOf(m, 56, 16) * 16 == tow;
    }
  }
  return n;
}

// The week fields of the later dimensions, against the calendar: a set re-sent stale carries the
// week of the hour it was current in; a week field of the clock time names the new week for a
// Sunday set sent on Saturday; the week's first set re-sent late keeps its Saturday week.
TEST(DorvanEdgeSweepStream, WeekFieldsAsTheyWereSent) {
  const int64_t sat = sweep::Gps(2024, 6, 8), sun = sweep::Gps(2024, 6, 9), mon = sweep::Gps(2024, 6, 10);
  struct Row {
    const char* name;
    Case c;
    int64_t week, tow, from, until;
    size_t want;
  };
  // clang-format off
  const Row rows[] = {
      // The Sunday 00:00 set is current from Saturday 22:30 to 23:30 and never sent fresh in a log
      // from 23:30; 2 h later it is re-sent every 5 minutes for an hour, with Saturday's week.
      {"stale 2 h, Saturday's week", {.start = sat + 23 * kHour + 30 * kMinute, .length = 150 * kMinute, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60, .stale = 2 * kHour}, kOldWeek, 0, sun + 30 * kMinute,
       sun + 90 * kMinute, 12},
      {"stale 2 h, never the new week", {.start = sat + 23 * kHour + 30 * kMinute, .length = 150 * kMinute,
       .resend = 300, .systems = Systems::G, .msm7Rate = 60, .stale = 2 * kHour}, kNewWeek, 0, sat, mon, 0},
      {"stale 2 h, gone after its hour", {.start = sat + 23 * kHour + 30 * kMinute, .length = 150 * kMinute,
       .resend = 300, .systems = Systems::G, .msm7Rate = 60, .stale = 2 * kHour}, kOldWeek, 0, sun + 90 * kMinute,
       mon, 0},
      // Sets every 2 h, first sent 3 h ahead: the Sunday 00:00 set goes out from Saturday 21:00 to
      // 23:00, every 5 minutes.
      {"clock week on Saturday", {.start = sat + 21 * kHour, .length = 3 * kHour, .ephInterval = 7200, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60, .weekField = WeekField::Clock}, kNewWeek, 0, sat, sun, 24},
      {"clock week, not the week sent", {.start = sat + 21 * kHour, .length = 3 * kHour, .ephInterval = 7200,
       .resend = 300, .systems = Systems::G, .msm7Rate = 60, .weekField = WeekField::Clock}, kOldWeek, 0, sat, mon, 0},
      {"week sent on Saturday", {.start = sat + 21 * kHour, .length = 3 * kHour, .ephInterval = 7200, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60}, kOldWeek, 0, sat, sun, 24},
      // First sent Saturday 22:30, again 36 h on: Monday 10:30, 10:35, 10:40.
      {"Sunday set 36 h late", {.start = sat + 20 * kHour, .length = 3 * kDay, .resend = 300, .systems = Systems::G,
       .msm7Rate = 300, .sundayLate = 36 * kHour}, kOldWeek, 0, mon + 10 * kHour, mon + 11 * kHour, 3},
      {"Sunday set, sent when current", {.start = sat + 20 * kHour, .length = 3 * kDay, .resend = 300,
       .systems = Systems::G, .msm7Rate = 300, .sundayLate = 36 * kHour}, kOldWeek, 0, sat, sun, 12},
      {"Sunday set, not between", {.start = sat + 20 * kHour, .length = 3 * kDay, .resend = 300,
       .systems = Systems::G, .msm7Rate = 300, .sundayLate = 36 * kHour}, kOldWeek, 0, sun, mon + 10 * kHour, 0},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.c.Valid());
    EXPECT_EQ(sendings(sweep::Generate(row.c), row.week, row.tow, row.from, row.until), row.want);
  }
}

// GLONASS epochs of day 7 state it in every 1087; "alone", no other system sends MSM7.
TEST(DorvanEdgeSweepStream, GlonassEpochsOfDaySeven) {
  struct Row {
    const char* name;
    GloEpochDay day;
    std::set<int64_t> days;  // the day fields of the 1087s
    bool gps;                // 1077s too
  };
  // Saturday 2024-06-08 23:00 UTC+18 s for 10 minutes: Moscow Sunday 02:00 (day 0).
  const Row rows[] = {
      {"day given", GloEpochDay::Given, {0}, true},
      {"day 7", GloEpochDay::Unknown, {7}, true},
      {"day 7, GLONASS alone", GloEpochDay::UnknownAlone, {7}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Case c{.start = sweep::Gps(2024, 6, 8, 23),
                 .length = 10 * kMinute,
                 .resend = 300,
                 .systems = Systems::GR,
                 .msm7Rate = 60,
                 .gloEpochDay = row.day};
    ASSERT_TRUE(c.Valid());
    std::set<int64_t> days;
    size_t gps = 0;
    for (const std::string& m : payloads(sweep::Generate(c))) {
      if (bitsOf(m, 0, 12) == 1087) days.insert(bitsOf(m, 24, 3));
      gps += bitsOf(m, 0, 12) == 1077;
    }
    EXPECT_EQ(days, row.days);
    EXPECT_EQ(gps > 0, row.gps);
  }
}

// ---- the judge ----

// "2024 06 08 23 00 00": a time as RINEX lines of records and epochs start.
std::string rinexTime(int64_t t) {
  std::string when = sweep::CivilText(t);
  std::replace_if(
      when.begin(), when.end(), [](char ch) { return ch == '-' || ch == ':'; }, ' ');
  return when;
}

// The output of a run that wrote every true epoch and record of s, each once, moved by shift.
sweep::RunOutput writtenAt(const sweep::Stream& s, int64_t shift) {
  sweep::RunOutput out;
  out.status = 0;
  out.obs = std::string(60, ' ') + "END OF HEADER\n";
  for (const auto& e : s.epochs) {
    // "> 2024 06 08 23 55  7.1000000  0  1": the seconds to the 0.1 microsecond.
    char sec[16];
    std::snprintf(sec, sizeof sec, "%2d.%03d0000", static_cast<int>((e.time + shift) % 60), e.ms);
    out.obs += "> " + rinexTime(e.time + shift).substr(0, 17) + sec + "  0  1\n";
  }
  out.nav = std::string(60, ' ') + "END OF HEADER\n";
  for (const auto& r : s.records) out.nav += r.sat + " " + rinexTime(r.time + shift) + "\n";
  return out;
}

// Where a session states nothing but Keplerian records whose clock times all lie across the
// week's edge from their sending, the stream cannot tell the week of sending from the week of the
// clock time: the session may lie a week off either way, and nothing more.
TEST(DorvanEdgeSweepJudge, AWeekTheStreamCannotTell) {
  const int64_t sat = sweep::Gps(2024, 6, 8), week = sweep::kWeek;
  struct Row {
    const char* name;
    Case c;
    int64_t notTold;  // WeekNotTold of the first session
  };
  // clang-format off
  const Row rows[] = {
      // Saturday 23:00 to 23:10: the only sets sent are for Sunday 00:00, named Saturday's week.
      {"Sunday sets sent on Saturday", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60}, -week},
      {"the same, week of the clock time", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60, .weekField = WeekField::Clock}, week},
      {"GLONASS epochs of day 7 beside them", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300,
       .systems = Systems::GR, .gloDayGiven = false, .msm7Rate = 60, .gloEpochDay = GloEpochDay::UnknownAlone},
       -week},
      {"a date given three weeks before", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60, .aprdate = sweep::AprDate::DayBefore21}, -week},
      // Told apart:
      {"across the edge", {.start = sat + 23 * kHour, .length = 2 * kHour, .resend = 300, .systems = Systems::G,
       .msm7Rate = 60}, 0},
      {"a set of Saturday re-sent stale", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60, .stale = kHour}, 0},
      {"1013s", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300, .systems = Systems::G,
       .msm7Rate = 60, .with1013 = sweep::With1013::Each}, 0},
      {"the true instant given", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60, .aprdate = sweep::AprDate::Instant}, 0},
      {"a date given three weeks after", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300,
       .systems = Systems::G, .msm7Rate = 60, .aprdate = sweep::AprDate::DayAfter21}, 0},
      {"GLONASS records with their day", {.start = sat + 23 * kHour, .length = 10 * kMinute, .resend = 300,
       .systems = Systems::GR, .msm7Rate = 60, .gloEpochDay = GloEpochDay::UnknownAlone}, 0},
      {"a Wednesday", {.start = sat + 4 * kDay, .length = 10 * kMinute, .resend = 300, .systems = Systems::G,
       .msm7Rate = 60}, 0},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.c.Valid());
    const sweep::Stream s = sweep::Generate(row.c);
    const auto notTold = sweep::WeekNotTold(row.c, s);
    ASSERT_EQ(notTold.size(), 1u);
    EXPECT_EQ(notTold[0], row.notTold);
    for (int64_t shift : {int64_t{0}, -week, week, -2 * week}) {
      SCOPED_TRACE("written " + std::to_string(shift / sweep::kDay) + " d off");
      const sweep::Verdict v = sweep::Judge(row.c, s, writtenAt(s, shift));
      EXPECT_EQ(v.ok, shift == 0 || shift == row.notTold) << v.summary;
    }
  }
}

// Every 1013 the generator sends is true but a stray's: a warning that calls one far from the
// dates around it is a fault, beside a false 1013 it is not.
TEST(DorvanEdgeSweepJudge, ATrue1013NamedFalse) {
  const std::string far =
      "[warning] in1.rtcm3: message 1013 at offset 27 states 2024-06-08 22:59:42 +0000 UTC, far from the dates the "
      "messages around it state; it dates nothing\n";
  struct Row {
    const char* name;
    sweep::Stray stray;
    std::string err;
    bool ok;
  };
  const Row rows[] = {
      {"no warning", sweep::Stray::None, "", true},
      {"a true 1013 named far", sweep::Stray::None, far, false},
      {"another message named far", sweep::Stray::None,
       "[warning] in1.rtcm3: message 1019 at offset 40 states G05 at 2024-06-02 00:00:00, far from the dates the "
       "messages around it state; it dates nothing\n",
       true},
      {"beside a 1013 a week ahead", sweep::Stray::Date1013WeekAhead, far, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Case c{.start = sweep::Gps(2024, 6, 8, 23),
                 .length = kHour,
                 .resend = 300,
                 .systems = Systems::G,
                 .msm7Rate = 60,
                 .with1013 = sweep::With1013::Each,
                 .stray = row.stray};
    ASSERT_TRUE(c.Valid());
    const sweep::Stream s = sweep::Generate(c);
    sweep::RunOutput out = writtenAt(s, 0);
    out.err = row.err + (row.stray == sweep::Stray::None ? "" : "[warning] a 1013 named\n");
    const sweep::Verdict v = sweep::Judge(c, s, out);
    EXPECT_EQ(v.ok, row.ok) << v.summary;
  }
}

// Epochs at 10 Hz are judged to the millisecond.
TEST(DorvanEdgeSweepJudge, EpochsToTheMillisecond) {
  const Case c{.start = sweep::Gps(2024, 6, 8, 23, 55),
               .length = 10 * kMinute,
               .resend = 60,
               .systems = Systems::G,
               .msm7Ms = 100};
  ASSERT_TRUE(c.Valid());
  const sweep::Stream s = sweep::Generate(c);
  ASSERT_EQ(s.epochs.size(), 6000u);
  EXPECT_EQ(s.epochs[1].ms, 100);
  EXPECT_TRUE(sweep::Judge(c, s, writtenAt(s, 0)).ok);
  sweep::RunOutput out = writtenAt(s, 0);
  // One epoch 100 ms late: written where the next one is, twice, and missing where it was.
  const size_t at = out.obs.find("> 2024 06 09 00 00  0.3000000");
  ASSERT_NE(at, std::string::npos);
  out.obs.replace(at, 29, "> 2024 06 09 00 00  0.4000000");
  const sweep::Verdict v = sweep::Judge(c, s, out);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.epochsWrong, 2u) << v.summary;
}

}  // namespace
}  // namespace kavro::testing
