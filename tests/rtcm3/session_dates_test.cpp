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
#include "rtcm3/settled_run.h"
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
using settle_test::T;
using settle_test::Msgs;
using settle_test::Settled;
using settle_test::settle;
using settle_test::gloCopy;
using settle_test::recordTimes;
using settle_test::inBothOrders;

using testing::Bds1042At;
using testing::BdsEpochAt;
using testing::Gal1046At;
using testing::GalEpochAt;
using testing::GloEpochAt;
using testing::Gps1019At;
using testing::GpsEpochAt;
using testing::Msg1013At;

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
// record a fact, and is cut there. Where only one session sends 1013s, they date that session
// alone: the ephemeris file's facts date the other and cut the stretch as they do without them,
// and a lone 1013 sent amid the other session's epochs, of the week of the one that sends them,
// moves nothing.
TEST(SettleDatesTest, OtherFileCutsSessionsAWeekApart) {
  enum Dates { None, First, Later };
  struct Case {
    const char* name;
    Time start;
    Duration length;
    int64_t edgeShift;  // the week the records of Sunday 00:00 to 02:00 name, from their own
    Dates dates = None;  // the session that sends a 1013 before each epoch
    // One 1013 amid the other session's epochs, of the week of the one that sends them: the
    // warning that names it.
    const char* lone = nullptr;
  };
  const Case cases[] = {
      {"records across the edge name their own week", T(2024, 3, 16, 6), kHour * 54, 0},
      {"records across the edge name the week before", T(2024, 3, 16, 6), kHour * 54, -1},
      {"the first session begins at the edge", T(2024, 3, 16, 19), kHour * 26, 0},
      {"the first session begins near the edge, the second 9 h past it", T(2024, 3, 17, 3), kHour * 6, 0},
      // The second session begins two hours past the edge: its first facts come four hours
      // after its first records.
      {"the second session begins within the edge's hours", T(2024, 3, 16), kHour * 26, 0},
      {"the second session begins within the edge's hours, the first's last records name the week before",
       T(2024, 3, 16), kHour * 26, -1},
      // Longer than a week: the times of week wrap within a session, and a week's pause
      // leaves none between them.
      {"sessions of 8 days", T(2024, 3, 16, 6), kHour * 24 * 8, 0},
      {"sessions of 8 days, the second beginning on Sunday", T(2024, 3, 16), kHour * 24 * 8, 0},
      {"1013s from the first session alone", T(2024, 3, 16, 3), kHour * 6, 0, First},
      {"1013s from the second session alone", T(2024, 3, 16, 3), kHour * 6, 0, Later},
      {"1013s from the first session alone, 54 h across the edge", T(2024, 3, 16, 6), kHour * 54, 0, First},
      {"1013s from the second session alone, 54 h across the edge", T(2024, 3, 16, 6), kHour * 54, 0, Later},
      {"1013s from the second session alone, sessions of 8 days", T(2024, 3, 16, 6), kHour * 24 * 8, 0, Later},
      {"1013s from the second session alone, a lone one amid the first", T(2024, 3, 16, 3), kHour * 6, 0, Later,
       "s0.rtcm3: message 1013 at offset 252 states 2024-03-23 05:59:42 +0000 UTC, far from the dates the messages "
       "around it state; it dates nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Time second = c.start.Add(c.length).Add(kHour * 24 * 7);
    Msgs obs, nav;
    for (const Time s : {c.start, second}) {
      const bool sends = (c.dates == First && s == c.start) || (c.dates == Later && s == second);
      const Time strayAt = s.Add(c.length / 2).Truncate(kMinute * 30);
      for (Time t = s; t < s.Add(c.length); t = t.Add(kMinute * 30)) {
        // 1013s state UTC, 18 s behind GPS time.
        if (sends) obs.push_back(Msg1013At(t.Add(-kSecond * 18)));
        if (c.lone && !sends && t == strayAt) obs.push_back(Msg1013At(t.Add(kHour * 24 * 7 - kSecond * 18)));
        obs.push_back(GpsEpochAt(t));
      }
      for (Time t = s; t < s.Add(c.length); t = t.Add(kHour)) {
        const bool acrossEdge = t >= T(2024, 3, 17) && t <= T(2024, 3, 17, 2);
        for (int sat : {5, 6}) nav.push_back(Gps1019At(sat, t, acrossEdge ? c.edgeShift : 0));
      }
    }
    LogCapture log;
    const Settled run = settle({obs, nav}, T(2024, 3, 16), true);
    const size_t n = run.facts.Epochs.size();
    ASSERT_EQ(n, obs.size() - run.facts.Dates.size());
    EXPECT_EQ(run.dates.Epoch(0), c.start);
    EXPECT_EQ(run.dates.Epoch(n / 2 - 1), c.start.Add(c.length - kMinute * 30));
    EXPECT_EQ(run.dates.Epoch(n / 2), second);
    EXPECT_EQ(run.dates.Epoch(n - 1), second.Add(c.length - kMinute * 30));
    EXPECT_EQ(log.Count("message 1013"), c.lone ? 1u : 0u) << log.All();
    if (c.lone) {
      EXPECT_TRUE(log.Contains(c.lone)) << log.All();
    }
  }
}

// Two sessions a week apart at the week's edge, the second beginning at the time of week the
// first ended, observations in one file and ephemerides in another: the second wholly within
// hours of the edge (Saturday 18:00 to Sunday 00:00), or the first (Saturday 21:00 to Sunday
// 03:00). The records of the session within the edge's hours state no fact, and the ephemeris
// file's facts lie on one side of them only, a week off. Each record is sent every 10 minutes
// from one and a half intervals (or one) before its clock time, once for each week it names:
// the sets for Sunday sent on Saturday name the week that is ending, and the second session's
// first sets state the clock time of the first session's last ones, a week later (half an hour
// after the first's last epoch, with sets every half hour).
TEST(SettleDatesTest, SessionsAWeekApartAtTheEdgeBesideAnotherFilesFacts) {
  const Time beforeEdge = T(2024, 3, 16, 12), acrossEdge = T(2024, 3, 16, 21);
  struct Case {
    const char* name;
    Time first;  // the first session's start; it lasts 6 hours, and the second begins a week after its end
    std::vector<uint8_t> (*record)(int sat, Time toc, int64_t weekShift);  // toc in its own time scale
    Duration interval;
    Duration resolution;  // of the clock time the message states
    int ahead;            // half intervals before its clock time that a set is first sent
  };
  const Case cases[] = {
      {"GPS, hourly", beforeEdge, Gps1019At, kHour, kSecond * 16, 3},
      {"Galileo, hourly", beforeEdge, Gal1046At, kHour, kMinute, 3},
      {"BeiDou, hourly", beforeEdge, Bds1042At, kHour, kSecond * 8, 3},
      {"GPS, half-hourly", beforeEdge, Gps1019At, kMinute * 30, kSecond * 16, 3},
      {"BeiDou, half-hourly", beforeEdge, Bds1042At, kMinute * 30, kSecond * 8, 3},
      // The second session's first sets an interval after the first's last.
      {"GPS, hourly, sent from an hour before", beforeEdge, Gps1019At, kHour, kSecond * 16, 2},
      {"BeiDou, hourly, sent from an hour before", beforeEdge, Bds1042At, kHour, kSecond * 8, 2},
      // The first session across the edge: its last sets, for Sunday 04:00 (03:30 half-hourly),
      // named in the week they were sent, are read before the second session's first, of the
      // same clock time.
      {"GPS, hourly, the first session across the edge", acrossEdge, Gps1019At, kHour, kSecond * 16, 3},
      {"Galileo, hourly, the first session across the edge", acrossEdge, Gal1046At, kHour, kMinute, 3},
      {"BeiDou, hourly, the first session across the edge", acrossEdge, Bds1042At, kHour, kSecond * 8, 3},
      {"GPS, half-hourly, the first session across the edge", acrossEdge, Gps1019At, kMinute * 30, kSecond * 16, 3},
      {"Galileo, half-hourly, the first session across the edge", acrossEdge, Gal1046At, kMinute * 30, kMinute, 3},
      // Sent from an hour before: the first session's last sets, for Sunday 03:00, lie by their
      // clock time as near its last epoch as the second session's first; named in the week
      // before the second's, they were sent with the first.
      {"GPS, hourly, sent from an hour before, the first session across the edge", acrossEdge, Gps1019At, kHour,
       kSecond * 16, 2},
      {"Galileo, hourly, sent from an hour before, the first session across the edge", acrossEdge, Gal1046At, kHour,
       kMinute, 2},
  };
  auto weekOf = [](Time t) { return t.Sub(common::GpsOrigin()) / (kHour * 24 * 7); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Time second = c.first.Add(kHour * (24 * 7 + 6));
    Msgs obs, nav;
    std::vector<std::string> want;
    for (const Time s : {c.first, second}) {
      std::vector<Time> sent;
      for (Time t = s; t < s.Add(kHour * 6); t = t.Add(kMinute * 10)) {
        obs.push_back(GpsEpochAt(t));
        const Time toc = t.Add(c.interval * c.ahead / 2).Truncate(c.interval);
        if (std::find(sent.begin(), sent.end(), toc) != sent.end()) continue;
        sent.push_back(toc);
        // Sent in the week of t: a set for Sunday sent on Saturday names the week before its own.
        const int64_t shift = weekOf(t) - weekOf(toc);
        for (const int sat : {11, 19}) {
          nav.push_back(c.record(sat, toc, shift));
          const Duration since = toc.Sub(common::GpsOrigin());
          want.push_back(toc.Add(-(since - c.resolution * (since / c.resolution))).String());
        }
      }
    }
    inBothOrders(obs, nav, T(2024, 3, 16), true, [&](const Settled& run, size_t obsFile) {
      EXPECT_EQ(run.FirstEpoch(obsFile), c.first);
      EXPECT_EQ(run.dates.Epoch(run.facts.Epochs.size() / 2), second);
      EXPECT_EQ(recordTimes(run), want);
    });
  }
}

// Two sessions of one receiver a week apart at the same time of week, both wholly within hours
// of the week's edge, observations in one file and ephemerides in another, no date given: no
// record states a fact, and the records of each session, read in the order of their file, name
// one week each, as many as the other's. The observation file's first stretch takes the earlier
// week, the second the later.
TEST(SettleDatesTest, SessionsAtOneTimeOfWeekAtTheEdgeBesideAnotherFilesRecords) {
  auto weekOf = [](Time t) { return t.Sub(common::GpsOrigin()) / (kHour * 24 * 7); };
  const Time first = T(2024, 3, 16, 21), second = T(2024, 3, 23, 21);
  Msgs obs, nav;
  std::vector<std::string> want;
  for (const Time s : {first, second}) {
    std::vector<Time> sent;
    for (Time t = s; t < s.Add(kHour * 6); t = t.Add(kMinute * 10)) {
      obs.push_back(GpsEpochAt(t));
      const Time toc = t.Add(kMinute * 90).Truncate(kHour);
      if (std::find(sent.begin(), sent.end(), toc) != sent.end()) continue;
      sent.push_back(toc);
      for (const int sat : {5, 12}) {
        nav.push_back(Gps1019At(sat, toc, weekOf(t) - weekOf(toc)));
        want.push_back(toc.String());
      }
    }
  }
  inBothOrders(obs, nav, T(2026, 12, 15), false, [&](const Settled& run, size_t obsFile) {
    EXPECT_EQ(run.FirstEpoch(obsFile), first);
    EXPECT_EQ(run.dates.Epoch(run.facts.Epochs.size() / 2), second);
    EXPECT_EQ(recordTimes(run), want);
  });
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
  inBothOrders(obs, nav, T(2024, 3, 16, 18), true,
               [&](const Settled& run, size_t) { EXPECT_EQ(recordTimes(run), want); });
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
  inBothOrders(obs, nav, T(2024, 3, 16), true, [&](const Settled& run, size_t) { EXPECT_EQ(recordTimes(run), want); });
}

// A BeiDou log without epochs, two sessions a week apart from Sunday 00:00 GPS time, each set
// sent from 45 to 15 minutes before its clock time and again every 5 minutes. BeiDou's week
// begins 14 s after GPS's: the set for 00:30 is sent first in the week before, then in its own.
// The second session's first copy names the week the first session's later copies name, with
// the same bytes; it was sent a week on, after newer sets of its satellite, and is dated there.
TEST(SettleDatesTest, TheSameBytesAWeekOnAreAnotherSending) {
  const Duration bdtBehind = kSecond * 14;
  struct Case {
    const char* name;
    std::vector<int> sats;
  };
  const Case cases[] = {
      {"one satellite", {6}},
      {"two satellites", {6, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs nav;
    std::vector<std::string> want;
    for (const Time start : {T(2019, 4, 7), T(2019, 4, 14)}) {
      for (Time t = start; t < start.Add(kHour * 6); t = t.Add(kMinute * 5)) {
        const Time sent = t.Add(-bdtBehind);  // BeiDou time
        const Time toc = sent.Add(kMinute * 45).Truncate(kMinute * 30);
        auto week = [](Time bdt) { return testing::SecondsSince(common::BeiDouOrigin(), bdt) / 604800; };
        for (const int sat : c.sats) {
          nav.push_back(Bds1042At(sat, toc, week(sent) - week(toc)));
          want.push_back(toc.String());
        }
      }
    }
    LogCapture log;
    const Settled run = settle({nav}, T(2019, 4, 8), true);
    EXPECT_EQ(settle_test::copyTimes(run, {nav}), want);
  }
}

// Two sessions of epochs every 30 s in one file, Saturday 18:00 to Sunday 00:00 and a week on
// from the Sunday 00:00 that ends it, each hourly set sent once, 90 to 30 minutes before its
// clock time. The second session's first set, for 01:00, lies about as near either session. BeiDou's week
// begins 14 s after GPS's: the set names the week the first session ended in, but that week
// begins after the first session's next epoch was due, so it was not sent by it.
TEST(SettleDatesTest, ASetSentAfterTheSessionBeforeEnded) {
  struct Case {
    const char* name;
    bool beidou;
  };
  const Case cases[] = {
      {"BeiDou", true},
      {"GPS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Duration behind = c.beidou ? kSecond * 14 : Duration();
    const Time origin = c.beidou ? common::BeiDouOrigin() : common::GpsOrigin();
    auto week = [&](Time t) { return testing::SecondsSince(origin, t) / 604800; };
    Msgs msgs;
    std::vector<std::string> want;
    for (const Time start : {T(2019, 4, 6, 18), T(2019, 4, 14)}) {
      std::optional<Time> last;
      for (Time t = start; t < start.Add(kHour * 6); t = t.Add(kSecond * 30)) {
        const Time sent = t.Add(-behind);  // in the system's time
        const Time toc = sent.Add(kMinute * 90).Truncate(kHour);
        if (toc != last) {
          msgs.push_back(c.beidou ? Bds1042At(6, toc, week(sent) - week(toc))
                                  : Gps1019At(6, toc, week(sent) - week(toc)));
          want.push_back(toc.String());
          last = toc;
        }
        msgs.push_back(c.beidou ? BdsEpochAt(t) : GpsEpochAt(t));
      }
    }
    LogCapture log;
    const Settled run = settle({msgs}, T(2019, 4, 8), true);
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
// has them where it reaches its day, and the epoch lies in the week nearest where they reach
// from the date given, not nearest that date; those of the files after its own go on from its
// file's, and those far after it in the order sent. Records near the edge that fit either week
// as well go on from those read before them.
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
  // Two sessions across the edge a week apart, the epoch on Saturday of the first: the records
  // sent on Sunday name the new week, those sent before the old one; each fits a week on as
  // well as its own.
  Msgs acrossEdge;
  std::vector<Time> acrossEdgeToc;
  for (const Time day : {sat, next}) {
    const Time sunday = day.Add(kHour * 24);
    for (const int sv : {5, 7}) {
      acrossEdge.push_back(Gps1019At(sv, day.Add(kHour * 22)));
      acrossEdgeToc.push_back(day.Add(kHour * 22));
    }
    if (day == sat) acrossEdge.push_back(GpsEpochAt(sat.Add(kHour * 23)));
    for (const int sv : {5, 7}) {
      acrossEdge.push_back(Gps1019At(sv, sunday, -1));
      acrossEdgeToc.push_back(sunday);
    }
    for (int h = 1; h <= 4; ++h) {
      for (const int sv : {5, 7}) {
        acrossEdge.push_back(Gps1019At(sv, sunday.Add(kHour * h)));
        acrossEdgeToc.push_back(sunday.Add(kHour * h));
      }
    }
  }
  // Copies every six hours after it, then another session's a week on that starts at an earlier
  // time of day than the last copy: nothing shows the pause, but its copies are not sent before
  // those read before them.
  Msgs afterLone = {GloEpochAt(sun.Add(kHour))};
  std::vector<Time> afterLoneToc;
  for (int h = 1; h <= 43; h += 6) afterLoneToc.push_back(sun.Add(kHour * h + kMinute * 15));
  for (const int h : {12, 18}) afterLoneToc.push_back(sun.Add(kHour * (48 + h) + kMinute * 15));
  for (const Time t : afterLoneToc) afterLone.push_back(gloCopy(t, t.Add(-kMinute * 5)));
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
      // The day given lies nearer Monday's epoch a week earlier; the copies from it reach the
      // weekend, nearer the true one.
      {"copies read days before it, a day given two days early", {daysBefore}, sat.Add(-kHour * 48),
       monday.Add(kSecond * 18), 0, daysBeforeToc},
      {"copies of the next file of a log cut into files", cut, sat, sat.Add(kHour).Add(kSecond * 18), 0, cutToc},
      {"copies after it, then another session's at an earlier time of day", {afterLone}, sun,
       sun.Add(kHour).Add(kSecond * 18), 0, afterLoneToc},
      {"records across the edge that fit either week, after those before them", {acrossEdge}, sat.Add(kHour * 48),
       sat.Add(kHour * 23), 0, acrossEdgeToc},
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
