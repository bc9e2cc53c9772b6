#include "rtcm3/run_dates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/gnss_time.h"
#include "common/log.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/rtcm3_test_util.h"
#include "rtcm3/stream_facts.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {
namespace {

using testing::AsText;
using testing::BitWriter;
using testing::Frame;
using testing::LogCapture;

Time T(int y, int mo, int d, int h = 0, int mi = 0) { return Time::Date(y, mo, d, h, mi, 0, 0); }

using Msgs = std::vector<std::vector<uint8_t>>;

using testing::Bds1042At;
using testing::BdsEpochAt;
using testing::Gal1046At;
using testing::GalEpochAt;
using testing::GloEpochAt;
using testing::Gps1019At;
using testing::GpsEpochAt;
using testing::Msg1013At;

// The facts of the streams (one file each) and the dates settled from them.
struct Settled {
  RunFacts facts;
  RunDates dates;

  // The epoch the first MSM7 message of a file gets.
  std::optional<Time> FirstEpoch(size_t file = 0) const {
    for (size_t i = 0; i < facts.Epochs.size(); ++i) {
      if (facts.Epochs[i].File == file) return dates.Epoch(i);
    }
    return std::nullopt;
  }
  // The clock time the first GLONASS ephemeris message is written with.
  std::optional<Time> FirstGlonass() const {
    for (size_t r = 0; r < facts.Records.size(); ++r) {
      if (!facts.Records[r].Glonass()) continue;
      if (!facts.Records[r].DayLess()) return dates.RecordToc[r];
      for (size_t i = 0; i < facts.DayLess.size(); ++i) {
        if (facts.DayLess[i].Record == r) return dates.DayLessToc[i];
      }
    }
    return std::nullopt;
  }
  // The clock time the record of the first message of the given number is written with.
  std::optional<Time> FirstOf(uint16_t type) const {
    for (size_t r = 0; r < facts.Records.size(); ++r) {
      if (facts.Records[r].Type == type && !facts.Records[r].DayLess()) return dates.RecordToc[r];
    }
    return std::nullopt;
  }
};

Settled settle(const std::vector<Msgs>& files, Time apr, bool aprGiven, bool fix = false) {
  Settled run;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string bytes;
    for (const auto& m : files[i]) bytes += AsText(Frame(m));
    utils::MemorySource src(bytes);
    ReadFacts(src, "s" + std::to_string(i) + ".rtcm3", run.facts);
  }
  run.dates = SettleDates(run.facts, apr, aprGiven, fix);
  return run;
}

// Files without dates of their own, given in the order they were logged: a file whose times of
// week start again well before the one before it ends was logged in the week after; one that
// takes up where the last ended, or overlaps it by less than the gap between stretches, stays.
TEST(SettleDatesTest, FilesWithoutDatesFollowEachOther) {
  const Msgs first = {GpsEpochAt(T(2024, 3, 11, 10)), GpsEpochAt(T(2024, 3, 11, 10, 30)),
                      GpsEpochAt(T(2024, 3, 11, 11)), GpsEpochAt(T(2024, 3, 11, 11, 30))};
  struct Case {
    const char* name;
    Time second;  // the second file's one epoch, in the week of the first
    Time want;
  };
  const Case cases[] = {
      {"the same time of week: the week after", T(2024, 3, 11, 10), T(2024, 3, 18, 10)},
      {"earlier in the week: the week after", T(2024, 3, 10, 9), T(2024, 3, 17, 9)},
      {"where the first ends", T(2024, 3, 11, 11, 35), T(2024, 3, 11, 11, 35)},
      {"hours after the first", T(2024, 3, 11, 15), T(2024, 3, 11, 15)},
      {"half an hour into the first", T(2024, 3, 11, 11), T(2024, 3, 11, 11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({first, {GpsEpochAt(c.second)}}, T(2024, 3, 11), true);
    EXPECT_EQ(run.FirstEpoch(0), T(2024, 3, 11, 10));
    EXPECT_EQ(run.FirstEpoch(1), c.want);
  }
}

// The first 1020 of R20 in eph.rtcm states N4 = 2 (2002) and marks it reliable: in front of a
// stream of 2018 it neither dates the run nor is dated 2002 itself. (Its Nt names 2018-08-03,
// sixteen days from the stream's date: the day too is set aside.)
TEST(SettleDatesTest, GlonassDateYearsOffDatesNothing) {
  const Time d1013 = T(2018, 7, 18, 3, 20);
  LogCapture log;
  const Settled run = settle({{testing::Msg1020(20, 73, 946, 2, 1), Msg1013At(d1013), Gal1046At(5, T(2018, 7, 18, 3))}},
                         T(2026, 12, 15), false);
  EXPECT_EQ(run.dates.Date, d1013);
  EXPECT_EQ(run.FirstGlonass(), T(2018, 7, 18, 15, 15));
}

// The date the run rests on where it has no epochs: the first date the stream states outright,
// in reading order. A GPS week is one, in the era of the run (here the clock's); a GLONASS day
// is one; a fact against the others is not.
TEST(SettleDatesTest, FirstStatedDate) {
  const Time now = T(2024, 4, 1);
  struct Case {
    const char* name;
    Msgs msgs;
    Time want;
  };
  const Case cases[] = {
      {"a GPS week", {Gps1019At(7, T(2024, 1, 30))}, T(2024, 1, 30)},
      {"GLONASS without its date says nothing: the clock", {testing::Msg1020(3, 40)}, now.Add(-kHour * 12)},
      {"1013 after a GPS week", {Gps1019At(7, T(2024, 1, 30)), Msg1013At(T(2024, 1, 31))}, T(2024, 1, 30)},
      {"Galileo", {Gal1046At(5, T(2024, 1, 30, 1)), Msg1013At(T(2024, 1, 31))}, T(2024, 1, 30, 1)},
      {"GLONASS with N4 and Nt marked reliable", {testing::Msg1020(3, 1, 1, 8, 1)}, T(2023, 12, 31, 21, 15)},
      {"GLONASS before a Galileo a month later: a Keplerian week outranks it",
       {testing::Msg1020(3, 1, 1, 8, 1), Gal1046At(5, T(2024, 1, 30, 1))},
       T(2024, 1, 30, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(settle({c.msgs}, now, false).dates.Date, c.want);
  }
}

// GPS and QZSS weeks alone: in the latest 1024-week era that does not put them after the clock.
TEST(SettleDatesTest, GPSEraFromTheClock) {
  const Time now = T(2026, 12, 15);
  struct Case {
    const char* name;
    Msgs msgs;
    uint16_t type;
    Time want;
  };
  const Case cases[] = {
      // The same 10-bit week names 2012 and 2032: not the future.
      {"GPS of 2012", {testing::Msg1020(3, 40), Gps1019At(7, T(2012, 10, 14, 2))}, 1019, T(2012, 10, 14, 2)},
      {"GPS of this week", {Gps1019At(7, T(2026, 12, 14))}, 1019, T(2026, 12, 14)},
      {"QZSS", {testing::Msg1044(3, 686, 450)}, 1044, T(2012, 10, 14, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(settle({c.msgs}, now, false).FirstOf(c.type), c.want);
  }
}

// A 1013 of another era than the GPS records of the run (here MJD 65535, every bit of its
// field set) dates nothing, wherever the records lie: the 10-bit weeks are read without it, and
// it is named with its file and offset. A 1013 the records agree with sets their era, though
// the clock would put them in another.
TEST(SettleDatesTest, ThirteenOfAnotherEraDatesNothing) {
  const Time day = T(2024, 3, 16, 10);
  const Time far = T(2038, 4, 22, 10);
  const Msgs records = {Gps1019At(5, day), Gps1019At(6, day), Gps1019At(5, day.Add(kHour * 2))};
  const Msgs epochs = {GpsEpochAt(day), Msg1013At(far), GpsEpochAt(day.Add(kMinute * 5))};
  const size_t at = AsText(Frame(GpsEpochAt(day))).size();
  auto farSaid = [](size_t offset) {
    return "s0.rtcm3: message 1013 at offset " + std::to_string(offset) +
           " states 2038-04-22 10:00:00 +0000 UTC, far from the dates the messages around it state; it dates "
           "nothing\n";
  };
  const Time old = T(2005, 6, 15, 10);
  struct Case {
    const char* name;
    std::vector<Msgs> files;
    Time wantRecord;
    std::optional<Time> wantEpoch;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"records in another file", {epochs, records}, day, day, farSaid(at)},
      {"records after it in its file",
       {{GpsEpochAt(day), Msg1013At(far), GpsEpochAt(day.Add(kMinute * 5)), records[0], records[1], records[2]}},
       day,
       day,
       farSaid(at)},
      {"one 1013 the records agree with",
       {{Msg1013At(old)}, {Gps1019At(5, old), Gps1019At(6, old)}},
       old,
       std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle(c.files, T(2026, 12, 15), false);
    EXPECT_EQ(run.FirstOf(1019), c.wantRecord);
    EXPECT_EQ(run.FirstEpoch(0), c.wantEpoch);
    if (c.warning.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    } else {
      EXPECT_EQ(log.Messages(), std::vector<std::string>{c.warning});
    }
  }
}

// Two sessions a week apart whose times of week run on (the second begins where the first
// ended, a week later), observations in one file and ephemerides in another: the facts of the
// ephemeris file cut the observations where the second session begins. Records sent across the
// week's edge name the week before their clock times; read in the week they name, they speak of
// a third week, and must not keep the cut from being made. A first session that begins at the
// week's edge has no fact for hours (clock times there are none): the records' lead is not
// measured from its first fact; a second session that begins hours past the edge has its first
// record a fact, and is cut there.
TEST(SettleDatesTest, OtherFileCutsSessionsAWeekApart) {
  struct Case {
    const char* name;
    Time start;
    Duration length;
    int64_t edgeShift;  // the week the records of Sunday 00:00 to 02:00 name, from their own
  };
  const Case cases[] = {
      {"records across the edge name their own week", T(2024, 3, 16, 6), kHour * 54, 0},
      {"records across the edge name the week before", T(2024, 3, 16, 6), kHour * 54, -1},
      {"the first session begins at the edge", T(2024, 3, 16, 19), kHour * 26, 0},
      {"the first session begins near the edge, the second 9 h past it", T(2024, 3, 17, 3), kHour * 6, 0},
      // Longer than a week: the times of week wrap within a session, and a week's pause
      // leaves none between them.
      {"sessions of 8 days", T(2024, 3, 16, 6), kHour * 24 * 8, 0},
      {"sessions of 8 days, the second beginning on Sunday", T(2024, 3, 16), kHour * 24 * 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Time second = c.start.Add(c.length).Add(kHour * 24 * 7);
    Msgs obs, nav;
    for (const Time s : {c.start, second}) {
      for (Time t = s; t < s.Add(c.length); t = t.Add(kMinute * 30)) obs.push_back(GpsEpochAt(t));
      for (Time t = s; t < s.Add(c.length); t = t.Add(kHour)) {
        const bool acrossEdge = t >= T(2024, 3, 17) && t <= T(2024, 3, 17, 2);
        for (int sat : {5, 6}) nav.push_back(Gps1019At(sat, t, acrossEdge ? c.edgeShift : 0));
      }
    }
    LogCapture log;
    const Settled run = settle({obs, nav}, T(2024, 3, 16), true);
    ASSERT_EQ(run.facts.Epochs.size(), obs.size());
    EXPECT_EQ(run.dates.Epoch(0), c.start);
    EXPECT_EQ(run.dates.Epoch(obs.size() / 2 - 1), c.start.Add(c.length - kMinute * 30));
    EXPECT_EQ(run.dates.Epoch(obs.size() / 2), second);
    EXPECT_EQ(run.dates.Epoch(obs.size() - 1), second.Add(c.length - kMinute * 30));
  }
}

// A session wholly within hours of the week's edge (Saturday 18:00 to Sunday 00:00), its
// ephemerides in another file: no clock time there is a fact, but the records, read in the week
// they name, stand against a lone 1013 a week off amid its epochs, as they would in one file: it
// moves nothing and is named.
TEST(SettleDatesTest, SessionAtTheWeekEdgeBesideAnotherFilesRecords) {
  const Time start = T(2024, 3, 16, 18);
  const Time ahead = T(2024, 3, 23, 20);  // UTC
  struct Case {
    const char* name;
    Time date;  // of a 1013 amid the session's epochs (UTC)
    bool named;
  };
  const Case cases[] = {
      {"a 1013 a week ahead", ahead, true},
      {"a 1013 of its own time", T(2024, 3, 16, 20), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs obs, nav;
    size_t offset = 0, dateAt = 0;
    for (Time t = start; t < start.Add(kHour * 6); t = t.Add(kMinute * 10)) {
      if (t == T(2024, 3, 16, 20)) {
        dateAt = offset;
        obs.push_back(Msg1013At(c.date));
        offset += AsText(Frame(obs.back())).size();
      }
      obs.push_back(GpsEpochAt(t));
      offset += AsText(Frame(obs.back())).size();
    }
    for (Time t = start.Add(kHour); t <= T(2024, 3, 17); t = t.Add(kHour)) {
      for (int sat : {5, 6}) nav.push_back(Gps1019At(sat, t));
    }
    LogCapture log;
    const Settled run = settle({obs, nav}, T(2024, 3, 16), true);
    EXPECT_EQ(run.FirstEpoch(0), start);
    if (c.named) {
      EXPECT_EQ(log.Messages(), std::vector<std::string>{"s0.rtcm3: message 1013 at offset " + std::to_string(dateAt) +
                                                         " states 2024-03-23 20:00:00 +0000 UTC, far from the dates "
                                                         "the messages around it state; it dates nothing\n"});
    } else {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    }
  }
}

// A session within hours of the week's edge (Saturday 18:00 to Sunday 00:00) logged to two
// files one after the other, each with its epochs and the records sent meanwhile, two hours
// ahead of their clock times (those for Sunday name the week before), and a 1013 of its time:
// the second file's records were sent while the session was recorded, and are not read again as
// another file's, whose weeks, read as named, would cut the session and move a piece a week.
TEST(SettleDatesTest, SessionAtTheWeekEdgeSplitOverFiles) {
  const Time start = T(2024, 3, 16, 18), edge = T(2024, 3, 17);
  struct Case {
    const char* name;
    Time split;  // the second file's first epoch
    Time date;   // of the 1013 (UTC)
  };
  const Case cases[] = {
      {"split at 21:00, the 1013 before", T(2024, 3, 16, 21), T(2024, 3, 16, 20)},
      {"split at 22:00, the 1013 before", T(2024, 3, 16, 22), T(2024, 3, 16, 20)},
      {"split at 21:00, the 1013 after", T(2024, 3, 16, 21), T(2024, 3, 16, 23)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs files[2];
    for (Time t = start; t < edge; t = t.Add(kMinute * 10)) {
      Msgs& m = files[t < c.split ? 0 : 1];
      if (t == c.date) m.push_back(Msg1013At(c.date));
      if (t.Truncate(kHour) == t) {
        const Time toc = t.Add(kHour * 2);
        for (int sat : {5, 6}) m.push_back(Gps1019At(sat, toc, toc >= edge ? -1 : 0));
      }
      m.push_back(GpsEpochAt(t));
    }
    LogCapture log;
    const Settled run = settle({files[0], files[1]}, T(2024, 3, 16), true);
    EXPECT_EQ(run.FirstEpoch(0), start);
    EXPECT_EQ(run.FirstEpoch(1), c.split);
    EXPECT_EQ(run.dates.Epoch(run.facts.Epochs.size() - 1), edge.Add(-kMinute * 10));
    EXPECT_EQ(run.FirstOf(1019), T(2024, 3, 16, 20));
    EXPECT_TRUE(log.Lines().empty()) << log.All();
  }
}

// A probe epoch of Tuesday 2024-01-30 02:00 with each kind of evidence around it, from a
// Saturday clock: it goes where the stream's own evidence puts it; a date given or the clock
// settle only what the stream leaves open.
TEST(SettleDatesTest, OptionDataAndEphemerides) {
  const Time now = T(2024, 2, 3), d1013 = T(2024, 1, 31), eph = T(2024, 1, 30, 2);
  const Time weekLater = T(2024, 2, 6, 2);
  struct Case {
    const char* name;
    std::vector<Msgs> files;
    std::optional<Time> apr;  // given
    bool fixAprDate;
    Time want;
    size_t file = 0;  // of the probe
  };
  const Case cases[] = {
      {"nothing dated: the week before the clock", {{GpsEpochAt(eph)}}, {}, false, eph},
      {"nothing dated, a date given four days after", {{GpsEpochAt(eph)}}, T(2024, 2, 3, 3), false, weekLater},
      {"given, the ephemeris sent with the epoch dates it",
       {{Gps1019At(7, eph), GpsEpochAt(eph)}},
       T(2024, 2, 3, 3),
       false,
       eph},
      {"given and fixed", {{Gps1019At(7, eph), GpsEpochAt(eph)}}, T(2024, 2, 3, 3), true, weekLater},
      {"the first date stated, in a later file", {{GpsEpochAt(eph)}, {Msg1013At(d1013)}}, T(2024, 2, 5), false, eph},
      {"a 1013 in the file before", {{Msg1013At(d1013)}, {GpsEpochAt(eph)}}, T(2024, 2, 5), false, eph, 1},
      {"a GPS week alone, fixed without a date given", {{Gps1019At(7, eph), GpsEpochAt(eph)}}, {}, true, eph},
      {"a 1013 with a GPS week", {{Gps1019At(7, eph), Msg1013At(d1013), GpsEpochAt(eph)}}, {}, false, eph},
      // The GLONASS record states the Tuesday of the probe, day and interval: a date of its own,
      // which dates the epoch sent with it, whatever the date given.
      {"a GLONASS day dates the epoch sent with it",
       {{testing::Glo1020At(3, T(2024, 1, 30, 1, 45)), GpsEpochAt(eph)}},
       now,
       false,
       eph},
      {"... without a date given", {{testing::Glo1020At(3, T(2024, 1, 30, 1, 45)), GpsEpochAt(eph)}}, {}, false, eph},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle(c.files, c.apr.value_or(now), c.apr.has_value(), c.fixAprDate);
    EXPECT_EQ(run.FirstEpoch(c.file), c.want);
  }
}

// Each ephemeris takes as its reference the epochs and 1013 dates around it in its file, the
// span between the one before and the one after, named by the nearer; in a file without either,
// the records near it; else the date given or the clock.
TEST(SettleDatesTest, EachEphemerisTakesTheEvidenceAroundIt) {
  const Time now = T(2024, 4, 1);
  const Time a = T(2024, 3, 13, 10), b = T(2024, 3, 13, 14), rec = T(2024, 3, 13, 12);
  using S = DateSource;
  struct Case {
    const char* name;
    Msgs msgs;  // the record of interest is the last 1020 (slot 9)
    std::optional<Time> apr;
    Time from, until;
    DateSource src;
  };
  const auto r09 = testing::Msg1020(9, 40);
  const Case cases[] = {
      {"between two 1013 dates", {Msg1013At(a), r09, Msg1013At(b)}, {}, a, b, S::Message1013},
      {"between epochs, the one after nearer",
       {GpsEpochAt(a), Gps1019At(7, rec), r09, GpsEpochAt(b)},
       {},
       a,
       b,
       S::Epochs},
      {"after a 1013, nothing after", {Msg1013At(a), r09}, {}, a, a, S::Message1013},
      {"before the first epoch", {r09, Msg1013At(b), GpsEpochAt(b)}, {}, b, b, S::Message1013},
      {"records alone", {Gal1046At(5, rec), Gps1019At(7, rec), r09}, {}, rec, rec, S::Ephemerides},
      {"nothing but the date given", {r09}, T(2024, 3, 13), T(2024, 3, 13), T(2024, 3, 14).Add(-kNanosecond), S::Given},
      {"nothing at all: the day before the clock", {r09}, {}, now.Add(-kHour * 12), now.Add(-kHour * 12), S::Clock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({c.msgs}, c.apr.value_or(now), c.apr.has_value());
    ASSERT_FALSE(run.dates.DayLessRefs.empty());
    const Reference& e = run.dates.DayLessRefs.back();
    EXPECT_EQ(e.From, c.from);
    EXPECT_EQ(e.Until, c.until);
    EXPECT_EQ(static_cast<int>(e.Src), static_cast<int>(c.src));
  }
}

// A 1020 states a time of day: its day is the one nearest the epochs and 1013 dates around it,
// or the reference date; never the clock time of the ephemeris read before it, which may be a
// broadcast days old.
TEST(SettleDatesTest, GlonassDatedByTheRunsTimeline) {
  const Time now = T(2024, 4, 1), day = T(2024, 3, 13, 16), stale = T(2024, 3, 11, 16);
  const auto r03 = testing::Msg1020(3, 75);  // 18:45 Moscow, 15:45 UTC
  const Time want = T(2024, 3, 13, 15, 45);
  struct Case {
    const char* name;
    Msgs msgs;
    std::optional<Time> apr;  // given
  };
  const Case cases[] = {
      {"1013 and epochs, then a Galileo record two days old", {Msg1013At(day), GpsEpochAt(day), Gal1046At(5, stale), r03}, {}},
      {"... the true date given", {Msg1013At(day), GpsEpochAt(day), Gal1046At(5, stale), r03}, day},
      {"read first: the first epoch after it", {r03, Gal1046At(5, stale), GpsEpochAt(day)}, {}},
      {"the epoch before it, not an earlier 1013", {Msg1013At(T(2024, 3, 12, 16)), GpsEpochAt(day), r03}, {}},
      {"no epoch, no 1013: the date given", {Gps1019At(7, day), Gal1046At(5, stale), r03}, day},
      {"no epoch, no 1013: the date the data state", {Bds1042At(6, day), Gal1046At(5, stale), r03}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({c.msgs}, c.apr.value_or(now), c.apr.has_value());
    EXPECT_EQ(run.FirstGlonass(), want);
  }
}

// With N4 and Nt marked reliable, tb still fixes the time of day: a day they state that is not
// the one nearest the reference is said, once, and the reference's day is used.
TEST(SettleDatesTest, GlonassDayFieldsOnlyConfirmTheDay) {
  const Time day = T(2024, 3, 13, 16);
  struct Case {
    const char* name;
    Msgs before;  // what the stream holds before the 1020
    int tb, nt;   // N4 = 8: 2024 to 2027; Nt 73 = 2024-03-13
    Time want;
    std::string stated;  // the date the warning names ("" for no warning)
    Time reference;
    std::string assumes = "Assumes the current date from other recent ephemerides.";
  };
  const Case cases[] = {
      {"the day stated", {Gps1019At(7, T(2024, 3, 13, 15))}, 75, 73, T(2024, 3, 13, 15, 45), "", {}},
      {"two days late",
       {Gps1019At(7, T(2024, 3, 13, 15))},
       75,
       75,
       T(2024, 3, 13, 15, 45),
       "2024-03-15 15:45:00 +0000 UTC",
       T(2024, 3, 13, 15)},
      {"a day early",
       {Gps1019At(7, T(2024, 3, 13, 15))},
       75,
       72,
       T(2024, 3, 13, 15, 45),
       "2024-03-12 15:45:00 +0000 UTC",
       T(2024, 3, 13, 15)},
      // 01:15 Moscow time of the 14th is 22:15 UTC of the 13th; Nt names the 13th.
      {"the UTC day for the Moscow day",
       {Gps1019At(7, T(2024, 3, 13, 21, 32))},
       5,
       73,
       T(2024, 3, 13, 22, 15),
       "2024-03-12 22:15:00 +0000 UTC",
       T(2024, 3, 13, 21, 32)},
      {"two days late, epochs around it",
       {Msg1013At(day), GpsEpochAt(day)},
       75,
       75,
       T(2024, 3, 13, 15, 45),
       "2024-03-15 15:45:00 +0000 UTC",
       day,
       "Assumes the date of the observation epochs around it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs msgs = c.before;
    msgs.push_back(testing::Msg1020(3, c.tb, c.nt, 8, 1));
    LogCapture log;
    const Settled run = settle({msgs}, T(2024, 4, 1), false);
    EXPECT_EQ(run.FirstGlonass(), c.want);
    if (c.stated.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    } else {
      EXPECT_EQ(log.Messages(),
                (std::vector<std::string>{
                    "GLONASS date parameters (Nt and N4) of R03 give " + c.stated + ", far from the reference date.\n",
                    c.assumes + " aprDate: " + c.reference.String() + "\n"}));
    }
  }
}

// A date given more than half a week from the one the stream states yields to it, so that the
// observations stay with the navigation records; unless the date is fixed. Either way it is said.
TEST(SettleDatesTest, GivenDateFarFromTheData) {
  const Time day = T(2024, 3, 13, 16);
  const Msgs dated = {Msg1013At(day), Bds1042At(6, day), Gal1046At(5, day), GpsEpochAt(day)};
  auto says = [](Time apr, Time stated, const char* outcome) {
    return "a priori date " + apr.String() + " is more than half a week from the date the data state, " +
           stated.String() + ": " + outcome + "\n";
  };
  const char* used = "the data's date is used";
  struct Case {
    const char* name;
    Msgs msgs;
    Time apr;
    bool fix;
    Time wantEpoch;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"four days before", dated, T(2024, 3, 9), false, day, says(T(2024, 3, 9), day, used)},
      {"four and a half days before", dated, T(2024, 3, 8, 12), false, day, says(T(2024, 3, 8, 12), day, used)},
      {"a week before", dated, T(2024, 3, 6, 16), false, day, says(T(2024, 3, 6, 16), day, used)},
      {"a week after", dated, T(2024, 3, 20, 16), false, day, says(T(2024, 3, 20, 16), day, used)},
      {"within half a week", dated, T(2024, 3, 11), false, day, ""},
      {"a GPS week, in the era given", {Gps1019At(7, day), GpsEpochAt(day)}, T(2024, 3, 9), false, day,
       says(T(2024, 3, 9), day, used)},
      {"fixed", dated, T(2024, 3, 9), true, T(2024, 3, 6, 16), says(T(2024, 3, 9), day, "kept as --fixaprdate asks")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({c.msgs}, c.apr, true, c.fix);
    EXPECT_EQ(run.FirstEpoch(), c.wantEpoch);
    if (c.warning.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    } else {
      EXPECT_EQ(log.Messages(), std::vector<std::string>{c.warning});
    }
  }
}

// GLONASS alone: a date given as a day (00:00) does not put a 1020 of the evening on the day
// before; the epochs around it settle its day.
TEST(SettleDatesTest, GlonassOnlyStreamDatedByItsEpochs) {
  const Time epoch = T(2024, 3, 13, 20, 40);
  const auto r03 = testing::Msg1020(3, 95);  // 23:45 Moscow, 20:45 UTC
  struct Case {
    const char* name;
    Msgs msgs;
    Time apr;
  };
  const Case cases[] = {
      {"after the epoch, the day given", {GloEpochAt(epoch), r03}, T(2024, 3, 13)},
      {"before the epoch, the day given", {r03, GloEpochAt(epoch)}, T(2024, 3, 13)},
      {"the next morning given", {GloEpochAt(epoch), r03}, T(2024, 3, 14, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({c.msgs}, c.apr, true);
    EXPECT_EQ(run.FirstEpoch(), epoch.Add(kSecond * 18));  // GPS time
    EXPECT_EQ(run.FirstGlonass(), T(2024, 3, 13, 20, 45));
  }
}

// A GLONASS copy without its day, of slot 3, whose clock time is tocUtc (a whole quarter hour),
// sent at sentUtc (tk, to 30 s).
std::vector<uint8_t> gloCopy(Time tocUtc, Time sentUtc) {
  const Civil toc = tocUtc.Add(kHour * 3).ToCivil(), sent = sentUtc.Add(kHour * 3).ToCivil();
  const int tk = sent.hour << 7 | sent.min << 1 | (sent.sec >= 30 ? 1 : 0);
  return testing::Msg1020(3, (toc.hour * 60 + toc.min) / 15, 0, 0, 0, tk);
}

// GPS epochs every five minutes from from to until (GPS time).
Msgs epochsEvery5(Time from, Time until) {
  Msgs m;
  for (Time t = from; t <= until; t = t.Add(kMinute * 5)) m.push_back(GpsEpochAt(t));
  return m;
}

Msgs join(std::initializer_list<Msgs> parts) {
  Msgs all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Copies of GLONASS records without their day around a pause of days: each goes with the
// session it was sent in. A session goes on sending its records after its last epoch (before
// the next epoch is due, or before any fact of the next session); the next session's copies
// come with its first facts or epochs, though they state the tb that session sent last. Where
// nothing in the run dates them, the copies of files given one after the other follow each
// other.
TEST(SettleDatesTest, GlonassCopiesKeepTheirSession) {
  const Time d = T(2024, 3, 11), d2 = T(2024, 3, 13), d9 = T(2024, 3, 20);
  const Msgs session1 = join({{Gps1019At(7, d.Add(kHour * 12))}, epochsEvery5(d.Add(kHour * 11), d.Add(kHour * 11 + kMinute * 55))});
  auto session2 = [](Time day) {
    return join({{Gps1019At(7, day.Add(kHour * 13))}, epochsEvery5(day.Add(kHour * 12), day.Add(kHour * 12 + kMinute * 5))});
  };
  const Time at1115 = d.Add(kHour * 11 + kMinute * 15), at1145 = d.Add(kHour * 11 + kMinute * 45);
  struct Case {
    const char* name;
    std::vector<Msgs> files;
    std::optional<Time> apr;  // given
    std::vector<Time> want;   // each copy's clock time, in reading order
  };
  const Case cases[] = {
      {"sent after the last epoch, before the next session's facts",
       {join({session1, {gloCopy(at1115, d.Add(kHour * 11 + kMinute * 58))}, session2(d9)})},
       {},
       {at1115}},
      {"sent after the next session's first fact",
       {join({session1, {Gps1019At(7, d9.Add(kHour * 13)), gloCopy(at1115, d9.Add(kHour * 11 + kMinute * 59))},
              epochsEvery5(d9.Add(kHour * 12), d9.Add(kHour * 12 + kMinute * 5))})},
       {},
       {d9.Add(kHour * 11 + kMinute * 15)}},
      {"apart from the epochs: sent before the next epoch was due",
       {join({session1, session2(d2)}),
        {gloCopy(at1115, d.Add(kHour * 11 + kMinute * 20)), gloCopy(at1115, d.Add(kHour * 11 + kMinute * 58))}},
       {},
       {at1115, at1115}},
      {"apart from the epochs: sent while the next session was recorded",
       {join({session1, session2(d2)}),
        {gloCopy(at1115, d.Add(kHour * 11 + kMinute * 20)),
         gloCopy(at1115.Add(kMinute * 30), d.Add(kHour * 12 + kMinute * 3))}},
       {},
       {at1115, d2.Add(kHour * 11 + kMinute * 45)}},
      {"records alone: sent an hour before the clock time of the session's last, sent ahead of it",
       {{Gps1019At(7, d.Add(kHour * 13)), gloCopy(at1145, d.Add(kHour * 11 + kMinute * 50)),
         Gps1019At(7, d9.Add(kHour * 12 + kMinute * 30))}},
       {},
       {at1145}},
      {"the next session starts at the time of day the one before ended, with the same tb",
       {join({epochsEvery5(d.Add(kHour * 11), d.Add(kHour * 11 + kMinute * 55)),
              {gloCopy(at1145, d.Add(kHour * 11 + kMinute * 56)), gloCopy(at1145, d2.Add(kHour * 12))},
              epochsEvery5(d2.Add(kHour * 12), d2.Add(kHour * 12 + kMinute * 5))})},
       d,
       {at1145, d2.Add(kHour * 11 + kMinute * 45)}},
      {"nothing dates them: one file",
       {{gloCopy(d.Add(kHour * 20), d.Add(kHour * 19 + kMinute * 50)),
         gloCopy(d.Add(kHour * 22), d.Add(kHour * 21 + kMinute * 50)),
         gloCopy(d.Add(kHour * 24 + kMinute * 30), d.Add(kHour * 24 + kMinute * 20)),
         gloCopy(d.Add(kHour * 26), d.Add(kHour * 25 + kMinute * 50))}},
       d,
       {d.Add(kHour * 20), d.Add(kHour * 22), d.Add(kHour * 24 + kMinute * 30), d.Add(kHour * 26)}},
      {"nothing dates them: the next file goes on past midnight",
       {{gloCopy(d.Add(kHour * 20), d.Add(kHour * 19 + kMinute * 50)),
         gloCopy(d.Add(kHour * 22), d.Add(kHour * 21 + kMinute * 50))},
        {gloCopy(d.Add(kHour * 24 + kMinute * 30), d.Add(kHour * 24 + kMinute * 20)),
         gloCopy(d.Add(kHour * 26), d.Add(kHour * 25 + kMinute * 50))}},
       d,
       {d.Add(kHour * 20), d.Add(kHour * 22), d.Add(kHour * 24 + kMinute * 30), d.Add(kHour * 26)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle(c.files, c.apr.value_or(T(2024, 4, 1)), c.apr.has_value());
    std::vector<std::string> got, want;
    for (const Time t : run.dates.DayLessToc) got.push_back(t.String());
    for (const Time t : c.want) want.push_back(t.String());
    EXPECT_EQ(got, want);
  }
}

// Nothing dates the stream and no date is given: the week is the clock's, said once, and no
// epoch or GLONASS ephemeris comes out after the clock.
TEST(SettleDatesTest, NoDateAnywhere) {
  const Time now = T(2024, 3, 13, 12);  // a Wednesday
  const std::string fromClock =
      "no date in the data and no --aprdate: the week is taken from the clock, the last one before " + now.String() +
      "\n";
  struct Case {
    const char* name;
    Msgs msgs;
    std::optional<Time> wantEpoch, wantGlonass;
    bool said;
  };
  const Case cases[] = {
      {"an epoch of Friday: the Friday before", {GpsEpochAt(T(2024, 3, 15, 10))}, T(2024, 3, 8, 10), {}, true},
      {"an epoch of Monday", {GpsEpochAt(T(2024, 3, 11, 10))}, T(2024, 3, 11, 10), {}, true},
      {"an hour before the clock", {GpsEpochAt(T(2024, 3, 13, 11))}, T(2024, 3, 13, 11), {}, true},
      {"an hour after the clock: a week before", {GpsEpochAt(T(2024, 3, 13, 13))}, T(2024, 3, 6, 13), {}, true},
      {"a log that runs past the clock: a whole week back",
       {GpsEpochAt(T(2024, 3, 11, 10)), GpsEpochAt(T(2024, 3, 13, 13))},
       T(2024, 3, 4, 10),
       {},
       true},
      {"GLONASS ephemeris alone: the last such time before the clock",
       {testing::Msg1020(3, 75)},
       {},
       T(2024, 3, 12, 15, 45),
       true},
      {"GLONASS ephemeris with an epoch", {GpsEpochAt(T(2024, 3, 15, 10)), testing::Msg1020(3, 55)}, T(2024, 3, 8, 10),
       T(2024, 3, 8, 10, 45), true},
      {"nothing to date", {testing::Msg1013(0, 0)}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({c.msgs}, now, false);
    std::vector<std::string> said;
    for (const auto& m : log.Messages()) {
      if (!m.starts_with("GLONASS date parameters") && !m.starts_with("Assumes")) said.push_back(m);
    }
    EXPECT_EQ(said, c.said ? std::vector<std::string>{fromClock} : std::vector<std::string>{});
    EXPECT_EQ(run.FirstEpoch(), c.wantEpoch);
    if (c.wantGlonass) {
      EXPECT_EQ(run.FirstGlonass(), *c.wantGlonass);
    }
  }
}

// The clock times each record of a run is written with, in reading order.
std::vector<std::string> recordTimes(const Settled& run) {
  std::vector<std::pair<uint32_t, Time>> byFirst;
  for (size_t r = 0; r < run.facts.Records.size(); ++r) {
    byFirst.emplace_back(run.facts.Records[r].FirstSeq, run.dates.RecordToc[r]);
  }
  std::sort(byFirst.begin(), byFirst.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [seq, t] : byFirst) out.push_back(t.String());
  return out;
}

// A log that ends on Saturday evening, every record near the week's edge: those sent before
// midnight for Sunday's first hour name the old week. The records nearest the last of them
// are those before it, as many as amid the log: the hours they lie in on Saturday put it on
// Sunday, not on the Sunday before.
TEST(SettleDatesTest, RecordsAtTheEndOfAFileAcrossTheWeeksEdge) {
  const Time sun = T(2024, 3, 17);
  std::vector<std::string> want;
  Msgs msgs;
  for (const Time toc : {T(2024, 3, 16, 22, 40), T(2024, 3, 16, 23, 10), T(2024, 3, 16, 23, 40), sun.Add(kMinute * 10),
                         sun.Add(kMinute * 40)}) {
    for (const int sat : {11, 19}) {
      msgs.push_back(Gal1046At(sat, toc, toc < sun ? 0 : -1));
      want.push_back(toc.String());
    }
  }
  struct Case {
    const char* name;
    std::optional<Time> apr;
  };
  const Case cases[] = {
      {"the instant the log began given", T(2024, 3, 16, 18)},
      {"the day before given", T(2024, 3, 15)},
      {"no date given", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({msgs}, c.apr.value_or(T(2024, 4, 1)), c.apr.has_value());
    EXPECT_EQ(recordTimes(run), want);
  }
}

// A log from Saturday evening to just past midnight, every record near the week's edge and
// sent on Saturday, so that all name the old week: Sunday's first hour is sent ahead of it. The
// records nearest the last ones are all of that hour and fit the Sunday before as well as the
// one after; the log's records that name the same week, most of them of Saturday evening, put
// them after the edge.
TEST(SettleDatesTest, RecordsOfOneWeekEndingPastTheEdge) {
  const Time sun = T(2024, 3, 17);
  struct Case {
    const char* name;
    int sundayTocs;  // every 10 min from 00:00
    std::optional<Time> apr;
  };
  const Case cases[] = {
      {"Sunday's first half hour, the instant the log began given", 3, T(2024, 3, 16, 18)},
      {"Sunday's first hour, the instant the log began given", 6, T(2024, 3, 16, 18)},
      {"Sunday's first hour, two days before given", 6, T(2024, 3, 14)},
      {"Sunday's first hour, no date given", 6, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want;
    Msgs msgs;
    for (Time toc = T(2024, 3, 16, 18, 10); toc < sun.Add(kMinute * 10 * c.sundayTocs); toc = toc.Add(kMinute * 10)) {
      for (const int sat : {11, 19}) {
        msgs.push_back(Gal1046At(sat, toc, toc < sun ? 0 : -1));
        want.push_back(toc.String());
      }
    }
    LogCapture log;
    const Settled run = settle({msgs}, c.apr.value_or(T(2024, 4, 1)), c.apr.has_value());
    EXPECT_EQ(recordTimes(run), want);
  }
}

// Epochs on both sides of the week's edge, with the records near it sent between them: each
// record names the week it was sent in, that of the epoch after it where the two lie on either
// side of the edge. A BeiDou week begins 14 s after GPS's, so that an epoch at Sunday 00:00
// GPS time is still Saturday in BeiDou time.
TEST(SettleDatesTest, RecordsSentAsTheWeekTurns) {
  struct Case {
    const char* name;
    Msgs msgs;
    size_t epoch;  // the epoch checked, in reading order
    Time want;
  };
  const Time sun = T(2024, 3, 17), next = T(2024, 3, 24);
  Msgs bds;
  for (const int sat : {6, 30}) bds.push_back(Bds1042At(sat, T(2024, 3, 17, 1), -1));
  bds.push_back(BdsEpochAt(sun));
  for (const int sat : {6, 30}) bds.push_back(Bds1042At(sat, T(2024, 3, 17, 1)));
  for (int m = 5; m <= 30; m += 5) bds.push_back(BdsEpochAt(sun.Add(kMinute * m)));
  for (const int sat : {6, 30}) bds.push_back(Bds1042At(sat, T(2024, 3, 17, 8)));
  bds.push_back(BdsEpochAt(sun.Add(kMinute * 35)));
  // Two sessions a week apart, the second at the time of week where the first ended: nothing
  // but the week its first records name parts them.
  Msgs gps = {Gps1019At(5, T(2024, 3, 16, 16)), Gps1019At(7, T(2024, 3, 16, 17)), Gps1019At(9, T(2024, 3, 16, 17)),
              GpsEpochAt(T(2024, 3, 16, 23, 50)), GpsEpochAt(T(2024, 3, 16, 23, 55))};
  gps.push_back(Gps1019At(5, next.Add(kHour * 2)));
  for (int m = 0; m <= 25; m += 5) gps.push_back(GpsEpochAt(next.Add(kMinute * m)));
  for (const int sat : {5, 7, 9}) gps.push_back(Gps1019At(sat, next.Add(kHour * 8)));
  gps.push_back(GpsEpochAt(next.Add(kMinute * 30)));
  const Case cases[] = {
      {"BeiDou, the first epoch at Sunday 00:00 GPS time", bds, 0, sun},
      {"BeiDou, the epoch after it", bds, 1, sun.Add(kMinute * 5)},
      {"GPS, the second session's first epoch", gps, 2, next},
      {"GPS, the first session's last epoch", gps, 1, T(2024, 3, 16, 23, 55)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({c.msgs}, T(2024, 4, 1), false);
    ASSERT_GT(run.facts.Epochs.size(), c.epoch);
    EXPECT_EQ(run.dates.Epoch(c.epoch).String(), c.want.String());
  }
}

// A fact is set aside only where it stands alone: one that those after it agree with begins a
// session, also where those before it, another session's a week before, name other dates (a
// file without epochs has nothing else to part them). One amid a session that those on
// neither side agree with is named.
TEST(SettleDatesTest, AFactThatBeginsASessionIsNotAlone) {
  // A session ending at Sunday 00:00 of 2024-03-17, its last records for Sunday's first hour
  // named the old week; the second a week on.
  const Time sun = T(2024, 3, 17), next = T(2024, 3, 24);
  Msgs first = {Msg1013At(T(2024, 3, 16, 22))}, second = {Msg1013At(next.Add(-kSecond * 18))};
  for (const int sat : {6, 30}) first.push_back(Bds1042At(sat, T(2024, 3, 16, 23)));
  first.push_back(Msg1013At(T(2024, 3, 16, 23)));
  for (const Time toc : {sun, sun.Add(kMinute * 30)}) {
    for (const int sat : {6, 30}) first.push_back(Bds1042At(sat, toc, -1));
  }
  for (const int sat : {6, 30}) second.push_back(Bds1042At(sat, next.Add(kMinute * 30), -1));
  for (const int sat : {6, 30}) second.push_back(Bds1042At(sat, next.Add(kHour)));
  second.push_back(Msg1013At(next.Add(kHour)));
  struct Case {
    const char* name;
    Msgs msgs;
    int lone;  // 1013s named
    size_t record;  // a record of the second session, in reading order ...
    Time want;      // ... and its clock time
  };
  Msgs both = first;
  both.insert(both.end(), second.begin(), second.end());
  Msgs stray = first;
  stray.insert(stray.begin() + 2, Msg1013At(T(2024, 3, 23, 22, 30)));
  const Case cases[] = {
      {"the second session's first 1013", both, 0, 6, next.Add(kMinute * 30)},
      {"a 1013 a week ahead amid a session", stray, 1, 0, T(2024, 3, 16, 23)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({c.msgs}, T(2024, 3, 16), true);
    EXPECT_EQ(log.Count("message 1013 at offset"), c.lone);
    const std::vector<std::string> got = recordTimes(run);
    ASSERT_GT(got.size(), c.record);
    EXPECT_EQ(got[c.record], c.want.String());
  }
}

// A lone epoch in an ephemeris log, amid a session's records near the week's edge, with the
// facts after it and another session's a week on: the facts nearest it on the one side and the
// week the records on the other were sent in place it, not the count of every fact of the log.
TEST(SettleDatesTest, ALoneEpochAmidRecordsNearTheEdge) {
  const Time sun = T(2024, 3, 17), next = T(2024, 3, 24);
  Msgs msgs;
  for (const int m : {208, 240, 272}) msgs.push_back(Gps1019At(5, sun.Add(kMinute * m)));
  msgs.push_back(GpsEpochAt(sun.Add(kHour * 5)));
  for (const int m : {332, 392, 420}) msgs.push_back(Gps1019At(5, sun.Add(kMinute * m)));
  for (const int h : {10, 11, 12, 13}) msgs.push_back(Gps1019At(5, next.Add(kHour * h)));
  struct Case {
    const char* name;
    std::optional<Time> apr;
  };
  const Case cases[] = {
      {"no date given", {}},
      {"the day given", sun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({msgs}, c.apr.value_or(T(2024, 4, 1)), c.apr.has_value());
    EXPECT_EQ(run.FirstEpoch().value_or(Time()).String(), sun.Add(kHour * 5).String());
    EXPECT_EQ(recordTimes(run).front(), sun.Add(kMinute * 208).String());
  }
}

// A lone epoch amid a session's Galileo records, and another session a week on whose last
// record, a GPS one, lies at the week's edge: that record is dated by its own session's facts, not by the
// one epoch a week before them, which stands for its own session alone.
TEST(SettleDatesTest, ALoneEpochDatesNoOtherSession) {
  const Time first = T(2024, 3, 17), edge = T(2024, 3, 24);
  Msgs msgs;
  for (const int h : {8, 10}) msgs.push_back(Gal1046At(11, first.Add(kHour * h)));
  msgs.push_back(GalEpochAt(first.Add(kHour * 12)));
  for (const int h : {14, 16}) msgs.push_back(Gal1046At(11, first.Add(kHour * h)));
  for (const int h : {-12, -11, -10, -9, -8, -7, -4, -2}) msgs.push_back(Gal1046At(11, edge.Add(kHour * h)));
  // Sent late on Saturday for Sunday 00:00: it names the week before.
  msgs.push_back(Gps1019At(5, edge, -1));
  struct Case {
    const char* name;
    std::optional<Time> apr;
  };
  const Case cases[] = {
      {"no date given", {}},
      {"the day of the epoch given", first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle({msgs}, c.apr.value_or(T(2024, 4, 1)), c.apr.has_value());
    EXPECT_EQ(run.FirstEpoch().value_or(Time()).String(), first.Add(kHour * 12).String());
    const std::vector<std::string> got = recordTimes(run);
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got[4], edge.Add(-kHour * 12).String());
    EXPECT_EQ(got[12], edge.String());
  }
}

// Observations and ephemerides logged to two files, the observation file's sessions placed by
// the other file's records: GPS records sent two hours ahead of their clock times, those for
// Sunday's first hours sent on Saturday naming the old week. Where the records of a second
// session a week on cut the observations where its records begin, the piece after the cut takes
// their week, though the first session's last records cover its first hours as well. A session
// wholly within hours of the week's edge, whose records are no facts, lies in the week most of
// them name, not in the week of the clock, nor in that of a session nine days on.
TEST(SettleDatesTest, SessionsPlacedByTheOtherFilesRecords) {
  struct Session {
    Time start;
    int hours;
  };
  struct Case {
    const char* name;
    std::vector<Session> sessions;
    std::optional<Time> apr;
  };
  const Case cases[] = {
      {"a second session a week on where the first ends",
       {{T(2024, 3, 16, 9), 6}, {T(2024, 3, 23, 15), 6}},
       T(2024, 3, 16)},
      {"one session across the edge, no date given", {{T(2024, 3, 16, 21), 6}}, {}},
      {"one session at the edge, a second nine days on",
       {{T(2024, 3, 16, 18), 6}, {T(2024, 3, 26), 6}},
       T(2024, 3, 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs obs, nav;
    for (const Session& se : c.sessions) {
      const Time end = se.start.Add(kHour * se.hours);
      for (Time t = se.start; t < end; t = t.Add(kMinute * 10)) obs.push_back(GpsEpochAt(t));
      for (Time toe = se.start.Add(kHour); toe <= end.Add(kHour * 2); toe = toe.Add(kHour)) {
        const Time sent = toe.Add(-kHour * 2);
        const int64_t named = (sent.Sub(common::GpsOrigin()) / (kHour * 24 * 7)) - (toe.Sub(common::GpsOrigin()) / (kHour * 24 * 7));
        for (int sat : {5, 6}) nav.push_back(Gps1019At(sat, toe, named));
      }
    }
    LogCapture log;
    const Settled run = settle({obs, nav}, c.apr.value_or(T(2024, 4, 1)), c.apr.has_value());
    ASSERT_EQ(run.facts.Epochs.size(), obs.size());
    size_t first = 0;
    for (const Session& se : c.sessions) {
      EXPECT_EQ(run.dates.Epoch(first).String(), se.start.String());
      first += static_cast<size_t>(se.hours) * 6;
    }
  }
}

// Two sessions a week apart at one time of week, Saturday 18:00 to Sunday 00:00, their GPS
// records logged to a file of their own, sent two hours ahead: none is a fact, and the last of
// each session, for Sunday's first hours, names the week before. Each lies as near the one
// session's epochs as the other's; the records come in time order, so those of the second
// session lie after the records before them, not a week before.
TEST(SettleDatesTest, RecordsOfAFileWithoutEpochsComeInTimeOrder) {
  Msgs obs, nav;
  std::vector<std::string> want;
  for (const Time start : {T(2024, 3, 16, 18), T(2024, 3, 23, 18)}) {
    const Time end = start.Add(kHour * 6);
    for (Time t = start; t < end; t = t.Add(kMinute * 10)) obs.push_back(GpsEpochAt(t));
    for (Time toe = start.Add(kHour); toe <= end.Add(kHour); toe = toe.Add(kHour)) {
      nav.push_back(Gps1019At(5, toe, toe >= end ? -1 : 0));
      want.push_back(toe.String());
    }
  }
  struct Case {
    const char* name;
    bool navFirst;
  };
  const Case cases[] = {
      {"observations given first", false},
      {"ephemerides given first", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = c.navFirst ? settle({nav, obs}, T(2024, 3, 16, 18), true)
                                   : settle({obs, nav}, T(2024, 3, 16, 18), true);
    EXPECT_EQ(recordTimes(run), want);
  }
}

// A session from Saturday 18:00 to Sunday 00:00 and another a week and six hours on, their
// Galileo records logged to a file of their own: the first session's last set, for Sunday
// 00:10, is sent before midnight and names the week before. The facts nearest it are the second
// session's, a week on; the records around it in its file put it a week early. A satellite's
// sets come in the order of their clock times, so it lies after the set before it.
TEST(SettleDatesTest, ASatellitesSetsComeInTimeOrder) {
  const Time sun = T(2024, 3, 17), second = T(2024, 3, 24);
  Msgs obs, nav;
  std::vector<std::string> want;
  for (Time t = sun.Add(-kHour * 6); t < sun; t = t.Add(kMinute * 10)) obs.push_back(GalEpochAt(t));
  for (Time t = second; t < second.Add(kHour * 6); t = t.Add(kMinute * 10)) obs.push_back(GalEpochAt(t));
  for (Time toc = sun.Add(-kHour * 5 - kMinute * 20); toc <= sun.Add(kMinute * 40); toc = toc.Add(kMinute * 30)) {
    for (const int sat : {11, 19}) {
      nav.push_back(Gal1046At(sat, toc, toc > sun ? -1 : 0));
      want.push_back(toc.String());
    }
  }
  for (Time toc = second.Add(kMinute * 40); toc <= second.Add(kHour * 6 + kMinute * 40); toc = toc.Add(kMinute * 30)) {
    for (const int sat : {11, 19}) {
      nav.push_back(Gal1046At(sat, toc));
      want.push_back(toc.String());
    }
  }
  struct Case {
    const char* name;
    bool navFirst;
  };
  const Case cases[] = {
      {"observations given first", false},
      {"ephemerides given first", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = c.navFirst ? settle({nav, obs}, T(2024, 3, 16), true) : settle({obs, nav}, T(2024, 3, 16), true);
    EXPECT_EQ(recordTimes(run), want);
  }
}

// A fact with nothing beside it in its file (a GPS record amid GLONASS records without their
// day) is set beside the run's other facts: one more than a year from all of them dates
// nothing, and is named; one a week from them is another session's, and stands.
TEST(SettleDatesTest, AFactAloneInItsFile) {
  const Time day = T(2024, 3, 20, 12);
  const Msgs obs = {Msg1013At(day), GpsEpochAt(day), Msg1013At(day.Add(kHour)), GpsEpochAt(day.Add(kHour))};
  struct Case {
    const char* name;
    Duration off;  // of the GPS record's clock time from the run's
    int named;
  };
  const Case cases[] = {
      {"300 weeks ahead", kHour * 24 * 7 * 300, 1},
      {"a week ahead", kHour * 24 * 7, 0},
      {"the same day", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Msgs nav = {testing::Msg1020(3, 40), Gps1019At(30, day.Add(c.off)), testing::Msg1020(3, 44)};
    LogCapture log;
    settle({nav, obs}, day, false);
    EXPECT_EQ(log.Count("message 1019 at offset"), c.named);
  }
}

// A lone epoch in an ephemeris log is one message against the records around it. It is placed
// by the evidence sent nearest it: the records near the week's edge sent just after it, not the
// facts of another session a week on further in the stream. It dates only the records next to
// it: not one with a fact of its file sent between them, not another file's records near the
// edge (they name their weeks), and in a file without facts the copies without their day
// follow each other from it; those read days before it go back from it, as the date given
// has them where it reaches its day; those of the files after its own go on from its file's.
TEST(SettleDatesTest, ALoneEpochIsOneMessage) {
  const Time sat = T(2024, 3, 16), next = T(2024, 3, 23), sun = T(2024, 3, 17);
  // Sent after the epoch on Saturday evening, for clock times near the edge.
  const Msgs nearest = {Gps1019At(5, sat.Add(kHour * 14)), Gps1019At(7, sat.Add(kHour * 16)),
                        GpsEpochAt(sat.Add(kHour * 17 + kMinute * 40)), Gps1019At(5, sat.Add(kHour * 20)),
                        Gps1019At(7, sat.Add(kHour * 22)), Gps1019At(5, next.Add(kHour * 14)),
                        Gps1019At(7, next.Add(kHour * 16)), Gps1019At(9, next.Add(kHour * 17))};
  // No fact in the log: every record near the edge, another session's a week on.
  Msgs noFact = {Gps1019At(5, sun.Add(kHour), -1), GpsEpochAt(sat.Add(kHour * 23)), Gps1019At(7, sun.Add(kHour * 2), -1)};
  for (const int h : {1, 2, 3}) noFact.push_back(Gps1019At(4 + h, next.Add(kHour * (24 + h)), -1));
  Msgs between;
  for (int h = 6; h <= 11; ++h) between.push_back(Gps1019At(5 + h % 2 * 2, sat.Add(kHour * h)));
  between.push_back(GpsEpochAt(sat.Add(kHour * 11 + kMinute * 40)));
  for (int h = 12; h <= 17; ++h) between.push_back(Gps1019At(5 + h % 2 * 2, sat.Add(kHour * h)));
  for (const int h : {16, 17, 20}) between.push_back(Gps1019At(9, next.Add(kHour * h)));
  const Msgs obsFile = {Gal1046At(11, sat.Add(kHour * 21 + kMinute * 40)), GalEpochAt(sat.Add(kHour * 23))};
  Msgs navFile;
  for (const int m : {40, 70}) {
    for (const int s : {11, 19}) navFile.push_back(Gal1046At(s, next.Add(kHour * 21 + kMinute * m)));
  }
  const Msgs copies = {gloCopy(sun.Add(kMinute * 45), sun.Add(kMinute * 40)), GloEpochAt(sun.Add(kHour)),
                       gloCopy(sun.Add(kHour * 12 + kMinute * 15), sun.Add(kHour * 12 + kMinute * 10)),
                       gloCopy(sun.Add(kHour * 21 + kMinute * 15), sun.Add(kHour * 21 + kMinute * 10)),
                       gloCopy(sun.Add(kHour * 24 + kMinute * 15), sun.Add(kHour * 24 + kMinute * 10)),
                       gloCopy(sun.Add(kHour * 25 + kMinute * 15), sun.Add(kHour * 25 + kMinute * 10))};
  // Copies every six hours for two and a half days before the epoch, one after it.
  Msgs daysBefore;
  std::vector<Time> daysBeforeToc;
  for (int h = 0; h <= 60; h += 6) daysBeforeToc.push_back(sat.Add(kHour * h + kMinute * 15));
  for (const Time t : daysBeforeToc) daysBefore.push_back(gloCopy(t, t.Add(-kMinute * 5)));
  const Time monday = sat.Add(kHour * 62);
  daysBefore.push_back(GloEpochAt(monday));
  daysBeforeToc.push_back(monday.Add(kMinute * 45));
  daysBefore.push_back(gloCopy(daysBeforeToc.back(), monday.Add(kMinute * 40)));
  // A log cut into two files, the epoch early in the first: the second goes on from it.
  std::vector<Time> cutToc;
  for (int h = 0; h <= 40; h += 8) cutToc.push_back(sat.Add(kHour * h + kMinute * 15));
  std::vector<Msgs> cut(2);
  for (size_t k = 0; k < cutToc.size(); ++k) {
    cut[k / 3].push_back(gloCopy(cutToc[k], cutToc[k].Add(-kMinute * 5)));
    if (k == 0) cut[0].push_back(GloEpochAt(sat.Add(kHour)));
  }
  struct Case {
    const char* name;
    std::vector<Msgs> files;
    std::optional<Time> apr;  // given
    Time epoch;               // GPS time
    size_t from;              // the first record checked, in reading order ...
    std::vector<Time> want;   // ... and the clock times from it on (or of the copies without their day)
  };
  const Case cases[] = {
      {"placed by the records sent after it, not another session's facts", {nearest}, {},
       sat.Add(kHour * 17 + kMinute * 40), 2, {sat.Add(kHour * 20), sat.Add(kHour * 22)}},
      {"the same, the day given", {nearest}, sat, sat.Add(kHour * 17 + kMinute * 40), 2,
       {sat.Add(kHour * 20), sat.Add(kHour * 22)}},
      {"placed by the records sent around it, no fact in the log", {noFact}, sat, sat.Add(kHour * 23), 0, {}},
      {"a record with its session's facts sent between", {between}, sat, sat.Add(kHour * 11 + kMinute * 40), 14,
       {next.Add(kHour * 20)}},
      {"another file's records near the edge", {obsFile, navFile}, sat.Add(kHour * 48), sat.Add(kHour * 23), 1,
       {next.Add(kHour * 21 + kMinute * 40), next.Add(kHour * 21 + kMinute * 40), next.Add(kHour * 22 + kMinute * 10),
        next.Add(kHour * 22 + kMinute * 10)}},
      {"copies without their day in a file without facts", {copies}, sun, sun.Add(kHour).Add(kSecond * 18), 0,
       {sun.Add(kMinute * 45), sun.Add(kHour * 12 + kMinute * 15), sun.Add(kHour * 21 + kMinute * 15),
        sun.Add(kHour * 24 + kMinute * 15), sun.Add(kHour * 25 + kMinute * 15)}},
      {"copies read days before it, the day given", {daysBefore}, sat, monday.Add(kSecond * 18), 0, daysBeforeToc},
      {"copies read days before it, a day given two days late", {daysBefore}, sat.Add(kHour * 48),
       monday.Add(kSecond * 18), 0, daysBeforeToc},
      {"copies of the next file of a log cut into files", cut, sat, sat.Add(kHour).Add(kSecond * 18), 0, cutToc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle(c.files, c.apr.value_or(T(2024, 4, 1)), c.apr.has_value());
    ASSERT_EQ(run.facts.Epochs.size(), 1u);
    EXPECT_EQ(run.dates.Epoch(0).String(), c.epoch.String());
    std::vector<std::string> got = run.facts.DayLess.empty() ? recordTimes(run) : std::vector<std::string>{};
    for (const Time t : run.dates.DayLessToc) got.push_back(t.String());
    ASSERT_GE(got.size(), c.from + c.want.size());
    got = {got.begin() + static_cast<std::ptrdiff_t>(c.from), got.begin() + static_cast<std::ptrdiff_t>(c.from + c.want.size())};
    std::vector<std::string> want;
    for (const Time t : c.want) want.push_back(t.String());
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace kavro::rtcm3
