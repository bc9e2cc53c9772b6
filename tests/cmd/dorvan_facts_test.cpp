// End-to-end checks of the dates dorvan gives generated streams whose every epoch and record has
// a known true time: what a message states outright dates it, and inference fills only what the
// facts leave open.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dorvan_test_util.h"

namespace kavro::testing {
namespace {

using namespace dorvan;

constexpr int64_t kLeap = 18;  // GPS - UTC, s, in every stream here (2017 on)

// The week of t counted from origin.
int64_t weekOf(Time origin, Time t) { return SecondsSince(origin, t) / 604800; }
// The latest multiple of step from the GPS origin at or before t.
Time gridBefore(Time t, Duration step) {
  const Duration d = t.Sub(common::GpsOrigin());
  return common::GpsOrigin().Add(d - d % step);
}

// A generated stream: what is sent, when, and the true time of every epoch and record in it.
class Made {
 public:
  // Epochs of the systems (G, R, E) every step from from (GPS time) until before to.
  Made& Epochs(Time from, Time to, Duration step, std::string_view systems) {
    for (Time t = from; t < to; t = t.Add(step)) {
      for (char s : systems) {
        if (s == 'G') Add(t, GpsEpochAt(t));
        if (s == 'R') Add(t, GloEpochAt(t.Add(-kSecond * kLeap)));
        if (s == 'E') Add(t, GalEpochAt(t));
      }
      epochs_.push_back(epochLine(t));
    }
    return *this;
  }
  // Every `every` from from until before to, the current record of satellite 5 of each system
  // (G R E C J), sent in the week of sending. dayless: GLONASS records without their day.
  Made& Caster(Time from, Time to, Duration every, std::string_view systems, bool dayless = false) {
    for (Time t = from; t < to; t = t.Add(every)) {
      for (char s : systems) Record(t, s, dayless);
    }
    return *this;
  }
  // The current record of satellite 5 of system s sent at t.
  Made& Record(Time t, char s, bool dayless = false) {
    switch (s) {
      case 'G': {
        const Time toc = gridBefore(t, kHour * 2);
        Add(t, Gps1019At(5, toc, weekOf(common::GpsOrigin(), t) - weekOf(common::GpsOrigin(), toc)));
        records_.push_back({"G05", tocText(toc)});
        break;
      }
      case 'R': {
        // Half hours of UTC, tb of the Moscow day from 1.
        Time toc = gridBefore(t.Add(-kSecond * kLeap), kMinute * 30);
        if (SecondsSince(common::GpsOrigin(), toc.Add(kHour * 3)) % 86400 == 0) toc = toc.Add(-kMinute * 15);
        Add(t, dayless ? Glo1020At(5, toc, -1000) : Glo1020At(5, toc));
        records_.push_back({"R05", tocText(toc)});
        break;
      }
      case 'E': {
        const Time toc = gridBefore(t, kMinute * 10);
        Add(t, Gal1046At(5, toc, weekOf(common::GalileoOrigin(), t) - weekOf(common::GalileoOrigin(), toc)));
        records_.push_back({"E05", tocText(toc)});
        break;
      }
      case 'C': {
        const Time bdt = t.Add(-kSecond * 14), toc = gridBefore(bdt, kHour);
        Add(t, Bds1042At(7, toc, weekOf(common::BeiDouOrigin(), bdt) - weekOf(common::BeiDouOrigin(), toc)));
        records_.push_back({"C07", tocText(toc)});
        break;
      }
      case 'J': {
        const Time toc = gridBefore(t, kHour);
        Add(t, Qzs1044At(2, toc, weekOf(common::GpsOrigin(), t) - weekOf(common::GpsOrigin(), toc)));
        records_.push_back({"J02", tocText(toc)});
        break;
      }
      default: break;
    }
    return *this;
  }
  Made& Add(Time at, std::vector<uint8_t> msg) {
    sent_.push_back({at, std::move(msg)});
    return *this;
  }
  // The messages in the order they were sent.
  Msgs Stream() const {
    auto s = sent_;
    std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Msgs out;
    for (auto& [at, m] : s) out.push_back(std::move(m));
    return out;
  }
  // The messages sent before (or from) t.
  Msgs Before(Time t) const { return part(t, true); }
  Msgs From(Time t) const { return part(t, false); }
  const std::vector<std::string>& TrueEpochs() const { return epochs_; }
  Records TrueRecords() const { return sorted(records_); }

 private:
  Msgs part(Time t, bool before) const {
    auto s = sent_;
    std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Msgs out;
    for (auto& [at, m] : s) {
      if ((at < t) == before) out.push_back(std::move(m));
    }
    return out;
  }
  std::vector<std::pair<Time, std::vector<uint8_t>>> sent_;
  std::vector<std::string> epochs_;
  Records records_;
};

using DorvanFactsTest = DorvanDatesTest;

// The epochs and records of a run that are not the true ones, shown a few at a time.
std::string wrong(const StreamRun& out, const Made& m) {
  std::string s;
  size_t n = 0;
  const Records want = m.TrueRecords();
  for (size_t i = 0; i < std::max(out.records.size(), want.size()) && n < 4; ++i) {
    const auto got = i < out.records.size() ? out.records[i].first + " " + out.records[i].second : "-";
    const auto exp = i < want.size() ? want[i].first + " " + want[i].second : "-";
    if (got != exp) s += "record " + got + " for " + exp + "\n", ++n;
  }
  const auto& we = m.TrueEpochs();
  for (size_t i = 0; i < std::max(out.epochs.size(), we.size()) && n < 8; ++i) {
    const auto got = i < out.epochs.size() ? out.epochs[i] : "-";
    const auto exp = i < we.size() ? we[i] : "-";
    if (got != exp) s += "epoch " + got + " for " + exp + "\n", ++n;
  }
  return s;
}

// Ephemerides alone, as a caster logs them: every record keeps the week it states, also across
// the week's edge, where a clock time near the edge takes the candidate nearest the records
// around it.
TEST_F(DorvanFactsTest, EphemerisLogsAcrossTheWeekEdge) {
  struct Case {
    const char* name;
    Time from;
    int hours;
    int every;  // minutes
  };
  const Case cases[] = {
      {"Sunday 06:00 to 12:00", T(2024, 3, 17, 6), 6, 5},
      {"Saturday 06:00 to Monday 12:00", T(2024, 3, 16, 6), 54, 15},
      {"26 h across the edge", T(2024, 3, 16, 10), 26, 5},
      {"Saturday 18:00 to Sunday 00:00", T(2024, 3, 16, 18), 6, 5},
      {"the GPS week rollover", T(2019, 4, 6, 10), 26, 5},
  };
  for (const auto& c : cases) {
    for (const bool given : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (given ? ", the true instant given" : ""));
      Made m;
      m.Caster(c.from, c.from.Add(kHour * c.hours), kMinute * c.every, "GREJC");
      const Civil s = c.from.ToCivil();
      std::vector<std::string> opts;
      if (given) opts = {"--aprdate", Sprintf("%04d/%02d/%02d %02d:00:00", s.year, s.month, s.day, s.hour)};
      const StreamRun out = run({m.Stream()}, opts);
      EXPECT_EQ(out.records, m.TrueRecords()) << wrong(out, m);
      EXPECT_EQ(out.Err().find("a priori date"), std::string::npos) << out.r.err;
    }
  }
}

// One span, its ephemerides in one file and its observations in another, given in either
// order: the epochs take the dates the records state.
TEST_F(DorvanFactsTest, EphemeridesAndObservationsInSeparateFiles) {
  const Time from = T(2024, 3, 17, 6), to = from.Add(kHour * 6);
  Made nav, obs;
  nav.Caster(from, to, kMinute * 5, "GREJC");
  obs.Epochs(from, to, kSecond * 30, "GR");
  struct Case {
    const char* name;
    bool navFirst;
    std::vector<std::string> opts;
  };
  const Case cases[] = {
      {"navigation first, the true date given", true, {"--aprdate", "2024/03/17 06:00:00"}},
      {"observations first, the true date given", false, {"--aprdate", "2024/03/17 06:00:00"}},
      {"navigation first", true, {}},
      {"observations first", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out =
        run(c.navFirst ? std::vector<Msgs>{nav.Stream(), obs.Stream()} : std::vector<Msgs>{obs.Stream(), nav.Stream()},
            c.opts);
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    EXPECT_EQ(out.epochs, obs.TrueEpochs()) << wrong(out, obs);
    EXPECT_EQ(out.records, nav.TrueRecords());
  }
}

// A Monday session and a Wednesday session, GLONASS records with their days sent between them:
// each keeps the day it states, though it lies inside the span of the epochs around it in the
// log.
TEST_F(DorvanFactsTest, GlonassDaysBetweenSessions) {
  const Time mon = T(2024, 3, 11, 6), wed = T(2024, 3, 13, 10);
  Made m;
  m.Epochs(mon, mon.Add(kHour), kMinute, "GR").Caster(mon, mon.Add(kHour), kMinute * 15, "GRE");
  m.Record(mon.Add(kHour).Add(kMinute), 'R').Record(mon.Add(kHour).Add(kMinute * 2), 'R');
  m.Epochs(wed, wed.Add(kHour), kMinute, "GR").Caster(wed, wed.Add(kHour), kMinute * 15, "GRE");
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "the Monday given" : "no date given");
    const StreamRun out = run({m.Stream()}, given ? std::vector<std::string>{"--aprdate", "2024/03/11 06:00:00"}
                                                  : std::vector<std::string>{});
    EXPECT_EQ(out.epochs, m.TrueEpochs()) << wrong(out, m);
    EXPECT_EQ(out.records, m.TrueRecords()) << wrong(out, m);
    EXPECT_EQ(out.Err().find("far from"), std::string::npos) << out.r.err;
  }
}

// One 1013 against ten minutes of 1 Hz epochs and 86 ephemerides that agree: it moves nothing,
// and is named with its file, offset and date; also where the ephemerides come in a file of
// their own and the 1013 is the only date the epochs' file states.
TEST_F(DorvanFactsTest, OneFactAgainstMany) {
  const Time from = T(2024, 3, 13, 10);
  struct Case {
    const char* name;
    std::vector<uint8_t> lone;
    std::string states;
    bool ephemeridesApart;
  };
  const Case cases[] = {
      {"a 1013 a week ahead", Msg1013At(T(2024, 3, 20, 10, 5)), "2024-03-20 10:05:00 +0000 UTC", false},
      {"a 1013 of MJD 65535", Msg1013(65535, 3600), "2038-04-22 01:00:00 +0000 UTC", false},
      {"a 1013 of MJD 65535, ephemerides apart", Msg1013(65535, 3600), "2038-04-22 01:00:00 +0000 UTC", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Made m, apart;
    Made& eph = c.ephemeridesApart ? apart : m;
    m.Epochs(from, from.Add(kMinute * 10), kSecond, "GR");
    for (int sat = 1; sat <= 32; ++sat) eph.Add(from, Gps1019At(sat, T(2024, 3, 13, 10)));
    for (int sat = 1; sat <= 24; ++sat) eph.Add(from, Glo1020At(sat, T(2024, 3, 13, 9, 45)));
    for (int sat = 1; sat <= 30; ++sat) eph.Add(from, Gal1046At(sat, T(2024, 3, 13, 9, 50)));
    m.Add(from.Add(kMinute * 5), c.lone);
    const Msgs stream = m.Stream();
    size_t offset = 0;
    for (const auto& msg : stream) {
      if (msg == c.lone) break;
      offset += msg.size() + 6;
    }
    const StreamRun out =
        run(c.ephemeridesApart ? std::vector<Msgs>{stream, apart.Stream()} : std::vector<Msgs>{stream}, {});
    EXPECT_EQ(out.epochs, m.TrueEpochs()) << wrong(out, m);
    size_t glonass = 0;
    for (const auto& [sat, toc] : out.records) {
      if (sat[0] != 'R') continue;
      EXPECT_EQ(toc, "2024 03 13 09 45 00") << sat;
      ++glonass;
    }
    EXPECT_EQ(glonass, 24u);
    EXPECT_NE(out.Err().find(Sprintf("in0.rtcm3: message 1013 at offset %d states %s, far from the dates the "
                                     "messages around it state; it dates nothing\n",
                                     offset, c.states)),
              std::string::npos)
        << out.r.err;
  }
}

// GLONASS alone: its records state their days, which date the records and the epochs, with no
// date given and whatever the clock says.
TEST_F(DorvanFactsTest, GlonassAloneDatesItself) {
  struct Case {
    const char* name;
    Made made;
  };
  std::vector<Case> cases;
  {
    Case c{"26 h of GLONASS ephemerides", {}};
    c.made.Caster(T(2024, 3, 16, 10), T(2024, 3, 17, 12), kMinute * 5, "R");
    cases.push_back(std::move(c));
  }
  {
    Case c{"GLONASS epochs with their ephemerides", {}};
    c.made.Epochs(T(2024, 3, 14, 22), T(2024, 3, 15, 2), kSecond * 30, "R")
        .Caster(T(2024, 3, 14, 22), T(2024, 3, 15, 2), kMinute * 5, "R");
    cases.push_back(std::move(c));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run({c.made.Stream()}, {});
    EXPECT_EQ(out.epochs, c.made.TrueEpochs()) << wrong(out, c.made);
    EXPECT_EQ(out.records, c.made.TrueRecords()) << wrong(out, c.made);
    EXPECT_EQ(out.Err().find("taken from the clock"), std::string::npos) << out.r.err;
  }
}

// Sessions days apart in one log: each is dated by its own facts, not by the time of week it
// shares with another; records sent just before a session belong to it.
TEST_F(DorvanFactsTest, SessionsApart) {
  struct Case {
    const char* name;
    std::string systems;
    int pauseDays;
    bool dayless;  // GLONASS records without their day
    std::vector<std::string> opts;
  };
  const Case cases[] = {
      {"GLONASS, 5 days apart, the true date given", "R", 5, false, {"--aprdate", "2024/03/11 06:00:00"}},
      {"all systems, a week apart at the same time of week", "GRE", 7, false, {}},
      {"all systems, a week apart, the true date given", "GRE", 7, false, {"--aprdate", "2024/03/11 06:00:00"}},
      {"GLONASS days not given, 2 days apart", "GRE", 2, true, {}},
      {"GLONASS days not given, 5 days apart", "GRE", 5, true, {}},
      {"GLONASS days not given, 7 days apart", "GRE", 7, true, {}},
      {"GLONASS days not given, 9 days apart", "GRE", 9, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Time first = T(2024, 3, 11, 6), next = first.Add(kHour * 24 * c.pauseDays);
    Made m;
    m.Epochs(first, first.Add(kHour * 2), kMinute, c.systems)
        .Caster(first, first.Add(kHour * 2), kMinute * 10, c.systems, c.dayless);
    // The next session's records come a minute before its first epoch.
    m.Caster(next.Add(-kMinute), next.Add(kHour * 2), kMinute * 10, c.systems, c.dayless);
    m.Epochs(next, next.Add(kHour * 2), kMinute, c.systems);
    const StreamRun out = run({m.Stream()}, c.opts);
    EXPECT_EQ(out.epochs, m.TrueEpochs()) << wrong(out, m);
    EXPECT_EQ(out.records, m.TrueRecords()) << wrong(out, m);
  }
}

// A field outside its range does not become data: a GLONASS epoch with every bit of its time
// set, a GLONASS record with tb 96 or 127. Each is named; the rest is converted.
TEST_F(DorvanFactsTest, FieldsOutOfRangeLeftOut) {
  const Time from = T(2024, 3, 13, 10);
  Made m;
  m.Epochs(from, from.Add(kMinute * 5), kSecond * 10, "GR").Caster(from, from.Add(kMinute * 5), kMinute, "GR");
  const auto allSet = MSM7(1087, 0, {{3, 70, 8}}, {{3, 2}}, 7, (int64_t{1} << 27) - 1);
  m.Add(from.Add(kMinute * 2), allSet)
      .Add(from.Add(kMinute * 3), Msg1020(6, 96))
      .Add(from.Add(kMinute * 3), Msg1020(7, 127));
  const StreamRun out = run({m.Stream()}, {});
  ASSERT_EQ(out.r.status, 0) << out.r.err;
  EXPECT_EQ(out.epochs, m.TrueEpochs()) << wrong(out, m);
  EXPECT_EQ(out.records, m.TrueRecords()) << wrong(out, m);
  for (const char* said :
       {"message 1087 at offset ", "has time of day 134217727 ms, outside 0..86399999; it is dropped",
        "message 1020 at offset ", "has tb 96, outside 1..95; it is dropped",
        "has tb 127, outside 1..95; it is dropped"}) {
    EXPECT_NE(out.Err().find(said), std::string::npos) << said << "\n" << out.r.err;
  }
}

}  // namespace
}  // namespace kavro::testing
