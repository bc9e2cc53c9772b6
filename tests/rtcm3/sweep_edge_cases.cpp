// The cases of the later dimensions of the dorvan sweep (sweep_cases.h): logs near the week's edge
// as other receivers and casters make them, in loops of their own and drawn at random.

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "rtcm3/sweep_cases.h"

namespace kavro::testing::sweep {
namespace {

constexpr int64_t kHour = 3600, kMinute = 60;

// A stream of draws fixed by its seed (splitmix64), the same on every machine.
struct Draw {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // One of n, from 0.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <class T>
  T of(const std::vector<T>& values) {
    return values[below(values.size())];
  }
};

// Saturday 00:00 of the weeks the loops run in: the week of 2024 (Sunday 2024-06-09) and
// the GPS rollover week (2047 -> 2048 at 2019-04-07).
const int64_t kSat2024 = Gps(2024, 6, 8);
const int64_t kSat2019 = Gps(2019, 4, 6);

// The starts of the loops near the edge: every hour from Saturday from to Sunday until (hours
// from Saturday 00:00), in both weeks.
std::vector<int64_t> edgeStarts(int64_t from, int64_t until) {
  std::vector<int64_t> out;
  for (int64_t sat : {kSat2024, kSat2019}) {
    for (int64_t h = from; h <= until; ++h) out.push_back(sat + h * kHour);
  }
  return out;
}

// An MSM7 rate that keeps a log of length small: about 2,000 epochs at most, 60 s at least where
// that suffices.
int64_t rateFor(int64_t length) {
  for (int64_t r : {60, 120, 300, 900}) {
    if (length / r <= 2000) return r;
  }
  return 1800;
}

void add(std::vector<Listed>& out, const Case& c, const char* group) {
  if (c.Valid()) out.push_back({c, group});
}

}  // namespace

std::vector<std::string> ShapesOf(const Case& c) {
  std::vector<std::string> out;
  if (c.stale != 0) out.push_back("stale");
  if (c.weekField == WeekField::Clock) out.push_back("week-of-clock");
  if (c.weekField == WeekField::Resent) out.push_back("week-of-resending");
  if (c.staleOnly) out.push_back("stale-only");
  if (c.gloEpochDay != GloEpochDay::Given) out.push_back("R-dow7");
  if (c.sundayLate != 0) out.push_back("sunday-late");
  return out;
}

std::vector<Listed> KnownShapes() {
  std::vector<Listed> out;
  const int64_t sat = Gps(2024, 6, 8), sun = Gps(2024, 6, 9), tue = Gps(2024, 6, 11);
  // clang-format off
  // 1. A set re-sent after its successor took over, with the week it had when current. GPS alone
  // from Saturday 23:30 for 2.5 h, MSM7 every minute, a 1013 every 5 minutes, hourly sets re-sent
  // every 5 minutes with the set current 2 h before: Sunday 00:00-00:04 must not go a week early,
  // nor the true 1013 named far.
  add(out, {.start = sat + 23 * kHour + 30 * kMinute, .length = 150 * kMinute, .resend = 300, .systems = Systems::G,
            .msm7Rate = 60, .with1013 = With1013::Each, .every1013 = 300, .stale = 2 * kHour}, "issue");
  // From Saturday 21:00 for 4 h, stale by 4 h, no 1013; with the true instant given too.
  add(out, {.start = sat + 21 * kHour, .length = 4 * kHour, .resend = 300, .systems = Systems::G, .msm7Rate = 60,
            .stale = 4 * kHour}, "issue");
  add(out, {.start = sat + 21 * kHour, .length = 4 * kHour, .resend = 300, .systems = Systems::G, .msm7Rate = 60,
            .aprdate = AprDate::Instant, .stale = 4 * kHour}, "issue");
  // Galileo from Sunday 01:00 for 4 h, stale by 2 h; the Sunday sets re-sent on Tuesday, 72 h on.
  add(out, {.start = sun + kHour, .length = 4 * kHour, .resend = 300, .systems = Systems::E, .msm7Rate = 60,
            .stale = 2 * kHour}, "issue");
  add(out, {.start = tue + 22 * kHour, .length = 4 * kHour, .resend = 300, .systems = Systems::E, .msm7Rate = 60,
            .stale = 72 * kHour}, "issue");
  // 2. Week fields of the clock time, as a stream re-encoded from RINEX navigation data carries
  // them, sets sent up to 3 h ahead (GPS every 2 h): the Sunday 00:00 sets sent on Saturday name
  // the new week. From Saturday 21:00 for 3 h with a 1013 every 5 minutes; from Saturday 23:30 for
  // 6 h without 1013.
  add(out, {.start = sat + 21 * kHour, .length = 3 * kHour, .ephInterval = 7200, .resend = 300, .systems = Systems::G,
            .msm7Rate = 60, .with1013 = With1013::Each, .every1013 = 300, .weekField = WeekField::Clock}, "issue");
  add(out, {.start = sat + 23 * kHour + 30 * kMinute, .length = 6 * kHour, .ephInterval = 7200, .resend = 300,
            .systems = Systems::G, .msm7Rate = 60, .weekField = WeekField::Clock}, "issue");
  // 3. GLONASS MSM7 of day 7 ("not known") beside another system's records near the week's edge,
  // no 1013, no date given: the records bound the date to two adjacent weeks at most, and the
  // GLONASS epochs lie there (2024-06-02), not on the day the tool runs.
  add(out, {.start = Gps(2024, 6, 2, 1), .length = 2 * kHour, .resend = 300, .systems = Systems::RE,
            .gloDayGiven = false, .msm7Rate = 60, .gloEpochDay = GloEpochDay::UnknownAlone}, "issue");
  add(out, {.start = Gps(2024, 6, 1, 23), .length = 3 * kHour, .resend = 300, .systems = Systems::GR,
            .gloDayGiven = false, .msm7Rate = 60, .gloEpochDay = GloEpochDay::UnknownAlone}, "issue");
  add(out, {.start = Gps(2024, 6, 1, 23), .length = 3 * kHour, .resend = 300, .systems = Systems::GR,
            .gloDayGiven = false, .msm7Rate = 60, .gloEpochDay = GloEpochDay::Unknown}, "issue");
  // 4. The Sunday 00:00 set first sent on Saturday with the old week, re-sent 12 to 60 h later.
  for (int64_t late : {12, 36, 60}) {
    add(out, {.start = sat + 20 * kHour, .length = 3 * kDay, .resend = 300, .systems = Systems::G, .msm7Rate = 300,
              .sundayLate = late * kHour}, "issue");
  }
  // clang-format on
  return out;
}

std::vector<Listed> EdgeSweep() {
  std::vector<Listed> out = KnownShapes();
  const std::vector<AprDate> aprs = {AprDate::None, AprDate::Instant, AprDate::None, AprDate::DayAfter21};
  const std::vector<int64_t> intervals = {3600, 1800, 7200};
  size_t turn = 0;  // rotates the dimensions a loop does not vary

  for (int64_t start : edgeStarts(18, 28)) {
    for (int64_t stale : {1, 2, 4, 12, 24, 72}) {
      for (Systems sys : {Systems::G, Systems::E, Systems::C, Systems::All}) {
        for (bool dated : {false, true}) {
          for (int64_t length : {150 * kMinute, 4 * kHour, 26 * kHour}) {
            Case c{.start = start,
                   .length = length,
                   .ephInterval = intervals[turn % 3],
                   .resend = 300,
                   .systems = sys,
                   .msm7Rate = rateFor(length),
                   .aprdate = aprs[turn % 4],
                   .stale = stale * kHour};
            if (dated) {
              c.with1013 = With1013::Each;
              c.every1013 = 300;
            }
            ++turn;
            add(out, c, "stale");
          }
        }
      }
    }
  }

  // Copies re-sent with the week of their re-sending, and stale copies alone: short logs whose
  // only records were sent after their clock times, on either side of the week's edge.
  for (int64_t start : edgeStarts(18, 28)) {
    for (int64_t stale : {1, 2, 4, 24}) {
      for (Systems sys : {Systems::G, Systems::E, Systems::C, Systems::All}) {
        for (int form = 0; form < 3; ++form) {
          for (int64_t length : {10 * kMinute, 2 * kHour}) {
            Case c{.start = start,
                   .length = length,
                   .resend = 300,
                   .systems = sys,
                   .msm7Rate = length < kHour ? 60 : rateFor(length),
                   .aprdate = aprs[turn % 4],
                   .weekField = form == 0 ? WeekField::Sent : WeekField::Resent,
                   .stale = stale * kHour,
                   .staleOnly = form != 2};
            ++turn;
            add(out, c, "stale-only");
          }
        }
      }
    }
  }

  for (int64_t start : edgeStarts(18, 28)) {
    for (Systems sys : {Systems::G, Systems::E, Systems::J, Systems::C, Systems::All}) {
      for (int64_t every : {-1, 3600, 300}) {
        for (int64_t length : {3 * kHour, 6 * kHour, 26 * kHour}) {
          for (int64_t interval : {3600, 7200}) {
            Case c{.start = start,
                   .length = length,
                   .ephInterval = interval,
                   .resend = 300,
                   .systems = sys,
                   .msm7Rate = rateFor(length),
                   .weekField = WeekField::Clock};
            if (every > 0) {
              c.with1013 = With1013::Each;
              c.every1013 = every;
            }
            add(out, c, "week-of-clock");
          }
        }
      }
    }
  }

  std::vector<int64_t> glo = edgeStarts(18, 30);
  glo.push_back(kSat2024 + 4 * kDay + 12 * kHour);
  for (int64_t start : glo) {
    for (Systems sys : {Systems::GR, Systems::RE, Systems::RC, Systems::RJ, Systems::All, Systems::R}) {
      for (GloEpochDay day : {GloEpochDay::Unknown, GloEpochDay::UnknownAlone}) {
        for (bool dayGiven : {false, true}) {
          for (int64_t length : {kHour, 6 * kHour, 26 * kHour}) {
            add(out,
                {.start = start,
                 .length = length,
                 .resend = 300,
                 .systems = sys,
                 .gloDayGiven = dayGiven,
                 .msm7Rate = rateFor(length),
                 .gloEpochDay = day},
                "R-dow7");
          }
        }
      }
    }
  }

  // The week's first set is first sent on Saturday between 21:00 and 23:15: starts before it, and
  // after it where the late copies still fall in the log.
  for (int64_t late : {12, 24, 36, 48, 60}) {
    for (int64_t startHour : {12, 20, 22, 23, 26, 36, 48}) {
      for (Systems sys : {Systems::G, Systems::E, Systems::J, Systems::C, Systems::All}) {
        for (bool dated : {false, true}) {
          for (bool obs : {true, false}) {
            const int64_t start = kSat2024 + startHour * kHour;
            const int64_t lateAt = kSat2024 + 21 * kHour + late * kHour;  // the earliest first sending
            if (start > lateAt) continue;
            const int64_t length = (lateAt + 4 * kHour - start + kHour - 1) / kHour * kHour;
            Case c{.start = start,
                   .length = length,
                   .ephInterval = intervals[turn % 3],
                   .resend = 300,
                   .systems = sys,
                   .msm7Rate = obs ? rateFor(length) : 0,
                   .aprdate = aprs[turn % 4],
                   .sundayLate = late * kHour};
            if (dated) c.with1013 = With1013::Each;
            ++turn;
            add(out, c, "sunday-late");
          }
        }
      }
    }
  }

  for (int64_t ms : {100, 500, 1000, 5000, 10000, 30000, 60000}) {
    for (int64_t length : {10 * kMinute, kHour}) {
      for (int64_t start : {kSat2024 + 23 * kHour + 55 * kMinute, kSat2024 + kDay, kSat2024 + 23 * kHour,
                            kSat2024 + 4 * kDay + 12 * kHour}) {
        for (Systems sys : {Systems::G, Systems::R, Systems::All}) {
          Case c{.start = start, .length = length, .resend = 60, .systems = sys};
          if (ms % 1000 == 0) {
            c.msm7Rate = ms / 1000;
          } else {
            c.msm7Ms = ms;
          }
          add(out, c, "rate");
        }
      }
    }
  }

  for (int64_t length : {10 * kMinute, kHour, 150 * kMinute, 6 * kHour, 26 * kHour, 54 * kHour, 8 * kDay, 15 * kDay}) {
    for (int64_t h = 0; h < 168; h += 6) {
      for (Systems sys : {Systems::G, Systems::All}) {
        add(out,
            {.start = kSat2024 + kDay + h * kHour,
             .length = length,
             .resend = length > 2 * kDay ? 0 : 300,
             .systems = sys,
             .msm7Rate = length < kHour ? 5 : rateFor(length),
             .weekField = turn++ % 2 == 0 ? WeekField::Sent : WeekField::Clock},
            "length");
      }
    }
  }

  for (int64_t h = 0; h < 168; ++h) {
    for (Systems sys : {Systems::G, Systems::C, Systems::All}) {
      for (WeekField week : {WeekField::Sent, WeekField::Clock}) {
        add(out,
            {.start = kSat2024 + kDay + h * kHour,
             .length = 4 * kHour,
             .resend = 300,
             .systems = sys,
             .msm7Rate = 60,
             .weekField = week},
            "start");
      }
    }
  }

  for (int64_t gap : {kHour, 6 * kHour, kDay, 3 * kDay, 14 * kDay, 28 * kDay}) {
    for (int64_t start :
         {kSat2024 + 18 * kHour, kSat2024 + 23 * kHour, kSat2024 + 27 * kHour, kSat2024 + 4 * kDay + 12 * kHour}) {
      for (Systems sys : {Systems::G, Systems::R, Systems::RE, Systems::All}) {
        for (With1013 with : {With1013::None, With1013::First, With1013::Later}) {
          add(out,
              {.start = start,
               .length = 6 * kHour,
               .resend = 300,
               .systems = sys,
               .msm7Rate = 60,
               .with1013 = with,
               .second = Second::Custom,
               .gap = gap,
               .weekField = turn++ % 3 == 0 ? WeekField::Clock : WeekField::Sent},
              "pause");
        }
      }
    }
  }

  for (AprDate apr : {AprDate::DayBefore21, AprDate::DayAfter21, AprDate::DayBefore90, AprDate::DayAfter90}) {
    std::vector<int64_t> starts;
    for (int64_t h = 18; h <= 28; h += 2) starts.push_back(kSat2024 + h * kHour);
    starts.push_back(kSat2024 + 4 * kDay + 12 * kHour);
    for (int64_t start : starts) {
      for (int form = 0; form < 5; ++form) {
        for (bool obs : {true, false}) {
          Case c{.start = start, .length = 6 * kHour, .resend = 300, .msm7Rate = obs ? 60 : 0, .aprdate = apr};
          switch (form) {
            case 0: c.systems = Systems::G; break;
            case 1: c.systems = Systems::R; break;
            case 2:
              c.systems = Systems::R;
              c.gloDayGiven = false;
              break;
            case 3:
              c.systems = Systems::GR;
              c.gloDayGiven = false;
              c.gloEpochDay = GloEpochDay::UnknownAlone;
              break;
            default: c.systems = Systems::All; break;
          }
          add(out, c, "aprdate");
        }
      }
    }
  }
  return out;
}

std::vector<Case> RandomSweep(size_t n, uint64_t seed) {
  std::vector<Case> out;
  Draw d{seed}, more{seed ^ 0x5EED5EED5EED5EEDULL};
  const std::vector<int64_t> sundays = {Gps(2024, 6, 9), Gps(2024, 3, 17), Gps(2019, 4, 7), Gps(2022, 1, 2)};
  const std::vector<int64_t> lengths = {10 * kMinute, kHour,      150 * kMinute, 4 * kHour, 6 * kHour,
                                        12 * kHour,   26 * kHour, 54 * kHour,    8 * kDay,  15 * kDay};
  const std::vector<int64_t> ratesMs = {100, 500, 1000, 5000, 15000, 30000, 60000, 300000};
  const std::vector<Systems> systems = {Systems::G,   Systems::R,  Systems::E,  Systems::J,  Systems::C,
                                        Systems::All, Systems::GR, Systems::RE, Systems::RC, Systems::RJ};
  const std::vector<int64_t> stales = {1, 2, 4, 12, 24, 72};
  const std::vector<int64_t> lates = {12, 24, 36, 48, 60};
  const std::vector<int64_t> gaps = {kHour, 6 * kHour, kDay, 3 * kDay, 14 * kDay, 28 * kDay};
  const std::vector<Second> seconds = {Second::Gap2d, Second::Gap5d, Second::Gap7d, Second::Gap9d, Second::NextWeek};
  while (out.size() < n) {
    Case c;
    // Any hour of the week, now and then on the half hour, in one of four weeks.
    c.start = d.of(sundays) + static_cast<int64_t>(d.below(168)) * kHour - kDay + (d.chance(20) ? 30 * kMinute : 0);
    // Short logs the most often: the edge lies within them or near.
    c.length = lengths[d.chance(60) ? d.below(5) : d.below(lengths.size())];
    c.ephInterval = d.of(std::vector<int64_t>{1800, 3600, 7200});
    c.resend = d.of(std::vector<int64_t>{60, 300, 0});
    if (c.resend == 60 && c.length > 26 * kHour) c.resend = 300;
    c.systems = d.of(systems);
    c.gloDayGiven = !c.HasR() || d.chance(60);
    if (!d.chance(15)) {
      // The first rate at or after the one drawn that keeps the log under 20,000 epochs.
      for (size_t i = d.below(ratesMs.size()); i < ratesMs.size(); ++i) {
        if (c.length * 1000 / ratesMs[i] <= 20000) {
          if (ratesMs[i] % 1000 == 0) {
            c.msm7Rate = ratesMs[i] / 1000;
          } else {
            c.msm7Ms = ratesMs[i];
          }
          break;
        }
      }
    }
    if (d.chance(50)) {
      c.second = d.chance(50) ? d.of(seconds) : Second::Custom;
      if (c.second == Second::Custom) c.gap = d.of(gaps);
    }
    const int dates = static_cast<int>(d.below(c.second == Second::None ? 2 : 4));
    c.with1013 = static_cast<With1013>(dates);
    if (c.with1013 != With1013::None) c.every1013 = d.of(std::vector<int64_t>{300, 3600, 0});
    c.layout = static_cast<Layout>(d.below(4));
    c.aprdate = static_cast<AprDate>(d.below(9));
    c.weekField = d.chance(40) ? WeekField::Clock : WeekField::Sent;
    if (d.chance(40)) c.stale = d.of(stales) * kHour;
    // The week's first set re-sent late only where a late copy falls in the first session: its
    // first sending lies 45 min to 3 h before the week's edge.
    if (d.chance(25)) {
      const int64_t late = d.of(lates) * kHour;
      // The edges whose first set is late within the session lie from a on, for length.
      const int64_t a = c.start - late + c.ephInterval * 3 / 2;
      if (kWeek * ((a + kWeek - 1) / kWeek) < a + c.length) c.sundayLate = late;
    }
    if (c.HasR() && c.RateMs() > 0 && d.chance(40)) {
      c.gloEpochDay = d.chance(50) || c.systems == Systems::R ? GloEpochDay::Unknown : GloEpochDay::UnknownAlone;
    }
    if (d.chance(30)) c.stray = static_cast<Stray>(1 + d.below(8));
    if (!c.Valid()) continue;
    // The dimensions added since, drawn from a stream of their own, so that the cases drawn before
    // them stay as they were but for these: the week field of a re-sending, stale copies alone.
    if (c.stale != 0) {
      Case x = c;
      if (x.weekField == WeekField::Sent && more.chance(30)) x.weekField = WeekField::Resent;
      x.staleOnly = more.chance(15);
      if (x.Valid()) c = x;
    }
    out.push_back(c);
  }
  return out;
}

std::vector<Case> EdgeSlice() {
  std::vector<Case> out;
  for (const auto& l : KnownShapes()) out.push_back(l.c);
  const int64_t sat = kSat2024;
  // clang-format off
  // A value of each later dimension that the known shapes leave out, in small logs.
  out.push_back({.start = sat + 22 * kHour, .length = kHour, .resend = 300, .systems = Systems::C, .msm7Rate = 60,
                 .stale = kHour});
  out.push_back({.start = sat + 26 * kHour, .length = 6 * kHour, .ephInterval = 1800, .resend = 300,
                 .systems = Systems::All, .msm7Rate = 300, .with1013 = With1013::Each, .every1013 = 0,
                 .stale = 12 * kHour});
  out.push_back({.start = sat + 2 * kDay, .length = 4 * kHour, .resend = 300, .systems = Systems::J, .msm7Rate = 120,
                 .stale = 24 * kHour});
  out.push_back({.start = sat + 22 * kHour, .length = 6 * kHour, .resend = 300, .systems = Systems::RJ,
                 .msm7Rate = 300, .weekField = WeekField::Clock, .gloEpochDay = GloEpochDay::Unknown});
  out.push_back({.start = sat + 20 * kHour, .length = 54 * kHour, .resend = 0, .systems = Systems::C,
                 .msm7Rate = 900, .sundayLate = 24 * kHour});
  out.push_back({.start = sat + 23 * kHour, .length = 54 * kHour, .ephInterval = 1800, .resend = 0,
                 .systems = Systems::E, .sundayLate = 48 * kHour});
  out.push_back({.start = sat + 22 * kHour, .length = 10 * kMinute, .resend = 60, .systems = Systems::All,
                 .msm7Ms = 100});
  out.push_back({.start = sat + 23 * kHour + 55 * kMinute, .length = 10 * kMinute, .resend = 60, .systems = Systems::R,
                 .msm7Ms = 500});
  out.push_back({.start = sat + 3 * kDay, .length = 15 * kDay, .resend = 0, .systems = Systems::G, .msm7Rate = 1800,
                 .weekField = WeekField::Clock});
  out.push_back({.start = sat + 18 * kHour, .length = 6 * kHour, .resend = 300, .systems = Systems::RC,
                 .gloDayGiven = false, .msm7Rate = 300, .with1013 = With1013::Later, .second = Second::Custom,
                 .gap = 28 * kDay});
  out.push_back({.start = sat + 23 * kHour, .length = 2 * kHour, .resend = 300, .systems = Systems::G, .msm7Rate = 60,
                 .with1013 = With1013::First, .second = Second::Custom, .gap = kHour});
  out.push_back({.start = sat + 4 * kDay, .length = 6 * kHour, .resend = 300, .systems = Systems::R, .msm7Rate = 300,
                 .aprdate = AprDate::DayBefore90});
  out.push_back({.start = sat + 21 * kHour, .length = 6 * kHour, .resend = 300, .systems = Systems::GR,
                 .gloDayGiven = false, .msm7Rate = 300, .aprdate = AprDate::DayAfter90,
                 .gloEpochDay = GloEpochDay::UnknownAlone});
  out.push_back({.start = sat + 25 * kHour, .length = 6 * kHour, .resend = 300, .systems = Systems::E, .msm7Rate = 300,
                 .aprdate = AprDate::DayBefore21});
  // Short logs whose only records were sent hours after their clock times, across the week's edge:
  // with the week of their first sending, and with that of their re-sending.
  out.push_back({.start = sat + 24 * kHour, .length = 10 * kMinute, .resend = 300, .systems = Systems::G,
                 .msm7Rate = 60, .stale = 2 * kHour, .staleOnly = true});
  out.push_back({.start = sat + 24 * kHour, .length = 10 * kMinute, .resend = 300, .systems = Systems::G,
                 .msm7Rate = 60, .weekField = WeekField::Resent, .stale = 2 * kHour, .staleOnly = true});
  out.push_back({.start = sat + 25 * kHour, .length = 2 * kHour, .resend = 300, .systems = Systems::All,
                 .msm7Rate = 60, .aprdate = AprDate::DayAfter21, .weekField = WeekField::Resent, .stale = 4 * kHour});
  // clang-format on
  // Sets re-sent days late: GPS sets re-sent 3 days late beside their successors, logged apart
  // from the observations (a satellite's sets come in order, but not days apart); week fields of
  // the clock time with sets re-sent 2 h late, logged apart; and a log whose only date is one 1013
  // at its start, days before the sets re-sent late, which tells nothing of their sending.
  for (const char* name : {
           "2024-06-08 Sat 20:00 +6h eph 60m/1m J obs 15s 1013-first/5m obs,nav gap9d apr=day-21 week=clock stale=2h",
           "2024-03-18 Mon 18:00 +54h eph 120m/5m G obs 60s 1013/once nav,obs apr=instant stray=lone-1020 stale=3d",
           "2019-04-10 Wed 20:30 +15d eph 60m/5m J no-obs 1013-first/once one-file gap2d apr=day-90 stale=1h "
           "sun-late=36h",
       }) {
    Case c;
    if (!Case::FromName(name, &c)) throw std::logic_error(std::string("not a case's name: ") + name);
    out.push_back(c);
  }
  // Random ones, small enough for ctest under the sanitizers: the first twelve of a fixed seed's
  // draws whose logs stay under 1,500 epochs and 30 hours, records re-sent every 5 minutes at most.
  size_t kept = 0;
  for (const Case& c : RandomSweep(400, 55)) {
    const int64_t rate = c.RateMs();
    const int64_t sessions = c.SecondStart() >= 0 ? 2 : 1;
    if (c.length * sessions > 30 * kHour || (rate > 0 && c.length * 1000 / rate > 1500) || c.resend == 60) continue;
    out.push_back(c);
    if (++kept == 12) break;
  }
  return out;
}

std::string UncoveredLater(const std::vector<Case>& cases) {
  using Values = std::map<std::string, std::set<std::string>>;
  auto note = [](Values& m, const Case& c) {
    m["stale"].insert(std::to_string(c.stale));
    m["week field"].insert(c.weekField == WeekField::Clock    ? "clock"
                           : c.weekField == WeekField::Resent ? "resent"
                                                               : "sent");
    m["stale only"].insert(c.staleOnly ? "yes" : "no");
    if (c.HasR() && c.RateMs() > 0) m["GLONASS epoch day"].insert(std::to_string(static_cast<int>(c.gloEpochDay)));
    m["sunday late"].insert(std::to_string(c.sundayLate));
    m["rate"].insert(std::to_string(c.RateMs()));
    m["length"].insert(std::to_string(c.length));
    if (c.with1013 != With1013::None) m["1013 every"].insert(std::to_string(c.every1013));
    m["aprdate"].insert(std::to_string(static_cast<int>(c.aprdate)));
    if (c.second == Second::Custom) m["pause"].insert(std::to_string(c.gap));
    m["systems"].insert(std::to_string(static_cast<int>(c.systems)));
    m["interval"].insert(std::to_string(c.ephInterval));
  };
  Values seen, all;
  for (const auto& c : cases) note(seen, c);
  // Every value of each dimension: those a slice must hold, by dimension.
  all["stale"] = {"0", "3600", "7200", "14400", "43200", "86400", "259200"};
  all["week field"] = {"sent", "clock", "resent"};
  all["stale only"] = {"no", "yes"};
  all["GLONASS epoch day"] = {"0", "1", "2"};
  all["sunday late"] = {"0", "43200", "86400", "129600", "172800", "216000"};
  all["rate"] = {"0", "100", "500", "60000"};
  all["length"] = {"600", "3600", "9000", "21600", "194400", "1296000"};
  all["1013 every"] = {"0", "300", "3600"};
  all["aprdate"] = {"0", "1", "5", "6", "7", "8"};
  all["pause"] = {"3600", "2419200"};
  all["systems"] = {"6", "7", "8", "9"};
  all["interval"] = {"1800", "3600", "7200"};
  std::string out;
  for (const auto& [dim, values] : all) {
    for (const auto& val : values) {
      if (!seen[dim].contains(val)) out += dim + "=" + val + " ";
    }
  }
  return out;
}

}  // namespace kavro::testing::sweep
