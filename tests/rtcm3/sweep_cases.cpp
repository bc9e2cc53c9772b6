#include "rtcm3/sweep_cases.h"

#include <map>
#include <set>

namespace kavro::testing::sweep {
namespace {

constexpr Systems kSystems[] = {Systems::G, Systems::R, Systems::E, Systems::J, Systems::C, Systems::All};
constexpr AprDate kAprDates[] = {AprDate::None, AprDate::Instant, AprDate::Day, AprDate::DayBefore2,
                                 AprDate::DayAfter2};
constexpr Layout kLayouts[] = {Layout::OneFile, Layout::NavThenObs, Layout::ObsThenNav, Layout::Split};
constexpr Second kSeconds[] = {Second::None,  Second::Gap2d, Second::Gap5d,
                               Second::Gap7d, Second::Gap9d, Second::NextWeek};
constexpr Stray kStrays[] = {Stray::None,          Stray::Date1013WeekAhead, Stray::Date1013Mjd65535,
                             Stray::FarWeekRecord, Stray::Glo1087AllBits,    Stray::Glo1020Tb96,
                             Stray::Glo1020Tb127,  Stray::Lone1020,          Stray::LoneEpoch};
constexpr With1013 kWith1013s[] = {With1013::None, With1013::Each, With1013::First, With1013::Later};
constexpr int64_t kIntervals[] = {3600, 1800};
constexpr int64_t kResends[] = {60, 300, 0};

// A fixed stream of draws (splitmix64), the same on every machine.
struct Draw {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  template <class T, size_t N>
  T of(const T (&values)[N]) {
    return values[next() % N];
  }
};

// The dimensions outside the product drawn for c until the case makes sense.
void drawTheRest(Case& c, Draw& d) {
  const bool hasR = c.systems == Systems::R || c.systems == Systems::All;
  for (int tries = 0;; ++tries) {
    c.ephInterval = d.of(kIntervals);
    c.resend = d.of(kResends);
    c.gloDayGiven = !hasR || d.next() % 2 == 0;
    c.layout = d.of(kLayouts);
    // Half the cases without a stray, a third with one session: the plain log stays the most
    // common, each stray and each pause still meets every value of the product many times.
    c.second = d.next() % 3 == 0 ? Second::None : kSeconds[1 + d.next() % 5];
    c.stray = d.next() % 2 == 0 ? Stray::None : kStrays[1 + d.next() % 8];
    if (c.Valid()) return;
    if (tries > 100) {  // never for the dimensions above; a guard all the same
      c.layout = Layout::OneFile;
      c.second = c.with1013 == With1013::First || c.with1013 == With1013::Later ? Second::Gap2d : Second::None;
      c.stray = Stray::None;
      c.gloDayGiven = true;
      return;
    }
  }
}

}  // namespace

std::vector<int64_t> StartTimes() {
  std::vector<int64_t> out;
  for (const int64_t saturday : {Gps(2024, 3, 16), Gps(2019, 4, 6)}) {
    for (int k = 0; k <= 16; ++k) out.push_back(saturday + k * 3 * 3600);
    out.push_back(saturday + 4 * kDay + 12 * 3600);  // the Wednesday after, noon
  }
  return out;
}

std::vector<int64_t> Lengths() { return {6 * 3600, 26 * 3600, 54 * 3600, 8 * kDay}; }

int64_t Msm7Rate(int64_t length) { return length <= 6 * 3600 ? 30 : length <= 26 * 3600 ? 120 : 300; }

std::vector<Case> FullSweep() {
  std::vector<Case> out;
  Draw d{20240317};
  for (int64_t start : StartTimes()) {
    for (int64_t length : Lengths()) {
      for (Systems sys : kSystems) {
        for (AprDate apr : kAprDates) {
          for (bool msm : {false, true}) {
            for (With1013 with1013 : {With1013::None, With1013::Each}) {
              Case c;
              c.start = start;
              c.length = length;
              c.systems = sys;
              c.aprdate = apr;
              c.msm7Rate = msm ? Msm7Rate(length) : 0;
              c.with1013 = with1013;
              drawTheRest(c, d);
              out.push_back(c);
            }
          }
        }
      }
    }
  }
  // 1013s in one session of two, after the product above so that each case of it stays as it
  // was: every start, length and system set with MSM7; the date given drawn with the rest.
  Draw one{20190407};
  for (int64_t start : StartTimes()) {
    for (int64_t length : Lengths()) {
      for (Systems sys : kSystems) {
        for (With1013 with1013 : {With1013::First, With1013::Later}) {
          Case c;
          c.start = start;
          c.length = length;
          c.systems = sys;
          c.msm7Rate = Msm7Rate(length);
          c.with1013 = with1013;
          c.aprdate = one.of(kAprDates);
          drawTheRest(c, one);
          out.push_back(c);
        }
      }
    }
  }
  return out;
}

std::vector<Case> Slice() {
  // Coarser MSM7 than the full sweep's, for ctest under the sanitizers.
  auto sliceRate = [](int64_t length) {
    return length <= 6 * 3600 ? int64_t{60} : length <= 26 * 3600 ? int64_t{300} : int64_t{900};
  };
  std::vector<Case> out;
  const int64_t sun = Gps(2024, 3, 17), sat = Gps(2024, 3, 16), mon = Gps(2024, 3, 18);
  auto add = [&](Case c) { out.push_back(c); };
  // One case a line or two, as a table.
  // clang-format off
  // A Sunday ephemeris-only log, and one from Saturday morning to Monday noon; the same in the
  // rollover week.
  add({.start = sun + 6 * 3600, .systems = Systems::All});
  add({.start = sun + 6 * 3600, .resend = 300, .systems = Systems::All, .aprdate = AprDate::Instant});
  add({.start = sat + 6 * 3600, .length = 54 * 3600, .resend = 0, .systems = Systems::All});
  add({.start = Gps(2019, 4, 7, 6), .resend = 300, .systems = Systems::G});
  // Ephemerides and observations in two files, the true instant given.
  add({.start = sun + 6 * 3600, .resend = 300, .systems = Systems::All, .msm7Rate = 60, .layout = Layout::NavThenObs,
       .aprdate = AprDate::Instant});
  add({.start = sun + 6 * 3600, .resend = 300, .systems = Systems::All, .msm7Rate = 60, .layout = Layout::ObsThenNav,
       .aprdate = AprDate::Instant});
  // A Monday session and a Wednesday one.
  add({.start = mon, .resend = 300, .systems = Systems::All, .msm7Rate = 120, .second = Second::Gap2d});
  // One false 1013 amid data that agree.
  add({.start = Gps(2024, 3, 13, 9), .resend = 300, .systems = Systems::All, .msm7Rate = 300,
       .stray = Stray::Date1013WeekAhead});
  add({.start = Gps(2024, 3, 13, 9), .resend = 300, .systems = Systems::All, .msm7Rate = 300,
       .stray = Stray::Date1013Mjd65535});
  // GLONASS alone: ephemerides of 26 h, MSM7 with its 1020s, 8 days with the day given.
  add({.start = Gps(2024, 3, 13, 9), .length = 26 * 3600, .resend = 300, .systems = Systems::R});
  add({.start = Gps(2024, 3, 13, 9), .resend = 300, .systems = Systems::R, .msm7Rate = 60});
  add({.start = sat, .length = 8 * kDay, .resend = 0, .systems = Systems::R, .aprdate = AprDate::Day});
  // Sessions days apart: GLONASS 5 days apart with the true instant; a week apart at the same
  // time of week, every system, no 1013.
  add({.start = mon + 9 * 3600, .resend = 300, .systems = Systems::R, .msm7Rate = 60, .second = Second::Gap5d,
       .aprdate = AprDate::Instant});
  add({.start = Gps(2024, 3, 14, 9), .resend = 300, .systems = Systems::All, .msm7Rate = 120,
       .second = Second::NextWeek});
  // Fields out of range.
  add({.start = Gps(2024, 3, 13, 9), .resend = 300, .systems = Systems::All, .msm7Rate = 300,
       .stray = Stray::Glo1087AllBits});
  add({.start = Gps(2024, 3, 13, 9), .resend = 300, .systems = Systems::All, .msm7Rate = 300,
       .stray = Stray::Glo1020Tb96});
  add({.start = Gps(2024, 3, 13, 9), .resend = 300, .systems = Systems::All, .msm7Rate = 300,
       .stray = Stray::Glo1020Tb127});
  // GLONASS without its day and nothing else that states a date: only the order and spacing can
  // be judged, and the place of the first session when a date is given.
  add({.start = sun + 21 * 3600, .resend = 300, .systems = Systems::R, .gloDayGiven = false, .msm7Rate = 60});
  add({.start = sat + 18 * 3600, .length = 26 * 3600, .resend = 300, .systems = Systems::R, .gloDayGiven = false,
       .aprdate = AprDate::Day});
  add({.start = Gps(2019, 4, 8, 3), .resend = 300, .systems = Systems::R, .gloDayGiven = false, .msm7Rate = 60,
       .second = Second::Gap9d, .aprdate = AprDate::Instant});
  // A session's last record, for Sunday 00:29:52, sent on Saturday with Saturday's week; a
  // session a week on.
  add({.start = sat + 18 * 3600, .ephInterval = 1800, .resend = 300, .systems = Systems::G, .second = Second::Gap7d,
       .aprdate = AprDate::Day});
  // Two sessions a week apart at the same time of week, observations before ephemerides: only
  // the records tell the weeks apart.
  add({.start = Gps(2019, 4, 6, 15), .ephInterval = 1800, .resend = 300, .systems = Systems::E, .msm7Rate = 300,
       .layout = Layout::ObsThenNav, .second = Second::Gap7d, .aprdate = AprDate::Day});
  // GLONASS without its day, a second session a week on: it must not be laid over the first.
  add({.start = sun + 3 * 3600, .ephInterval = 1800, .resend = 0, .systems = Systems::R, .gloDayGiven = false,
       .msm7Rate = 300, .layout = Layout::Split, .second = Second::NextWeek});
  // A lone GLONASS epoch amid the first of two sessions of ephemerides a week apart.
  add({.start = sat + 6 * 3600, .ephInterval = 1800, .resend = 0, .systems = Systems::R, .second = Second::NextWeek,
       .aprdate = AprDate::Instant, .stray = Stray::LoneEpoch});
  // False strays that the data around them outvote, but that must still be named: a 1013 of
  // MJD 65535 in the observations' file; a far-week GPS record in a GLONASS log.
  add({.start = sat, .ephInterval = 1800, .resend = 0, .systems = Systems::E, .msm7Rate = 300,
       .layout = Layout::ObsThenNav, .aprdate = AprDate::Day, .stray = Stray::Date1013Mjd65535});
  add({.start = sat + 18 * 3600, .resend = 0, .systems = Systems::R, .msm7Rate = 300, .second = Second::Gap7d,
       .stray = Stray::FarWeekRecord});
  // Two sessions a week apart from Saturday 00:00 to past Sunday 02:00, epochs without dates
  // beside the ephemerides: records near the edge of both sessions state the same clock times
  // where the second session's week begins, and its last epochs keep its week.
  add({.start = sat, .length = 26 * 3600, .resend = 0, .gloDayGiven = false, .msm7Rate = 120,
       .layout = Layout::NavThenObs, .second = Second::Gap7d, .aprdate = AprDate::Day,
       .stray = Stray::FarWeekRecord});
  // 1013s in one session of two. The later alone: the first session, from Saturday 18:00 to the
  // week's edge, is dated only by the records it sends there; the second, a week on, sends its
  // 1013s from before its first epoch, and they must not carry the first a week on.
  add({.start = sat + 18 * 3600, .resend = 300, .systems = Systems::G, .msm7Rate = 60, .with1013 = With1013::Later,
       .second = Second::Gap7d, .aprdate = AprDate::Day});
  // The first alone, GLONASS without its day: the later session states no date of its own.
  add({.start = mon + 9 * 3600, .resend = 300, .systems = Systems::R, .gloDayGiven = false, .msm7Rate = 60,
       .with1013 = With1013::First, .second = Second::Gap2d});
  // clang-format on

  // The rotation: case i takes start i and, in each other dimension, value i times a stride
  // prime to the count of its values, so each value turns up.
  const auto starts = StartTimes();
  const auto lengths = Lengths();
  for (size_t i = 0; i < starts.size(); ++i) {
    Case c;
    c.start = starts[i];
    c.length = lengths[(i * 3) % 4];
    c.ephInterval = kIntervals[(i / 2) % 2];
    c.resend = kResends[(i * 2) % 3];
    c.systems = kSystems[(i * 5) % 6];
    c.gloDayGiven = (c.systems != Systems::R && c.systems != Systems::All) || (i / 6) % 2 == 0;
    c.msm7Rate = (i / 4) % 2 == 0 ? sliceRate(c.length) : 0;
    c.with1013 = ((i + 1) / 3) % 2 == 1 ? With1013::Each : With1013::None;
    c.layout = kLayouts[(i * 3) % 4 == 0 ? (i / 4) % 4 : (i * 3) % 4];
    c.second = kSeconds[(i * 5) % 6];
    c.aprdate = kAprDates[(i * 3) % 5];
    c.stray = kStrays[(i * 4) % 9];
    // Small logs for ctest under the sanitizers: re-sent every minute only for 6 h, sent once
    // beyond a day.
    if (c.length > 6 * 3600 && c.resend == 60) c.resend = 300;
    if (c.length > 26 * 3600) c.resend = 0;
    // Keep what each case must show, dropping what does not fit it.
    if (c.stray == Stray::LoneEpoch) c.msm7Rate = 0;
    if (c.stray == Stray::Lone1020 && !c.gloDayGiven) c.gloDayGiven = true;
    if (c.stray == Stray::Lone1020 && (c.systems == Systems::R || c.systems == Systems::All)) c.systems = Systems::E;
    if (!c.Dated() && !c.Valid()) c.with1013 = With1013::Each;
    if (c.second == Second::NextWeek && c.length >= kWeek) c.length = 54 * 3600;
    if ((c.layout == Layout::NavThenObs || c.layout == Layout::ObsThenNav) && c.msm7Rate == 0) {
      c.msm7Rate = c.stray == Stray::LoneEpoch ? 0 : sliceRate(c.length);
      if (c.msm7Rate == 0) c.layout = Layout::Split;
    }
    if (c.Valid()) out.push_back(c);
  }
  return out;
}

std::string Uncovered(const std::vector<Case>& cases) {
  using Values = std::map<std::string, std::set<std::string>>;
  auto note = [](Values& m, const Case& c) {
    m["start"].insert(CivilText(c.start));
    m["length"].insert(std::to_string(c.length));
    m["interval"].insert(std::to_string(c.ephInterval));
    m["resend"].insert(std::to_string(c.resend));
    m["systems"].insert(std::to_string(static_cast<int>(c.systems)));
    if (c.systems == Systems::R || c.systems == Systems::All) m["GLONASS day"].insert(c.gloDayGiven ? "given" : "not");
    m["MSM7"].insert(c.msm7Rate ? "yes" : "no");
    m["1013"].insert(std::to_string(static_cast<int>(c.with1013)));
    m["layout"].insert(std::to_string(static_cast<int>(c.layout)));
    m["second"].insert(std::to_string(static_cast<int>(c.second)));
    m["aprdate"].insert(std::to_string(static_cast<int>(c.aprdate)));
    m["stray"].insert(std::to_string(static_cast<int>(c.stray)));
  };
  Values seen, all;
  for (const auto& c : cases) note(seen, c);
  // Every value of each dimension: from cases that vary in that dimension alone.
  auto vary = [&](const std::string& dim, const std::vector<Case>& variants) {
    for (const auto& c : variants) {
      Values one;
      note(one, c);
      all[dim].insert(one[dim].begin(), one[dim].end());
    }
  };
  std::vector<Case> v;
  for (int64_t s : StartTimes()) v.push_back(Case{.start = s});
  vary("start", v);
  v.clear();
  for (int64_t l : Lengths()) v.push_back(Case{.length = l});
  vary("length", v);
  v.clear();
  for (int64_t i : kIntervals) v.push_back(Case{.ephInterval = i});
  vary("interval", v);
  v.clear();
  for (int64_t r : kResends) v.push_back(Case{.resend = r});
  vary("resend", v);
  v.clear();
  for (Systems s : kSystems) v.push_back(Case{.systems = s});
  vary("systems", v);
  vary("GLONASS day", {Case{.gloDayGiven = true}, Case{.gloDayGiven = false}});
  vary("MSM7", {Case{.msm7Rate = 0}, Case{.msm7Rate = 60}});
  v.clear();
  for (With1013 w : kWith1013s) v.push_back(Case{.with1013 = w});
  vary("1013", v);
  v.clear();
  for (Layout l : kLayouts) v.push_back(Case{.layout = l});
  vary("layout", v);
  v.clear();
  for (Second s : kSeconds) v.push_back(Case{.second = s});
  vary("second", v);
  v.clear();
  for (AprDate a : kAprDates) v.push_back(Case{.aprdate = a});
  vary("aprdate", v);
  v.clear();
  for (Stray s : kStrays) v.push_back(Case{.stray = s});
  vary("stray", v);
  std::string out;
  for (const auto& [dim, values] : all) {
    for (const auto& val : values) {
      if (!seen[dim].contains(val)) out += dim + "=" + val + " ";
    }
  }
  return out;
}

}  // namespace kavro::testing::sweep
