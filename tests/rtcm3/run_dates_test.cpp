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
using settle_test::epochsEvery5;
using settle_test::join;
using settle_test::recordTimes;

using testing::Bds1042At;
using testing::BdsEpochAt;
using testing::Gal1046At;
using testing::GalEpochAt;
using testing::WithBits;
using testing::GloEpochAt;
using testing::Gps1019At;
using testing::GpsEpochAt;
using testing::Msg1013At;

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

// Sessions of a log that holds only ephemerides, each set sent from an hour and a half to half an
// hour before its clock time (every five minutes) and naming the week it is sent in, with its
// issue of data. The first session's sets name one week, a session a week on lies wholly within
// hours of the week's edge; nothing else dates it, and nothing shows the pause between. A
// satellite sends one set for a clock time, so the later session's sets are not the earlier
// one's, and its sets come in time order; a log cut into files without dates of their own goes
// on from one file to the next.
TEST(SettleDatesTest, SessionsOfEphemeridesAtTheWeeksEdge) {
  struct Session {
    Time start;
    int files = 1;  // cut into as many new files of equal length; 0: it goes on in the file before
  };
  // The files of sessions of six hours, and the clock times their records are written with.
  auto log = [&](bool galileo, std::initializer_list<Session> sessions, std::vector<Msgs>* files,
                 std::vector<std::string>* want) {
    const Duration offset = galileo ? kMinute * 10 : Duration();
    const Time origin = galileo ? common::GalileoOrigin() : common::GpsOrigin();
    for (const Session& s : sessions) {
      const size_t first = s.files == 0 ? files->size() - 1 : files->size();
      files->resize(first + static_cast<size_t>(std::max(s.files, 1)));
      std::vector<Time> tocs;
      for (Time t = s.start; t < s.start.Add(kHour * 6); t = t.Add(kMinute * 5)) {
        const Duration in = t.Sub(s.start);
        Msgs& into = (*files)[first + static_cast<size_t>(in / (kHour * 6 / std::max(s.files, 1)))];
        // The set current from 1.5 h to 0.5 h before its clock time.
        const int64_t k = (t.Add(kMinute * 90).Sub(origin.Add(offset))) / kHour;
        const Time toc = origin.Add(offset).Add(kHour * k);
        const int64_t shift = toc.Sub(origin) / (kHour * 168) - t.Sub(origin) / (kHour * 168);
        for (const int sat : {galileo ? 11 : 5, galileo ? 19 : 12}) {
          const int64_t iod = k % 200 + 1;
          into.push_back(galileo ? WithBits(Gal1046At(sat, toc, -shift), 30, 10, iod)
                                 : WithBits(Gps1019At(sat, toc, -shift), 48, 8, iod));
        }
        if (tocs.empty() || tocs.back() != toc) tocs.push_back(toc);
      }
      for (const Time toc : tocs) want->insert(want->end(), 2, toc.String());
    }
  };
  struct Case {
    const char* name;
    bool galileo;
    std::initializer_list<Session> sessions;
    std::optional<Time> apr;
  };
  const Time sat = T(2024, 3, 16, 12), next = T(2024, 3, 23, 18);
  const Case cases[] = {
      {"GPS, the second session from Saturday 18:00", false, {{sat}, {next, 0}}, T(2024, 3, 14)},
      {"GPS, no date given", false, {{sat}, {next, 0}}, {}},
      {"GPS, the sessions in two files", false, {{sat}, {next}}, T(2024, 3, 14)},
      {"Galileo, the second session from Saturday 18:00", true, {{sat}, {next, 0}}, T(2024, 3, 16, 12)},
      {"Galileo, each session cut in two files", true, {{sat, 2}, {next, 2}}, {}},
      {"Galileo, one session from Saturday 18:00 cut in two files", true, {{next, 2}}, T(2024, 3, 21)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Msgs> files;
    std::vector<std::string> want;
    log(c.galileo, c.sessions, &files, &want);
    LogCapture capture;
    const Settled run = settle(files, c.apr.value_or(T(2026, 12, 15)), c.apr.has_value());
    EXPECT_EQ(recordTimes(run), want);
  }
}

// Two sessions a week apart whose epochs run on in time of week (the second begins on Monday
// at 18:00, where the first ended a week before), their dates logged to a file of their own,
// one a minute: more than the few thousand of another file's facts a stretch weighs. Where the
// second week's dates begin is found to the minute however many dates the first session holds,
// and the stretch is cut there.
TEST(SettleDatesTest, AnotherFilesManyFactsCutAStretchWhereTheyBegin) {
  const Time start = T(2024, 3, 16, 12);
  struct Case {
    const char* name;
    Time end;  // of the first session; the second begins a week on
  };
  const Case cases[] = {
      {"the first ending at 18:00", T(2024, 3, 18, 18)},
      {"the first ending at 18:01", T(2024, 3, 18, 18, 1)},
      {"the first ending at 18:02", T(2024, 3, 18, 18, 2)},
      {"the first ending at 18:03", T(2024, 3, 18, 18, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Time second = c.end.Add(kHour * 168);
    Msgs obs, dates;
    for (const auto& [from, until] : {std::pair(start, c.end), std::pair(second, second.Add(kHour * 30))}) {
      for (Time t = from; t < until; t = t.Add(kMinute)) {
        obs.push_back(GpsEpochAt(t));
        // 1013s state UTC, 18 s behind GPS time.
        dates.push_back(Msg1013At(t.Add(-kSecond * 18)));
      }
    }
    LogCapture log;
    const Settled run = settle({obs, dates}, start, true);
    const size_t firstOfSecond = static_cast<size_t>(c.end.Sub(start) / kMinute);
    EXPECT_EQ(run.dates.Epoch(firstOfSecond - 1), c.end.Add(-kMinute));
    EXPECT_EQ(run.dates.Epoch(firstOfSecond), second);
  }
}
// Two sessions a week apart whose epochs run on in time of week: the first from Saturday 18:00
// to the week's edge, dated only by the sets it sends near the edge (each naming the week it is
// sent in); the second from the edge a week on, sending two dates before its first epoch and one
// with each epoch after. The dates sent before its first epoch are the second session's, not the
// first's, however near the first session's last epoch they come.
TEST(SettleDatesTest, DatesSentBeforeASessionsFirstEpochAreItsOwn) {
  const Time first = T(2024, 3, 16, 18), edge = T(2024, 3, 17), second = T(2024, 3, 24);
  struct Case {
    const char* name;
    bool oneFile;
    std::optional<Time> apr;
  };
  const Case cases[] = {
      {"each session in a file of its own", false, T(2024, 3, 16)},
      {"each session in a file of its own, no date given", false, {}},
      {"both sessions in one file", true, T(2024, 3, 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs one, two;
    std::vector<std::string> want;
    for (Time t = first; t < edge; t = t.Add(kMinute * 5)) {
      // The set current from 1.5 h to 0.5 h before its clock time, in the week it is sent in.
      const Time toc = t.Add(kMinute * 90).Truncate(kHour);
      const int64_t sent = t.Sub(common::GpsOrigin()) / (kHour * 168);
      const int64_t named = toc.Sub(common::GpsOrigin()) / (kHour * 168);
      one.push_back(Gps1019At(5, toc, sent - named));
      if (want.empty() || want.back() != toc.String()) want.push_back(toc.String());
      one.push_back(GpsEpochAt(t));
    }
    // 1013s state UTC, 18 s behind GPS time.
    two.push_back(Msg1013At(second.Add(-kSecond * 18)));
    two.push_back(Msg1013At(second.Add(-kSecond * 17)));
    for (Time t = second; t < second.Add(kHour * 6); t = t.Add(kMinute * 5)) {
      two.push_back(GpsEpochAt(t));
      two.push_back(Msg1013At(t.Add(-kSecond * 18)));
    }
    LogCapture log;
    const Settled run = c.oneFile ? settle({join({one, two})}, c.apr.value_or(T(2026, 12, 15)), c.apr.has_value())
                                  : settle({one, two}, c.apr.value_or(T(2026, 12, 15)), c.apr.has_value());
    EXPECT_EQ(run.dates.Epoch(0), first);
    EXPECT_EQ(run.dates.Epoch(run.facts.Epochs.size() / 2 - 1), edge.Add(-kMinute * 5));
    EXPECT_EQ(run.dates.Epoch(run.facts.Epochs.size() / 2), second);
    EXPECT_EQ(recordTimes(run), want);
  }
}

// Two sessions of GLONASS epochs in files of their own, one stating its date by 1013s, the other
// nothing (GLONASS epochs state their day of week, not the week). A receiver records an instant
// once and its log is read in time order: a file read after another that states the same times
// of week is a later session, not the other's instants again, and the 1013s of one say nothing
// of the other's week. A date given places the first session where it states no date, not after
// the later one; it is then not said to yield to the later one's date.
TEST(SettleDatesTest, SessionsOfOneSystemReadApartAreApart) {
  const Time d = T(2024, 3, 11, 10);  // UTC, a Monday
  const Duration week = kHour * 24 * 7;
  auto session = [](char sys, Time from, bool dated) {
    Msgs m;
    for (Time t = from; t < from.Add(kHour * 2); t = t.Add(kMinute * 5)) {
      if (dated) m.push_back(Msg1013At(t));
      m.push_back(sys == 'R' ? GloEpochAt(t) : GpsEpochAt(t.Add(kSecond * 18)));
    }
    return m;
  };
  struct Case {
    const char* name;
    std::vector<Msgs> files;
    std::optional<Time> apr;  // given
    Time first, second;       // the first epoch of each file (UTC)
  };
  const Case cases[] = {
      {"the later a week on at the same times, undated",
       {session('R', d, true), session('R', d.Add(week), false)},
       {},
       d,
       d.Add(week)},
      {"the first undated, the later a week on, a date given",
       {session('R', d, false), session('R', d.Add(week), true)},
       T(2024, 3, 11),
       d,
       d.Add(week)},
      {"the first undated, the later nine days on, a date given",
       {session('R', d, false), session('R', d.Add(kHour * 24 * 9), true)},
       T(2024, 3, 11),
       d,
       d.Add(kHour * 24 * 9)},
      {"the first undated, the later nine days on, no date given: just before it",
       {session('R', d, false), session('R', d.Add(kHour * 24 * 9), true)},
       {},
       d.Add(week),
       d.Add(kHour * 24 * 9)},
      {"another system at the same instants: the same week", {session('G', d, true), session('R', d, false)}, {}, d, d},
      {"the later an hour after the first ends",
       {session('R', d, true), session('R', d.Add(kHour * 3), false)},
       {},
       d,
       d.Add(kHour * 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Settled run = settle(c.files, c.apr.value_or(T(2024, 4, 1)), c.apr.has_value());
    EXPECT_EQ(run.FirstEpoch(0), c.first.Add(kSecond * 18));
    EXPECT_EQ(run.FirstEpoch(1), c.second.Add(kSecond * 18));
    for (const auto& m : log.Messages()) EXPECT_FALSE(m.starts_with("a priori date")) << m;
  }
}

// Two BeiDou sessions a week apart, the second beginning as the GPS week turns, where the first
// ended a week before (6 h: Saturday 18:00 to Sunday 00:00, then Sunday 00:00 to 06:00 GPS time;
// or 8 days each, their times of week wrapping within a session); observations in one file and
// ephemerides in another; each set sent once, from 45 minutes before its clock time, naming the
// week it is sent in. BeiDou time runs 14 s behind GPS time, so the second session's first set
// is sent in the BeiDou week that is ending: it states the week and clock time of the first
// session's last set, a week earlier. A satellite sends one set for a clock time: it is the
// later session's, and the later session begins at its first epoch, not half an hour on.
TEST(SettleDatesTest, ASatellitesOneSetForAClockTimeWhereASessionBeginsAsTheWeekTurns) {
  const Duration behind = kSecond * 14, interval = kMinute * 30, week = kHour * 24 * 7;
  auto weekOf = [](Time t) { return t.Sub(common::BeiDouOrigin()) / (kHour * 24 * 7); };
  struct Case {
    const char* name;
    Time first;
    Duration length;
    bool dates;  // the first session sends 1013s
    std::optional<Time> apr;
  };
  const Case cases[] = {
      {"6 h, no dates, no date given", T(2024, 3, 16, 18), kHour * 6, false, {}},
      {"6 h, 1013s from the first session, a date two days late given", T(2024, 3, 16, 18), kHour * 6, true,
       T(2024, 3, 18)},
      {"6 h, 1013s from the first session, no date given", T(2024, 3, 16, 18), kHour * 6, true, {}},
      {"8 days, 1013s from the first session, a date two days early given", T(2024, 3, 9), kHour * 24 * 8, true,
       T(2024, 3, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Time second = c.first.Add(c.length).Add(week);
    Msgs obs, nav;
    std::vector<std::string> want;
    for (const Time s : {c.first, second}) {
      std::vector<Time> sent;
      for (Time t = s; t < s.Add(c.length); t = t.Add(kMinute * 5)) {
        // 1013s state UTC, 18 s behind GPS time.
        if (c.dates && s == c.first) obs.push_back(Msg1013At(t.Add(-kSecond * 18)));
        obs.push_back(BdsEpochAt(t));
        const Time bdt = t.Add(-behind);
        const Time toc = bdt.Add(kMinute * 45).Truncate(interval);
        if (std::find(sent.begin(), sent.end(), toc) != sent.end()) continue;
        sent.push_back(toc);
        for (const int sat : {6, 30}) {
          nav.push_back(Bds1042At(sat, toc, weekOf(bdt) - weekOf(toc)));
          want.push_back(toc.String());
        }
      }
    }
    settle_test::inBothOrders(obs, nav, c.apr.value_or(T(2026, 12, 15)), c.apr.has_value(),
                              [&](const Settled& run, size_t obsFile) {
                                EXPECT_EQ(run.FirstEpoch(obsFile), c.first);
                                EXPECT_EQ(run.dates.Epoch(run.facts.Epochs.size() / 2), second);
                                EXPECT_EQ(recordTimes(run), want);
                              });
  }
}

// Two Galileo sessions a week apart at one time of week across the week's edge (Saturday 21:00 to
// Sunday 03:00), observations in one file and ephemerides in another, no date given: no record
// states a fact. Each hourly set is re-sent every 5 minutes from an hour and a half to half an
// hour before its clock time, naming the week it is sent in, so the sets for early Sunday are
// sent in both weeks. One stray set years off comes amid a session's sets. It lies far from the
// sets on both sides of it: the sets after it are read on from those before it, not from it, and
// each session keeps its week.
TEST(SettleDatesTest, AStraySetYearsOffSetsNoTimeForTheSetsAfterIt) {
  const Time first = T(2024, 3, 16, 21), second = T(2024, 3, 23, 21), far = T(2029, 12, 9, 0, 10);
  const Duration offset = kMinute * 10;
  auto weekOf = [](Time t) { return t.Sub(common::GalileoOrigin()) / (kHour * 24 * 7); };
  struct Case {
    const char* name;
    std::optional<Time> strayAt;  // sent just after this epoch
  };
  const Case cases[] = {
      {"no stray", {}},
      {"amid the first session, before its sets sent across the edge", T(2024, 3, 16, 23, 35)},
      {"amid the second session, before its sets sent across the edge", T(2024, 3, 23, 23, 35)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs obs, nav;
    std::vector<std::string> want;
    for (const Time s : {first, second}) {
      std::vector<std::pair<Time, int64_t>> sent;  // clock time, week named
      for (Time t = s; t < s.Add(kHour * 6); t = t.Add(kMinute * 5)) {
        obs.push_back(GalEpochAt(t));
        const Time toc = t.Add(kMinute * 90).Add(-offset).Truncate(kHour).Add(offset);
        const std::pair<Time, int64_t> set{toc, weekOf(t)};
        if (std::find(sent.begin(), sent.end(), set) == sent.end()) {
          sent.push_back(set);
          for (const int sat : {11, 19}) {
            nav.push_back(Gal1046At(sat, toc, weekOf(t) - weekOf(toc)));
            want.push_back(toc.String());
          }
        }
        if (c.strayAt == t) {
          nav.push_back(Gal1046At(30, far));
          want.push_back(far.String());
        }
      }
    }
    settle_test::inBothOrders(obs, nav, T(2026, 12, 15), false, [&](const Settled& run, size_t obsFile) {
      EXPECT_EQ(run.FirstEpoch(obsFile), first);
      EXPECT_EQ(run.dates.Epoch(run.facts.Epochs.size() / 2), second);
      EXPECT_EQ(recordTimes(run), want);
    });
  }
}

// Two BeiDou sessions a week apart, observations in one file and ephemerides in another, each set
// re-sent every five minutes from 45 minutes before its clock time, in the week it is sent in
// (BeiDou time, 14 s behind GPS time). The first session ends a quarter past the GPS week's edge,
// so its last set, for Sunday 00:30, is sent on both sides of the BeiDou week's edge and names two
// weeks: it is one set, at one clock time, not a set of the week after.
TEST(SettleDatesTest, ASetReSentAsTheWeekTurnsIsOneSet) {
  auto bdsWeek = [](Time bdt) { return bdt.Sub(common::BeiDouOrigin()) / (kHour * 24 * 7); };
  const Duration length = kHour * 6 + kMinute * 15, week = kHour * 24 * 7;
  struct Case {
    const char* name;
    bool firstDates;  // the first session sends a 1013 every hour
  };
  const Case cases[] = {
      {"1013s from the first session", true},
      {"no 1013s", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Time first = T(2024, 3, 16, 18), second = first.Add(length).Add(week + kMinute * 15);
    Msgs obs, nav;
    std::vector<Time> epochs;
    std::vector<std::string> want;
    for (const Time from : {first, second}) {
      std::vector<std::pair<Time, int64_t>> sent;  // clock time and week named
      for (Time t = from; t < from.Add(length); t = t.Add(kMinute * 5)) {
        if (c.firstDates && from == first && t.Sub(from) % kHour == Duration()) {
          obs.push_back(Msg1013At(t.Add(-kSecond * 18)));  // UTC, 18 s behind GPS time
        }
        const Time bdt = t.Add(-kSecond * 14);
        const Time toc = bdt.Add(kMinute * 45).Truncate(kMinute * 30);
        const std::pair<Time, int64_t> set{toc, bdsWeek(bdt)};
        // A set sent again in the same week is the same message, one record.
        const bool fresh = std::find(sent.begin(), sent.end(), set) == sent.end();
        for (const int sat : {11, 19}) {
          nav.push_back(Bds1042At(sat, toc, set.second - bdsWeek(toc)));
          if (fresh) want.push_back(toc.String());
        }
        if (fresh) sent.push_back(set);
        if (t.Sub(from) % (kMinute * 10) == Duration()) {
          obs.push_back(BdsEpochAt(t));
          epochs.push_back(t);
        }
      }
    }
    settle_test::inBothOrders(obs, nav, T(2024, 3, 16), true, [&](const Settled& run, size_t) {
      ASSERT_EQ(run.facts.Epochs.size(), epochs.size());
      std::vector<std::string> wrong;
      for (size_t i = 0; i < epochs.size(); ++i) {
        const Time got = run.dates.Epoch(i);
        if (got != epochs[i]) wrong.push_back(epochs[i].String() + " written " + got.String());
      }
      EXPECT_EQ(wrong, std::vector<std::string>{});
      EXPECT_EQ(recordTimes(run), want);
    });
  }
}

// An ephemeris-only log of eight days from Saturday noon, a new Galileo set every 10 minutes sent
// once, as it falls due, in the week it is sent in. The sets carry no orbit values, so a set has
// the values of the set a week before at its clock time: that one is not a copy of it, and each
// set stays in its own week (the sets for late Saturday of the second week are not read a week
// early, beside the first week's).
TEST(SettleDatesTest, ASetWithTheValuesOfOneAWeekBeforeIsNotACopyOfIt) {
  Msgs nav;
  std::vector<std::string> want;
  for (Time toc = T(2024, 3, 16, 12); toc < T(2024, 3, 24, 12); toc = toc.Add(kMinute * 10)) {
    const int64_t s = testing::SecondsSince(common::GalileoOrigin(), toc);
    for (const int sat : {3, 21}) {
      nav.push_back(testing::Msg1046(sat, s / 604800, (s % 604800) / 60));
      want.push_back(toc.String());
    }
  }
  const Settled run = settle({nav}, T(2026, 12, 15), false);
  EXPECT_EQ(recordTimes(run), want);
}

}  // namespace
}  // namespace kavro::rtcm3
