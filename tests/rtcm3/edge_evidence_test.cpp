// The dating of logs near the week's edge where the evidence comes in more than one form: sets
// re-sent hours after their successors took over (with the week they had when current), sets
// whose week field is that of their clock time (a stream re-encoded from RINEX navigation data),
// GLONASS epochs that leave their day of week open beside another system's records, a Sunday
// set re-sent days after its first sending. Each log is built from its true times, and every
// epoch and record is checked against them.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/gnss_time.h"
#include "rtcm3/rtcm3_test_util.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/settled_run.h"
#include "rtcm3/stream_facts.h"
#include "support/log_capture.h"

namespace kavro::rtcm3 {
namespace {

using settle_test::Msgs;
using settle_test::Settled;
using settle_test::settle;
using settle_test::T;
using testing::Gal1046At;
using testing::GalEpochAt;
using testing::GloEpochAt;
using testing::Gps1019At;
using testing::GpsEpochAt;
using testing::LogCapture;
using testing::Msg1013At;

enum class WeekField {
  Sent,   // the week the message is sent in (what a receiver puts on the wire)
  Clock,  // the week of its clock time (what RINEX navigation data carries)
};

// A station log: sets of a few satellites every hour, sent every 5 minutes while current (GPS
// from an hour before its clock time, Galileo from its clock time on), MSM7 epochs of its
// system (GLONASS with the day of week left open: GPS sets beside them), perhaps 1013s.
struct Log {
  const char* name;
  Time start;  // GPS time
  Duration length;
  char sys = 'G';  // 'G', 'E', or 'R' (GLONASS epochs, day of week 7, beside GPS sets)
  int msmEvery = 60;
  int dateEvery = 0;  // s between 1013s; 0: none
  // Besides the current set, the set current so many hours earlier, re-sent with its week
  // field as it was then (a receiver or caster re-sending the set it had).
  int staleHours = 0;
  WeekField week = WeekField::Sent;
  // The Sunday 00:00 set, first sent on Saturday with the old week, re-sent so many hours
  // after its first sending (the same bytes).
  int resentAfterHours = 0;
  bool aprTrue = false;  // --aprdate the true start
  int leadHours = 1;     // GPS: a set is sent from so many hours before its clock time
  bool navApart = false;  // the sets in a file of their own, given after the observations
};

struct Built {
  Msgs msgs;
  Msgs nav;  // navApart: the sets
  std::vector<Time> epochs;                // true, GPS time
  std::map<std::string, Time> toc;  // the true clock time of each record message, by its bytes
};

int64_t secs(Time t) { return testing::SecondsSince(common::GpsOrigin(), t); }
Time gpsAt(int64_t s) { return common::GpsOrigin().Add(kSecond * s); }

Built build(const Log& l) {
  Built b;
  const int64_t start = secs(l.start), end = start + l.length.Nanoseconds() / 1'000'000'000;
  const char setSys = l.sys == 'R' ? 'G' : l.sys;
  // The clock time of the set current at s (GPS seconds): GPS sends the next hour's set from
  // an hour before it, Galileo the last hour's.
  auto currentToc = [&](int64_t s) {
    const int64_t h = s / 3600 * 3600;
    return setSys == 'G' ? h + int64_t{l.leadHours} * 3600 : h;
  };
  auto setMsg = [&](int sat, int64_t toc, int64_t sentAt) {
    const int64_t weekOf = l.week == WeekField::Sent ? sentAt : toc;
    const int64_t shift = weekOf / 604800 - toc / 604800;
    auto m = setSys == 'G' ? Gps1019At(sat, gpsAt(toc), shift) : Gal1046At(sat, gpsAt(toc), shift);
    b.toc[std::string(m.begin(), m.end())] = gpsAt(toc);
    return m;
  };
  // The Sunday 00:00 set re-sent later: the first Sunday 00:00 after the start.
  const int64_t sunday = (start / 604800 + 1) * 604800;
  const int64_t resendAt = l.resentAfterHours > 0 ? sunday - 3600 + int64_t{l.resentAfterHours} * 3600 : -1;
  for (int64_t s = start; s < end; s += l.msmEvery) {
    const bool tick5 = (s - start) % 300 == 0;
    if (l.dateEvery > 0 && (s - start) % l.dateEvery == 0) b.msgs.push_back(Msg1013At(gpsAt(s - 18)));
    Msgs& sets = l.navApart ? b.nav : b.msgs;
    if (tick5) {
      for (int sat : {5, 6, 7}) {
        sets.push_back(setMsg(sat, currentToc(s), s));
        if (l.staleHours > 0) {
          const int64_t then = s - int64_t{l.staleHours} * 3600;
          sets.push_back(setMsg(sat, currentToc(then), then));
        }
      }
    }
    if (resendAt >= 0 && s <= resendAt && resendAt < s + l.msmEvery) {
      // First sent on Saturday 23:00 (GPS: the hour before), with the week it was sent in.
      sets.push_back(setMsg(5, sunday, sunday - 3600));
    }
    if (l.msmEvery > 0) {
      const Time t = gpsAt(s);
      if (l.sys == 'G') b.msgs.push_back(GpsEpochAt(t));
      if (l.sys == 'E') b.msgs.push_back(GalEpochAt(t));
      if (l.sys == 'R') b.msgs.push_back(GloEpochAt(t.Add(-kSecond * 18), false));
      b.epochs.push_back(t);
    }
  }
  return b;
}

// Every epoch and every record of each log at its true time, and no true 1013 named as far
// from the messages around it.
TEST(EdgeEvidenceTest, EveryEpochAndRecordAtItsTrueTime) {
  const Log logs[] = {
      // Re-sends of the set current hours before, with the week it had then.
      {"GPS from Sat 23:30 for 2.5 h, 1013 every 5 min, the set of 2 h before re-sent", T(2024, 6, 8, 23, 30),
       kMinute * 150, 'G', 60, 300, 2},
      {"GPS from Sat 21:00 for 4 h, no 1013, the set of 4 h before re-sent", T(2024, 6, 8, 21), kHour * 4, 'G', 60,
       0, 4},
      {"the same with the true date given", T(2024, 6, 8, 21), kHour * 4, 'G', 60, 0, 4, WeekField::Sent, 0, true},
      {"GPS sets 2 h ahead from Sat 23:30 for 2.5 h, 1013 every 5 min, the set of 2 h before re-sent",
       T(2024, 6, 8, 23, 30), kMinute * 150, 'G', 60, 300, 2, WeekField::Sent, 0, false, 2},
      {"GPS sets 2 h ahead from Sat 23:30 for 2.5 h, 1013 every 5 min", T(2024, 6, 8, 23, 30), kMinute * 150, 'G', 60,
       300, 0, WeekField::Sent, 0, false, 2},
      {"GPS sets 2 h ahead from Sat 23:30 for 2.5 h, 1013 every 5 min, the set of 4 h before re-sent",
       T(2024, 6, 8, 23, 30), kMinute * 150, 'G', 60, 300, 4, WeekField::Sent, 0, false, 2},
      {"GPS sets 2 h ahead from Sat 21:00 for 4 h, the set of 4 h before re-sent", T(2024, 6, 8, 21), kHour * 4, 'G',
       60, 0, 4, WeekField::Sent, 0, false, 2},
      {"the same with the true date given, sets 2 h ahead", T(2024, 6, 8, 21), kHour * 4, 'G', 60, 0, 4,
       WeekField::Sent, 0, true, 2},
      {"Galileo from Sun 01:00 for 4 h, the set of 2 h before re-sent", T(2024, 6, 9, 1), kHour * 4, 'E', 60, 0, 2},
      {"Galileo from Sun 00:00 for 3 days, the set of 48 h before re-sent", T(2024, 6, 9), kHour * 72, 'E', 60, 0,
       48},
      // The week field of the clock time, sent ahead across the edge.
      {"GPS from Sat 21:00 for 3 h, 1013 every 5 min, week of the clock time", T(2024, 6, 8, 21), kHour * 3, 'G', 60,
       300, 0, WeekField::Clock},
      {"GPS from Sat 23:30 for 6 h, week of the clock time", T(2024, 6, 8, 23, 30), kHour * 6, 'G', 60, 0, 0,
       WeekField::Clock},
      // GLONASS epochs without their day of week beside GPS sets near the edge.
      {"GLONASS day 7 from Sat 22:00 for 4 h beside GPS sets", T(2024, 6, 1, 22), kHour * 4, 'R', 60},
      {"GLONASS day 7 from Sat 22:00 for 4 h, GPS sets in a file of their own", T(2024, 6, 1, 22), kHour * 4, 'R', 60,
       0, 0, WeekField::Sent, 0, false, 1, true},
      {"GLONASS day 7 from Sat 23:00 for 2 h, GPS sets in a file of their own", T(2024, 6, 1, 23), kHour * 2, 'R', 60,
       0, 0, WeekField::Sent, 0, false, 1, true},
      {"GPS from Sat 23:00 for 2 h, its sets in a file of their own", T(2024, 6, 8, 23), kHour * 2, 'G', 60, 0, 0,
       WeekField::Sent, 0, false, 1, true},
      {"GPS from Sat 23:00 for 2 h, its sets in a file of their own, week of the clock time", T(2024, 6, 8, 23),
       kHour * 2, 'G', 60, 0, 0, WeekField::Clock, 0, false, 1, true},
      {"GPS from Sat 23:00 for 2 h, sets in a file of their own, the set of 2 h before re-sent", T(2024, 6, 8, 23),
       kHour * 2, 'G', 60, 0, 2, WeekField::Sent, 0, false, 1, true},
      // A Sunday 00:00 set first sent on Saturday, re-sent later.
      {"GPS from Sat 22:00 for 30 h, the Sunday set re-sent 12 h on", T(2024, 6, 8, 22), kHour * 30, 'G', 60, 0, 0,
       WeekField::Sent, 12},
      {"GPS from Sat 22:00 for 3 days, the Sunday set re-sent 60 h on", T(2024, 6, 8, 22), kHour * 72, 'G', 60, 0, 0,
       WeekField::Sent, 60},
  };
  for (const Log& l : logs) {
    SCOPED_TRACE(l.name);
    const Built b = build(l);
    LogCapture log;
    std::vector<Msgs> files = {b.msgs};
    if (l.navApart) files.push_back(b.nav);
    const Settled run = settle(files, l.aprTrue ? l.start : T(2026, 12, 17, 9), l.aprTrue);
    ASSERT_EQ(run.facts.Epochs.size(), b.epochs.size());
    int wrongEpochs = 0;
    std::string firstWrong;
    for (size_t i = 0; i < b.epochs.size(); ++i) {
      if (run.dates.Epoch(i) != b.epochs[i]) {
        if (wrongEpochs++ == 0) firstWrong = b.epochs[i].String() + " written " + run.dates.Epoch(i).String();
      }
    }
    EXPECT_EQ(wrongEpochs, 0) << "first: " << firstWrong;
    int wrongRecords = 0;
    uint32_t seq = 0;
    Msgs all = b.msgs;
    all.insert(all.end(), b.nav.begin(), b.nav.end());
    for (const auto& m : all) {
      const uint32_t at = seq++;
      const auto it = b.toc.find(std::string(m.begin(), m.end()));
      if (it == b.toc.end()) continue;
      const auto r = run.facts.RecordOf(m, at);
      ASSERT_TRUE(r);
      if (run.dates.RecordToc[*r] != it->second) {
        if (wrongRecords++ == 0) {
          ADD_FAILURE() << "record of " << it->second.String() << " written " << run.dates.RecordToc[*r].String();
        }
      }
    }
    EXPECT_EQ(wrongRecords, 0);
    EXPECT_EQ(log.All().find("1013"), std::string::npos) << log.All();
  }
}

}  // namespace
}  // namespace kavro::rtcm3
