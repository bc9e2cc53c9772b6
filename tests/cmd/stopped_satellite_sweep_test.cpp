// Which satellite-epochs get angles where satellites stop, pause or change health while others of
// their system go on or stop with them, swept over generated shapes of navigation data as users
// meet them: a satellite that stops early (usually taken out of service), every satellite stopping
// alike (a file cut short), a file of the day before (also one whose satellite stopped early that
// day) or after, a gap in the middle, a satellite unhealthy then healthy or healthy then unhealthy,
// and random mixtures of records of every health, in file order or shuffled. merge's elevation
// mask, rnxcsv's columns and qc's grid of possible observations, run as users run them, must each
// give angles to exactly the satellite-epochs that the records' epochs and health allow, read
// here on their own terms:
// - a record serves only when healthy (health 0);
// - a Keplerian satellite (GPS, Galileo, QZSS, BeiDou) has an angle where one of its records lies
//   less than 2 days ahead of the epoch or less than 4 h behind it; else where its latest record
//   lies less than 2 days behind, unless it stopped while its system went on: records of the
//   system (any satellite, any health) within 4 h of the epoch and 4 h or more after that record,
//   while the satellite stood 10 degrees or more above the station's horizon;
// - an SBAS satellite where one of its records lies less than 90 minutes away.
// Every satellite stands still in every record (a geostationary orbit), high over the station,
// low over its horizon (5 degrees) or below it, so which record serves does not matter, and
// whether it stood in view is the same at every epoch; its elevation here comes from plain
// vector geometry. merge's mask of 0 degrees keeps a satellite-epoch with an angle at or above
// the horizon, and qc counts it possible. qc's warning of grid times without an elevation (the
// grid it keeps only: what lies more than 2 days beyond all records is cut) follows the same
// reading. The sweep runs whatever binary KAVRO_BIN names, so it also tells which of its cases a
// previous build got right.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cmd/run_kavro.h"
#include "common/message_format.h"
#include "merge_test_util.h"
#include "support/geo_record.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

const Time kT0 = Time::Date(2024, 5, 7, 0, 0, 0, 0);
constexpr int kEpochs = 49;  // every 30 minutes for 24 h
constexpr int kEpochStepMinutes = 30;
constexpr double kLon = 30 * kGeoPi / 180;
const GeoStation kStation = StationAt(5 * kGeoPi / 180, kLon);

struct System {
  char letter;
  const char* msg;
  std::vector<const char*> sats;  // the first is the one the shapes move
  int cadence;                    // minutes between a satellite's records
  int scale;                      // seconds: the records' time scale minus GPS time
  const char* code;
  bool keplerian;
};

const std::vector<System>& systems() {
  static const std::vector<System> s = {
      {'G', "LNAV", {"G05", "G06", "G07"}, 120, 0, "C1C", true},
      {'E', "INAV", {"E11", "E12", "E13"}, 60, 0, "C1C", true},
      {'J', "LNAV", {"J02", "J03", "J04"}, 60, 0, "C1C", true},
      {'C', "D1", {"C21", "C22", "C23"}, 60, -14, "C2I", true},
      {'S', "SBAS", {"S27", "S28", "S29"}, 20, 0, "C1C", false},
  };
  return s;
}

// A run of records of one satellite: every cadence from `from` to `to` (minutes after kT0 in the
// records' time scale, on the satellite's phase), all of one health.
struct Run {
  int from, to;
  bool healthy;
};

struct Sat {
  const System* sys;
  std::string name;
  int phase;                 // minutes: the satellite's records lie at phase + k * cadence
  std::map<int, bool> toes;  // minute after kT0 (records' scale) -> healthy
  double lon = kLon;         // where its records put it, over the equator
};

// The elevation (degrees) of a geostationary satellite over longitude lon from the station: the
// angle between the line of sight and the plane through the station square to its radius.
double elevationOf(double lon) {
  const double r = std::cbrt(3.986005e14 / (7.2921151467e-5 * 7.2921151467e-5));
  const double sx = r * std::cos(lon) - kStation.X, sy = r * std::sin(lon) - kStation.Y, sz = -kStation.Z;
  const double up = std::hypot(kStation.X, kStation.Y, kStation.Z);
  const double along = (sx * kStation.X + sy * kStation.Y + sz * kStation.Z) / up;
  return std::asin(along / std::hypot(sx, sy, sz)) * 180 / kGeoPi;
}

// The longitude east of the station's at which a geostationary satellite stands 5 degrees high.
double lowLongitude() {
  double lo = 0, hi = kGeoPi / 2;  // high over the station, below its horizon
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (elevationOf(kLon + mid) > 5 ? lo : hi) = mid;
  }
  return kLon + lo;
}

void addRun(Sat& s, const Run& r) {
  const int c = s.sys->cadence;
  // The first record time of the run on the satellite's phase.
  int m = r.from + (((s.phase - r.from) % c) + c) % c;
  for (; m <= r.to; m += c) s.toes.emplace(m, r.healthy);  // an earlier run keeps its record
}

enum class Shape {
  StopsEarly,
  AllStop,
  DayBefore,
  DayBeforeStoppedEarly,
  DayAfter,
  GapInTheMiddle,
  UnhealthyThenHealthy,
  HealthyThenUnhealthy,
  Random,
};

const char* shapeName(Shape s) {
  switch (s) {
    case Shape::StopsEarly: return "stops early";
    case Shape::AllStop: return "all stop";
    case Shape::DayBefore: return "the day before";
    case Shape::DayBeforeStoppedEarly: return "the day before, stopped early that day";
    case Shape::DayAfter: return "the day after";
    case Shape::GapInTheMiddle: return "gap in the middle";
    case Shape::UnhealthyThenHealthy: return "unhealthy then healthy";
    case Shape::HealthyThenUnhealthy: return "healthy then unhealthy";
    case Shape::Random: return "random";
  }
  return "";
}

struct Case {
  std::string name;
  std::vector<Sat> sats;
  bool shuffled;
};

// Minutes, in steps of 10, from lo to hi hours.
int draw(std::mt19937& rng, int loHours, int hiHours) {
  return std::uniform_int_distribution<int>(loHours * 6, hiHours * 6)(rng) * 10;
}

Case makeCase(Shape shape, unsigned seed) {
  std::mt19937 rng(seed);
  Case c;
  c.name = Sprintf("%s, seed %d", shapeName(shape), seed);
  c.shuffled = std::bernoulli_distribution(0.5)(rng);
  for (const System& sys : systems()) {
    std::vector<Sat> group;
    for (const char* name : sys.sats) {
      group.push_back({&sys, name, std::uniform_int_distribution<int>(0, sys.cadence / 10 - 1)(rng) * 10, {}});
      // Most satellites high over the station; some low over its horizon, some below it.
      const double where = std::uniform_real_distribution<double>(0, 1)(rng);
      group.back().lon = where < 0.7 ? kLon : where < 0.85 ? lowLongitude() : kLon + kGeoPi;
    }
    Sat& x = group[0];
    const int h = 60;
    auto others = [&](const Run& r) {
      for (size_t i = 1; i < group.size(); ++i) addRun(group[i], r);
    };
    switch (shape) {
      case Shape::StopsEarly:
        addRun(x, {-10 * h, draw(rng, -6, 22), true});
        others({-10 * h, 34 * h, true});
        break;
      case Shape::AllStop: {
        const int stop = draw(rng, 0, 20);
        addRun(x, {-10 * h, stop, true});
        for (size_t i = 1; i < group.size(); ++i) addRun(group[i], {-10 * h, stop + draw(rng, -5, 5), true});
        break;
      }
      case Shape::DayBefore:
        for (Sat& s : group) addRun(s, {-24 * h, -draw(rng, 0, 3), true});
        break;
      case Shape::DayBeforeStoppedEarly:
        addRun(x, {-24 * h, -draw(rng, 4, 14), true});
        others({-24 * h, -draw(rng, 0, 2), true});
        break;
      case Shape::DayAfter:
        for (Sat& s : group) addRun(s, {24 * h + draw(rng, 0, 3), 48 * h, true});
        break;
      case Shape::GapInTheMiddle: {
        const int from = draw(rng, -2, 16);
        addRun(x, {-10 * h, from, true});
        addRun(x, {from + draw(rng, 5, 12), 34 * h, true});
        others({-10 * h, 34 * h, true});
        break;
      }
      case Shape::UnhealthyThenHealthy: {
        const int until = draw(rng, 0, 20);
        addRun(x, {-10 * h, until, false});
        addRun(x, {until + 10, 34 * h, true});
        others({-10 * h, 34 * h, true});
        break;
      }
      case Shape::HealthyThenUnhealthy: {
        const int until = draw(rng, -2, 20);
        addRun(x, {-10 * h, until, true});
        addRun(x, {until + 10, 34 * h, false});
        // The others go on, or stop with x's healthy records.
        others({-10 * h, std::bernoulli_distribution(0.5)(rng) ? 34 * h : until, true});
        break;
      }
      case Shape::Random:
        for (Sat& s : group) {
          const int runs = std::uniform_int_distribution<int>(0, 3)(rng);
          for (int r = 0; r < runs; ++r) {
            const int from = draw(rng, -60, 60);
            addRun(s, {from, from + draw(rng, 1, 30), std::bernoulli_distribution(0.75)(rng)});
          }
        }
        break;
    }
    c.sats.insert(c.sats.end(), group.begin(), group.end());
  }
  return c;
}

Time epochAt(int k) { return kT0.Add(kMinute * (kEpochStepMinutes * k)); }

// ---- the truth, from the records' epochs and health alone ----

// Whether sat has an angle at epoch k; with `alone`, as if the other satellites of its system had
// no records.
bool reached(const Case& c, const Sat& s, int k, bool alone = false) {
  // The epoch in the records' time scale, in seconds after kT0.
  const int64_t t = int64_t{kEpochStepMinutes} * 60 * k + s.sys->scale;
  auto secs = [](int minute) { return int64_t{minute} * 60; };
  constexpr int64_t kFour = 4 * 3600, kTwoDays = 48 * 3600, kNinety = 90 * 60;
  if (!s.sys->keplerian) {
    for (const auto& [m, healthy] : s.toes) {
      if (healthy && std::abs(secs(m) - t) < kNinety) return true;
    }
    return false;
  }
  std::optional<int64_t> latestBehind;
  for (const auto& [m, healthy] : s.toes) {
    if (!healthy) continue;
    const int64_t toe = secs(m);
    if (toe > t - kFour && toe < t + kTwoDays) return true;
    if (toe <= t - kFour && toe > t - kTwoDays) latestBehind = std::max(latestBehind.value_or(toe), toe);
  }
  if (!latestBehind) return false;
  // Out of view meanwhile, it may not have stopped: a station's file holds no record of it.
  if (elevationOf(s.lon) < 10) return true;
  for (const Sat& o : c.sats) {
    if (o.sys != s.sys || (alone && o.name != s.name)) continue;
    for (const auto& [m, healthy] : o.toes) {
      const int64_t toe = secs(m);
      if (toe >= *latestBehind + kFour && std::abs(toe - t) < kFour) return false;  // went on without it
    }
  }
  return true;
}

// ---- the files ----

std::string navText(const Case& c, std::mt19937& rng) {
  std::vector<std::string> records;
  for (const Sat& s : c.sats) {
    for (const auto& [m, healthy] : s.toes) {
      rinex::EphPtr r = GeoRecord(s.name, s.sys->msg, kT0.Add(kMinute * m), s.lon);
      auto rec = std::const_pointer_cast<rinex::EphData>(r);
      // 63: not a health QZSS LNAV takes either (it takes 1 and 16).
      if (auto* n = dynamic_cast<rinex::NavData*>(rec.get())) n->Svhealth = healthy ? 0 : 63;
      if (auto* n = dynamic_cast<rinex::SNavData*>(rec.get())) n->Health = healthy ? 0 : 63;
      records.push_back(rec->ToString("3.04"));
    }
  }
  if (c.shuffled) std::shuffle(records.begin(), records.end(), rng);
  std::string text = HeaderLine("     3.04           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE") +
                     HeaderLine("test", "PGM / RUN BY / DATE") + HeaderLine("", "END OF HEADER");
  for (const std::string& r : records) text += r;
  return text;
}

std::string obsText(const Case& c) {
  const Civil f = kT0.ToCivil();
  std::string text =
      HeaderLine("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
      HeaderLine(Sprintf("%14.4f%14.4f%14.4f", kStation.X, kStation.Y, kStation.Z), "APPROX POSITION XYZ");
  for (const System& s : systems()) text += HeaderLine(Sprintf("%c    1 %s", s.letter, s.code), "SYS / # / OBS TYPES");
  text += HeaderLine(Sprintf("  %04d%6d%6d%6d%6d%13.7f     GPS", f.year, f.month, f.day, f.hour, f.min, 0.0),
                     "TIME OF FIRST OBS") +
          HeaderLine("", "END OF HEADER");
  for (int k = 0; k < kEpochs; ++k) {
    const Civil e = epochAt(k).ToCivil();
    text += Sprintf("> %04d %02d %02d %02d %02d%11.7f  0%3d\n", e.year, e.month, e.day, e.hour, e.min, 0.0,
                    static_cast<int>(c.sats.size()));
    for (const Sat& s : c.sats) text += s.name + "  38000000.000\n";
  }
  return text;
}

// ---- what the commands give ----

using SatEpochs = std::set<std::pair<std::string, int>>;  // satellite, epoch index

// The epoch index of a time of day "HH:MM" on kT0's day or the next.
int epochIndex(int day, int hour, int minute) {
  return ((day - kT0.ToCivil().day) * 24 * 60 + hour * 60 + minute) / kEpochStepMinutes;
}

// The satellite-epochs a RINEX observation file holds.
SatEpochs written(const std::string& text) {
  SatEpochs out;
  const size_t end = text.find("END OF HEADER\n");
  if (end == std::string::npos) return out;
  int epoch = -1;
  for (const std::string& l : merge::Lines(text.substr(end + 14))) {
    if (l.starts_with(">")) {
      epoch = epochIndex(std::stoi(l.substr(10, 2)), std::stoi(l.substr(13, 2)), std::stoi(l.substr(16, 2)));
    } else if (l.size() >= 3) {
      out.emplace(l.substr(0, 3), epoch);
    }
  }
  return out;
}

// The satellite-epochs of rnxcsv's lines ("--no-space --no-header") that carry an elevation.
SatEpochs withAngles(const std::string& csv) {
  SatEpochs out;
  for (const std::string& l : merge::Lines(csv)) {
    // G05,2024-05-07 00:30:00.000,az,el,...
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t comma = l.find(',', at);
      f.push_back(l.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (f.size() < 4 || f[1].size() < 16) continue;
    if (f[3].empty()) continue;
    out.emplace(f[0],
                epochIndex(std::stoi(f[1].substr(8, 2)), std::stoi(f[1].substr(11, 2)), std::stoi(f[1].substr(14, 2))));
  }
  return out;
}

// The number after `label` in text, -1 when absent.
int64_t numberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::stoll(text.substr(at + label.size()));
}

std::string describe(const SatEpochs& only) {
  std::string out;
  int n = 0;
  for (const auto& [sat, k] : only) {
    if (n++ == 6) return out + " ...";
    out += Sprintf(" %s@%s", sat, epochAt(k).String());
  }
  return out;
}

// The whole check of one case; "" when every command agrees with the truth.
std::string judge(const Case& c, const TempDir& dir, const TempDir& home, unsigned seed) {
  std::mt19937 rng(seed);
  const std::string obs = (dir / "obs.rnx").string(), nav = (dir / "nav.rnx").string();
  WriteFileText(obs, obsText(c));
  WriteFileText(nav, navText(c, rng));

  // The satellite-epochs with an angle, and those of them at or above the horizon.
  SatEpochs want, wantAbove, all;
  for (const Sat& s : c.sats) {
    for (int k = 0; k < kEpochs; ++k) {
      all.emplace(s.name, k);
      if (!reached(c, s, k)) continue;
      want.emplace(s.name, k);
      if (elevationOf(s.lon) >= 0) wantAbove.emplace(s.name, k);
    }
  }
  const std::map<std::string, std::string> env = {{"HOME", home.Path().string()}};
  std::string wrong;
  auto compare = [&](const char* what, const SatEpochs& got, const SatEpochs& expected) {
    SatEpochs extra, missing;
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::inserter(extra, extra.end()));
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                        std::inserter(missing, missing.end()));
    if (!extra.empty())
      wrong += Sprintf("\n  %s: %d with angles beyond the truth:%s", what, extra.size(), describe(extra));
    if (!missing.empty())
      wrong += Sprintf("\n  %s: %d without angles the truth gives:%s", what, missing.size(), describe(missing));
  };

  // merge: the mask of 0 degrees keeps exactly what has an angle at or above the horizon; with no
  // angle at all it is not applied.
  {
    const RunResult r = RunKavro({"merge", "--elmaskf", "0", obs, nav, "-o", (dir / "out.rnx").string()}, env);
    if (r.status != 0) wrong += Sprintf("\n  merge: status %d: %s", r.status, StripLogPrefixes(r.err));
    compare("merge", written(ReadFileText(dir / "out.rnx")), want.empty() ? all : wantAbove);
  }
  // rnxcsv: the azimuth and elevation columns.
  {
    const RunResult r =
        RunKavro({"rnxcsv", "--no-space", "--no-header", obs, nav, "-o", (dir / "out.csv").string()}, env);
    if (r.status != 0) wrong += Sprintf("\n  rnxcsv: status %d: %s", r.status, StripLogPrefixes(r.err));
    compare("rnxcsv", withAngles(ReadFileText(dir / "out.csv")), want);
  }
  // qc: the possible observations over the grid of the epochs, and the grid times it keeps
  // without an elevation: those within 2 days of the records' span (4 h with SBAS records alone).
  {
    const RunResult r = RunKavro({"qc", obs, nav, "-o", (dir / "out.sum").string()}, env);
    const std::string err = StripLogPrefixes(r.err);
    if (r.status != 0) wrong += Sprintf("\n  qc: status %d: %s", r.status, err);
    const int64_t possible = numberAfter(ReadFileText(dir / "out.sum"), "# N possible obs (> 0deg):");
    if (possible != static_cast<int64_t>(wantAbove.size())) {
      wrong += Sprintf("\n  qc: %d possible observations, the truth %d", possible, wantAbove.size());
    }
    std::optional<Time> es, ee;
    bool keplerian = false;
    for (const Sat& s : c.sats) {
      keplerian = keplerian || (s.sys->keplerian && !s.toes.empty());
      for (const auto& [m, healthy] : s.toes) {
        const Time toe = kT0.Add(kMinute * m);
        if (!es || toe < *es) es = toe;
        if (!ee || toe > *ee) ee = toe;
      }
    }
    int64_t kept = 0;
    for (int k = 0; k < kEpochs; ++k) {
      const Duration margin = keplerian ? kHour * 48 : kHour * 4;
      kept += es && !epochAt(k).Before(es->Add(-margin)) && !epochAt(k).After(ee->Add(margin));
    }
    const int64_t none = kept * static_cast<int64_t>(c.sats.size()) - static_cast<int64_t>(want.size());
    const int64_t said = numberAfter(err, "[warning] no elevation for ");
    if (said != (none > 0 ? none : -1)) {
      wrong += Sprintf("\n  qc: says %d satellite-epochs of its grid have no elevation, the truth %d", said, none);
    }
    if (kept == 0 && err.find("do not cover the observations") == std::string::npos) {
      wrong += "\n  qc: no word that the navigation data do not cover the observations: " + err;
    }
    if (err.find("valid eph") != std::string::npos && kept == 0) wrong += "\n  qc: names a cut of no grid: " + err;
  }
  return wrong;
}

std::vector<std::pair<Shape, unsigned>> sweep() {
  std::vector<std::pair<Shape, unsigned>> out;
  const Shape named[] = {Shape::StopsEarly,
                         Shape::AllStop,
                         Shape::DayBefore,
                         Shape::DayBeforeStoppedEarly,
                         Shape::DayAfter,
                         Shape::GapInTheMiddle,
                         Shape::UnhealthyThenHealthy,
                         Shape::HealthyThenUnhealthy};
  for (Shape s : named) {
    for (unsigned seed = 1; seed <= 4; ++seed) out.emplace_back(s, seed);
  }
  for (unsigned seed = 1; seed <= 24; ++seed) out.emplace_back(Shape::Random, seed);
  return out;
}

TEST(StoppedSatelliteSweepTest, EveryCommandGivesAnglesWhereTheRecordsReach) {
  TempDir dir, home;
  int cases = 0, failed = 0;
  std::map<std::string, int>
      byRule;  // satellite-epochs per outcome of the far-reach rule, to show the sweep reaches it
  for (const auto& [shape, seed] : sweep()) {
    const Case c = makeCase(shape, seed);
    ++cases;
    // What the cases cover: some satellite-epoch served beyond 4 h, some refused for the system
    // going on.
    for (const Sat& s : c.sats) {
      for (int k = 0; k < kEpochs; ++k) {
        if (!s.sys->keplerian) continue;
        const bool withOthers = reached(c, s, k), byItself = reached(c, s, k, true);
        if (byItself && !withOthers) ++byRule["refused: the system went on"];
        if (withOthers) ++byRule["served"];
        // Served beyond 4 h only because it stood out of view while its system went on.
        if (withOthers && elevationOf(s.lon) < 10) {
          Sat inView = s;
          inView.lon = kLon;
          byRule["served: out of view"] += !reached(c, inView, k);
        }
      }
    }
    const std::string wrong = judge(c, dir, home, seed);
    if (!wrong.empty()) {
      ++failed;
      ADD_FAILURE() << "case " << c.name << ":" << wrong;
    }
  }
  std::printf(
      "%d cases, %d wrong; satellite-epochs served %d (%d of them beyond 4 h while out of view as their system went "
      "on), refused because the system went on %d\n",
      cases, failed, byRule["served"], byRule["served: out of view"], byRule["refused: the system went on"]);
  EXPECT_GT(byRule["refused: the system went on"], 200);
  EXPECT_GT(byRule["served: out of view"], 50);
}

}  // namespace
}  // namespace kavro::testing
