/*
 * Builds a log of BINEX records from a test Case, runs `kavro tesmo` on it, and reports how the
 * RINEX navigation, RINEX observation and ancillary CSV outputs differ from what a correct
 * conversion writes. `build` walks each session minute by minute, adding ephemerides, epochs and
 * ancillary records to the log and their expected output lines to a Truth. It then drops one stray
 * record into the first session; the stray has no Truth entry. `Run` splits the log into files by
 * the case's layout and parses the three outputs back into the Truth's shapes. It also checks that
 * a warning names the stray's file and byte offset. `Slice` and `Whole` choose which Cases to run,
 * and `Case::Of` and `Case::Name` turn index rows into Cases and labels.
 */
#include "tesmo_sweep.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string_view>

#include "binex/encoder.h"
#include "common/gnss_time.h"
#include "common/gtime.h"
#include "common/message_format.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing::tesmo_sweep {

namespace {

namespace fs = std::filesystem;
using binex::test::Bytes;

constexpr std::int64_t kMinuteS = 60, kHourS = 3600, kDayS = 86400, kWeekS = 604800;
// Seven 365-day years with no leap days, so a shift by it lands one or two days short of the same
// calendar date.
constexpr std::int64_t kSevenYears = 7 * 365 * kDayS;

// Times are whole seconds since 1980-01-06 00:00:00 (GPS time, or a UTC label for GLONASS).
Time timeOf(std::int64_t s) { return common::GpsOrigin().Add(kSecond * s); }
// Inverse of timeOf for whole seconds. Every time in `build` and `Run` is carried in this form,
// and Time is used only for calendar fields.
std::int64_t secondsOf(Time t) { return t.SecondsSince(common::GpsOrigin()); }
// The BeiDou origin in the same GPS-second count, subtracted to get BeiDou week and second of
// week.
const std::int64_t kBeiDouOrigin = secondsOf(common::BeiDouOrigin());

// Gives the first 23 characters of a RINEX navigation record line, which `Run` cuts from the
// output to compare, e.g. G05 at 2024-03-16 00:00:00 gives "G05 2024 03 16 00 00 00".
std::string satTime(char sys, int num, std::int64_t s) {
  const Civil c = timeOf(s).ToCivil();
  return Sprintf("%c%02d %04d %02d %02d %02d %02d %02d", sys, num, c.year, c.month, c.day, c.hour, c.min, c.sec);
}

// One satellite of a test system. fcn is only read for 'R'.
struct Sat {
  char sys;
  int num;
  int fcn;  // GLONASS frequency channel
};

// The satellites a case uses. For Systems::All they are concatenated in the order of the Systems
// values, since std::map iterates by key.
std::vector<Sat> satsOf(Systems s) {
  const std::map<Systems, std::vector<Sat>> of = {
      {Systems::GPS, {{'G', 5, 0}, {'G', 12, 0}}},
      {Systems::GLONASS, {{'R', 3, 5}, {'R', 17, -3}}},
      {Systems::Galileo, {{'E', 11, 0}}},
      {Systems::QZSS, {{'J', 2, 0}}},
      {Systems::BeiDou, {{'C', 8, 0}, {'C', 3, 0}}},
      {Systems::SBAS, {{'S', 27, 0}}},
  };
  // Any single system not in the table makes `at` throw std::out_of_range.
  if (s != Systems::All) return of.at(s);
  std::vector<Sat> all;
  for (const auto& [k, v] : of) all.insert(all.end(), v.begin(), v.end());
  return all;
}

// The BINEX system ID and satellite number of an observation's satellite block.
std::pair<int, int> blockOf(const Sat& s) {
  // 'J' (QZSS) takes the default branch, as does any other letter.
  switch (s.sys) {
    case 'G': return {0, s.num};
    case 'R': return {1, s.num};
    case 'S': return {2, s.num + 100};
    case 'E': return {3, s.num};
    case 'C': return {4, s.num};
    default: return {5, s.num + 192};
  }
}

// The GLONASS day number and Moscow time of day of a UTC clock time.
std::pair<int, int> glonassDay(std::int64_t utc) {
  // UTC plus three hours gives Moscow time. For example, 2024-03-16 00:00 UTC becomes 03:00
  // Moscow, which is day 31+29+15+1 = 76 of the interval starting 2024 with time of day 10800.
  const Time moscow = timeOf(utc + 3 * kHourS);
  const Civil c = moscow.ToCivil();
  // The four-year interval starts at the last year divisible by four, so day numbers run from 1 to
  // 1461 across it.
  const int first = c.year - c.year % 4;
  const std::int64_t day = moscow.SecondsSince(Time::Date(first, 1, 1, 0, 0, 0, 0)) / kDayS + 1;
  return {static_cast<int>(day), c.hour * 3600 + c.min * 60 + c.sec};
}

// A record as the log holds it: its time, the stream it belongs to, and whether it is the stray.
struct Logged {
  // Seconds since the GPS origin, always a whole minute; records are kept sorted by it.
  std::int64_t at;
  // Selects nav.bnx over obs.bnx in the two layouts that split by stream.
  bool nav;
  Bytes bytes;
  bool stray = false;
};

// What a correct conversion writes.
struct Truth {
  std::multiset<std::string> nav;   // satellite and clock time of each record, as the RINEX line starts
  std::vector<std::string> epochs;  // epoch time and satellites
  std::vector<std::string> extra;   // time of each ancillary line
};

// How `ephemeris` makes a record: Good uses the true times. OutOfRange puts one time field just
// past its range (a whole week of seconds, -1, or GLONASS day 0). YearsAway moves the week by 365
// weeks, or the GLONASS day by 730 days within its interval.
enum class Field { Good, OutOfRange, YearsAway };

// The ephemeris of s issued at t0 (its clock time; GLONASS: its UTC clock time) sent at `at`.
Bytes ephemeris(const Sat& s, std::int64_t t0, std::int64_t at, int k, Field f) {
  // 365 weeks added to every week number, about seven years away from the send time.
  const int away = f == Field::YearsAway ? 365 : 0;  // weeks
  auto week = [&](std::int64_t t) { return static_cast<std::uint16_t>(t / kWeekS + away); };
  auto sow = [&](std::int64_t t) { return static_cast<std::int32_t>(t % kWeekS); };
  // Seconds from the start of t's week to the send time `at`. Unlike `sow`, it tracks when the
  // record was sent, not when it was issued.
  auto tow = [&](std::int64_t t) { return static_cast<std::int32_t>(at - t / kWeekS * kWeekS); };
  switch (s.sys) {
    case 'G':
    case 'J': {
      binex::GPSnav n = s.sys == 'G' ? binex::test::SampleGPS() : binex::GPSnav(binex::test::SampleQZS());
      n.PRN = static_cast<std::uint8_t>(s.sys == 'G' ? s.num - 1 : s.num + 192);
      n.GPSW = week(t0);
      // A ToC equal to kWeekS is one second past the last second of a week.
      n.ToC = f == Field::OutOfRange ? static_cast<std::int32_t>(kWeekS) : sow(t0);
      n.ToW = tow(t0);
      n.IODE = k % 256;
      n.IODC = k % 1024;
      if (s.sys == 'G') return binex::test::Record(0x01, binex::test::Message01(n));
      binex::QZSnav q;
      static_cast<binex::GPSnav&>(q) = n;
      return binex::test::Record(0x01, binex::test::Message01(q));
    }
    case 'E': {
      binex::GALnav n = binex::test::SampleGAL();
      n.PRN = static_cast<std::uint8_t>(s.num - 1);
      n.GALW = week(t0);
      n.ToC = sow(t0);
      n.ToE = f == Field::OutOfRange ? static_cast<std::int32_t>(kWeekS + 30) : sow(t0);
      n.ToW = tow(t0);
      n.IODE = k % 1024;
      return binex::test::Record(0x01, binex::test::Message01(n));
    }
    case 'C': {
      binex::BDSnav n = binex::test::SampleBDS();
      const std::int64_t b = t0 - kBeiDouOrigin;
      n.PRN = static_cast<std::uint8_t>(s.num);
      n.BDSW = week(b);
      // BeiDou's out-of-range value is a negative second of week, not one past the end.
      n.ToC = f == Field::OutOfRange ? -1 : sow(b);
      n.ToE = sow(b);
      // The send time is moved onto the BeiDou week of b before the week start is subtracted, with
      // 14 s taken off as well.
      n.ToW = static_cast<std::int32_t>(at - kBeiDouOrigin - 14 - b / kWeekS * kWeekS);
      // C01-C05 are geostationary: D2 messages.
      const int type = s.num <= 5 ? 2 : 1;
      // Clears bits 11–13 of Flags1 and writes the message type there, e.g. C03 gets 2 and C08
      // gets 1.
      n.Flags1 = static_cast<std::uint16_t>((n.Flags1 & ~(7 << 11)) | (type << 11));
      return binex::test::Record(0x01, binex::test::Message01(n));
    }
    case 'S': {
      binex::SBASnav n = binex::test::SampleSBAS();
      n.PRN = static_cast<std::uint8_t>(s.num + 100);
      n.GPSW = week(t0);
      n.ToW = f == Field::OutOfRange ? static_cast<std::int32_t>(kWeekS) : sow(t0);
      n.ToE = static_cast<std::uint32_t>(t0 % kDayS);
      n.IODN = static_cast<std::uint8_t>(k % 256);
      return binex::test::Record(0x01, binex::test::Message01(n));
    }
    default: {
      binex::GLOnav n = binex::test::SampleGLO();
      n.SlotN = static_cast<std::uint8_t>(s.num - 1);
      auto [day, tod] = glonassDay(t0);
      // Moves the day 730 days along the 1461-day interval, wrapping, e.g. day 76 becomes (75 +
      // 730) % 1461 + 1 = 806.
      if (f == Field::YearsAway) day = (day - 1 + 730) % 1461 + 1;
      n.GLODayNum = static_cast<std::uint16_t>(f == Field::OutOfRange ? 0 : day);
      n.TimeOfDay = static_cast<std::uint32_t>(tod);
      // Tk is 30 s before the time of day, wrapped within the day, so a time of day of 0 gives Tk
      // 86370.
      n.Tk = static_cast<std::uint32_t>((tod + kDayS - 30) % kDayS);
      n.FcN = static_cast<std::int8_t>(s.fcn);
      return binex::test::Record(0x01, binex::test::Message01(n));
    }
  }
}

// One BINEX 0x7F-05 epoch holding one observation per satellite. `minutes` and `ms` are the
// record's time fields as written.
Bytes epoch(const std::vector<Sat>& sats, std::uint32_t minutes, std::uint16_t ms) {
  binex::test::EncEpoch e{minutes, ms, {}, 0, {}, {}};
  for (const Sat& s : sats) {
    binex::test::EncObs o;
    o.Code = s.sys == 'E' ? 3 : 1;
    // The range differs per satellite number, so satellites with the same number in different
    // systems still get the same value.
    o.Range = 21000000000 + s.num * 1000003LL;
    o.Phase = 1000;
    if (s.sys == 'R') o.Fcn = s.fcn;
    const auto [id, num] = blockOf(s);
    e.Sats.push_back(binex::test::EncSat{num, id, 0, {o}});
  }
  return binex::test::Record(0x7F, binex::test::Message7f05(e));
}

// A 0x7E-00 ancillary record with only its first item set; the other 13 stay empty.
Bytes ancillary(std::uint32_t minutes, std::uint16_t ms) {
  std::array<std::optional<Bytes>, 14> items;
  items[0] = binex::test::EncodeMgfzi(1013250);
  return binex::test::Record(0x7E, binex::test::Message7e00(minutes, ms, items));
}

// The Truth form of an epoch: the 27-character date of a RINEX 3 epoch line, then the satellite
// names sorted, in the same form `Run` builds from o.rnx.
std::string epochText(std::int64_t s, const std::vector<Sat>& sats) {
  const Civil c = timeOf(s).ToCivil();
  std::vector<std::string> names;
  for (const Sat& x : sats) names.push_back(Sprintf("%c%02d", x.sys, x.num));
  std::sort(names.begin(), names.end());
  std::string out =
      Sprintf("%04d %02d %02d %02d %02d%11.7f", c.year, c.month, c.day, c.hour, c.min, static_cast<double>(c.sec));
  for (const auto& n : names) out += " " + n;
  return out;
}

// The clock time the computer's clock gives a GLONASS record of UTC clock time t: its day number
// read in the latest four-year interval that puts it at most a day after now.
std::int64_t clockDated(std::int64_t t, Time now) {
  // Only the day number and time of day survive from t; the year is recovered from `now` below.
  const auto [day, tod] = glonassDay(t);
  const int y = now.Year(), y4 = y - y % 4;
  std::int64_t best = 0;
  // Candidates are tried in rising order and each one that fits overwrites `best`. So the latest
  // interval whose time is at most a day after now wins, and 0 is returned when none fits.
  for (int first : {y4 - 4, y4, y4 + 4}) {
    const std::int64_t c = secondsOf(Time::Date(first, 1, 1, 0, 0, 0, 0)) + (day - 1) * kDayS + tod - 3 * kHourS;
    // For example, with now in mid-2025, day 76 read in 2024 gives March 2024 and is kept, while
    // 2028 lies years ahead and is refused.
    if (c - secondsOf(now) <= kDayS) best = c;
  }
  return best;
}

// A case's log in time order, with the Truth a correct conversion of it gives.
struct Built {
  std::vector<Logged> records;
  Truth truth;
  bool clock = false;  // nothing dates the GLONASS records but the clock
};

// Builds the log and its Truth from a Case. The stray record is inserted last and never enters the
// Truth.
Built build(const Case& c) {
  Built b;
  // Week 0 starts on the Saturday 2024-03-16. Any other week uses 2019-04-06, labelled "rollover"
  // by Case::Name.
  const std::int64_t saturday =
      secondsOf(c.Week == 0 ? Time::Date(2024, 3, 16, 0, 0, 0, 0) : Time::Date(2019, 4, 6, 0, 0, 0, 0));
  // Start 0–16 steps from Saturday 00:00 to Monday 00:00 in three-hour steps, e.g. 9 gives Sunday
  // 03:00. Any larger value gives Wednesday 12:00.
  const std::int64_t start = c.Start < 17 ? saturday + 3 * kHourS * c.Start : saturday + 4 * kDayS + 12 * kHourS;
  const std::int64_t length = std::array<std::int64_t, 4>{6 * kHourS, 26 * kHourS, 54 * kHourS, 8 * kDayS}[c.Length];
  const std::int64_t pause = std::array<std::int64_t, 5>{0, 2, 5, 7, 9}[c.Pause] * kDayS;
  const std::int64_t cadence = c.Cadence == 0 ? kHourS : kHourS / 2;
  std::vector<std::pair<std::int64_t, std::int64_t>> sessions;
  if (pause == 0) {
    sessions = {{start, start + length}};
  } else {
    // With a pause the length is split in two halves around it, e.g. 26 h with a 2 d pause gives
    // [S, S+13 h) and [S+61 h, S+74 h).
    sessions = {{start, start + length / 2}, {start + length / 2 + pause, start + length + pause}};
  }
  const std::vector<Sat> sats = satsOf(c.Sys);
  // GLONASS alone with no observations leaves nothing in the log but the computer's clock to give
  // the year of the GLONASS day numbers.
  b.clock = c.Sys == Systems::GLONASS && !c.Observations;
  const Time now = Time::Now();
  for (const auto& [a, e] : sessions) {
    for (std::int64_t t = a; t < e; t += kMinuteS) {
      // The last issue time at or before t on the cadence, e.g. 10:47 gives 10:00 with hourly
      // cadence and 10:30 with half-hourly cadence.
      const std::int64_t issue = t / cadence * cadence;
      // Resend 0 sends every minute, 1 every fifth minute from the session start, and 2 only at
      // the session start and at each new issue time.
      const bool send =
          c.Resend == 0 || (c.Resend == 1 && (t - a) % 300 == 0) || (c.Resend == 2 && (t == a || t == issue));
      if (send) {
        for (const Sat& s : sats) {
          // GLONASS records are issued at 15 minutes past the hour or half-hour (UTC labels).
          const std::int64_t t0 = s.sys == 'R' ? issue + 15 * kMinuteS : issue;
          b.records.push_back({t, true, ephemeris(s, t0, t, static_cast<int>(issue / cadence), Field::Good)});
          // Clock-dated GLONASS records are expected at the date `clockDated` gives, which can
          // fall in another four-year interval than t0.
          const std::int64_t dated = s.sys == 'R' && b.clock ? clockDated(t0, now) : t0;
          // One Truth entry per record sent, so a record re-sent n times is expected n times in
          // n.rnx.
          b.truth.nav.insert(satTime(s.sys, s.num, dated));
        }
      }
      if (c.Observations) {
        b.records.push_back({t, false, epoch(sats, static_cast<std::uint32_t>(t / kMinuteS), 0)});
        b.truth.epochs.push_back(epochText(t, sats));
        // One ancillary record at half past each hour, e.g. 10:30.
        if (t % kHourS == 30 * kMinuteS) {
          b.records.push_back({t, false, ancillary(static_cast<std::uint32_t>(t / kMinuteS), 0)});
          const Civil x = timeOf(t).ToCivil();
          b.truth.extra.push_back(
              Sprintf("%04d-%02d-%02d %02d:%02d:%02d", x.year, x.month, x.day, x.hour, x.min, x.sec));
        }
      }
    }
  }
  // The stray record, a quarter into the first session.
  const std::int64_t m = (sessions[0].first + (sessions[0].second - sessions[0].first) / 4) / kMinuteS * kMinuteS;
  // Record times are in minutes since the GPS origin, as in `build`'s loop.
  const auto minutes = [](std::int64_t s) { return static_cast<std::uint32_t>(s / kMinuteS); };
  // The stray ephemeris goes to a satellite chosen by Start, so different start values hit
  // different systems under Systems::All.
  const Sat& victim = sats[static_cast<size_t>(c.Start) % sats.size()];
  const std::int64_t issue = m / cadence * cadence;
  const std::int64_t t0 = victim.sys == 'R' ? issue + 15 * kMinuteS : issue;
  // The stray defaults to the observation stream; only the ephemeris kinds below switch it to nav.
  Logged stray{m, false, {}, true};
  switch (c.Extra) {
    case Stray::None: break;
    case Stray::EpochMilliseconds: stray.bytes = epoch(sats, minutes(m), 60000); break;
    case Stray::EpochMinuteZero: stray.bytes = epoch(sats, 0, 0); break;
    case Stray::EpochYearsAway: stray.bytes = epoch(sats, minutes(m + kSevenYears), 0); break;
    case Stray::EphemerisOutOfRange: stray = {m, true, ephemeris(victim, t0, m, 4095, Field::OutOfRange), true}; break;
    case Stray::EphemerisYearsAway: stray = {m, true, ephemeris(victim, t0, m, 4095, Field::YearsAway), true}; break;
    case Stray::AncillaryOutOfRange: stray.bytes = ancillary(minutes(m), 65535); break;
    case Stray::AncillaryYearsAway: stray.bytes = ancillary(minutes(m + kSevenYears), 0); break;
  }
  if (!stray.bytes.empty()) {
    // Inserting after every record at or before minute m keeps the log sorted, and the stray comes
    // after the records of its own minute.
    auto at = std::upper_bound(b.records.begin(), b.records.end(), m,
                               [](std::int64_t t, const Logged& l) { return t < l.at; });
    b.records.insert(at, std::move(stray));
  }
  return b;
}

// Splits on '\n' without a trailing empty line, e.g. "a\n\nb\n" gives {"a", "", "b"} and "" gives
// an empty list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// What differs between two lists: counts and the first few of each side.
template <class C>
std::string compare(const std::string& what, const C& want, const C& got) {
  // Equal lists give "", which `Run` appends to its diff unchanged.
  if (want == got) return "";
  std::multiset<std::string> w(want.begin(), want.end()), g(got.begin(), got.end());
  std::vector<std::string> missing, extra;
  std::set_difference(w.begin(), w.end(), g.begin(), g.end(), std::back_inserter(missing));
  std::set_difference(g.begin(), g.end(), w.begin(), w.end(), std::back_inserter(extra));
  std::string out = Sprintf("%s: %d written, %d true; %d missing, %d not true", what, got.size(), want.size(),
                            missing.size(), extra.size());
  for (size_t i = 0; i < missing.size() && i < 3; ++i) out += "\n    missing: " + missing[i];
  for (size_t i = 0; i < extra.size() && i < 3; ++i) out += "\n    not true: " + extra[i];
  // Only a vector can differ from another with equal multisets, e.g. {a, b} against {b, a}.
  if (missing.empty() && extra.empty()) out += " (the same, in another order)";
  return out + "\n";
}

}  // namespace

// Maps an index row to a Case in the order week, start, length, cadence, resend, system,
// observations, layout, pause, stray.
Case Case::Of(const std::array<int, 10>& v) {
  Case c;
  c.Week = v[0];
  c.Start = v[1];
  c.Length = v[2];
  c.Cadence = v[3];
  c.Resend = v[4];
  c.Sys = static_cast<Systems>(v[5]);
  // Index 0 means with observations, so every other value means none.
  c.Observations = v[6] == 0;
  c.Files = static_cast<Layout>(v[7]);
  c.Pause = v[8];
  c.Extra = static_cast<Stray>(v[9]);
  // For clock-dated GLONASS, the minute-zero and years-away strays are swapped for the
  // out-of-range stray of the same stream.
  if (c.Sys == Systems::GLONASS && !c.Observations) {
    switch (c.Extra) {
      case Stray::EpochMinuteZero:
      case Stray::EpochYearsAway: c.Extra = Stray::EpochMilliseconds; break;
      case Stray::AncillaryYearsAway: c.Extra = Stray::AncillaryOutOfRange; break;
      case Stray::EphemerisYearsAway: c.Extra = Stray::EphemerisOutOfRange; break;
      default: break;
    }
  }
  return c;
}

std::string Case::Name() const {
  static constexpr std::array<const char*, 7> kSys = {"G", "R", "E", "J", "C", "S", "all"};
  static constexpr std::array<const char*, 4> kFiles = {"one-file", "nav-then-obs", "obs-then-nav", "split"};
  static constexpr std::array<const char*, 8> kStray = {"none",          "epoch-ms-60000",   "epoch-minute-0",
                                                        "epoch-7y-away", "eph-out-of-range", "eph-years-away",
                                                        "anc-ms-65535",  "anc-7y-away"};
  static constexpr std::array<const char*, 4> kLength = {"6h", "26h", "54h", "8d"};
  static constexpr std::array<const char*, 3> kResend = {"1min", "5min", "once"};
  // Start values 0–7 read "sat", 8–15 "sun" and 16 "mon", each with the hour Start % 8 * 3, e.g.
  // 11 gives "sun09". Any larger value gives "wed12".
  const std::string start = Start < 17 ? Sprintf("%s%02d",
                                                 Start < 8    ? "sat"
                                                 : Start < 16 ? "sun"
                                                              : "mon",
                                                 Start % 8 * 3)
                                       : std::string("wed12");
  return Sprintf("%s-%s-%s-eph%s-%s-%s-%s-%s-pause%dd-%s", Week == 0 ? "2024" : "rollover", start, kLength[Length],
                 Cadence == 0 ? "60" : "30", kResend[Resend], kSys[static_cast<size_t>(Sys)],
                 Observations ? "obs" : "noobs", kFiles[static_cast<size_t>(Files)],
                 std::array<int, 5>{0, 2, 5, 7, 9}[Pause], kStray[static_cast<size_t>(Extra)]);
}

std::vector<Case> Slice() {
  // Row i takes value i of the start dimension and, of each other dimension, a value that moves
  // with another stride, so that every value of every dimension appears and no two dimensions
  // move in step.
  std::vector<Case> out;
  // For example, row 5 takes v = {1, 5, 2, 1, 0, 1, 1, 2, 0, 1}. The rule below then raises resend
  // from 0 to 1 because its length is not 6 h.
  for (int i = 0; i < kDimensions[1]; ++i) {
    std::array<int, 10> v{};
    v[0] = i % 2;
    v[1] = i;
    v[2] = (i / 2) % 4;
    v[3] = (i / 3) % 2;
    v[4] = (i + 1) % 3;
    v[5] = (i * 3) % 7;
    v[6] = (i / 4) % 2;
    v[7] = (i + i / 4) % 4;
    v[8] = (i * 2) % 5;
    v[9] = (i * 5) % 8;
    // The volume is the whole sweep's to carry: here records are re-sent every minute in 6 h
    // logs only, and sent once in 8 days, which keeps every value while the slice runs in
    // seconds under the sanitizers.
    if (v[4] == 0 && v[2] != 0) v[4] = 1;
    // 8-day logs are forced to send each record once, whatever the row gave.
    if (v[2] == 3) v[4] = 2;
    out.push_back(Case::Of(v));
  }
  return out;
}

// Rows cover pairs of dimensions 3–9 only; every such row is then repeated for each week, start
// and length.
std::vector<Case> Whole() {
  // A covering of every pair of values of the dimensions after week, start and length, built
  // greedily from seeded random rows: each new row the one of a few hundred candidates that
  // covers most pairs not yet covered.
  constexpr size_t kFirst = 3, kN = kDimensions.size();
  // Each entry is a dimension index and value, then a later dimension index and value. An entry is
  // removed once some row holds both values.
  std::set<std::array<int, 4>> open;  // (dimension a, value, dimension b, value)
  for (size_t a = kFirst; a < kN; ++a) {
    for (size_t b = a + 1; b < kN; ++b) {
      for (int x = 0; x < kDimensions[a]; ++x) {
        for (int y = 0; y < kDimensions[b]; ++y) open.insert({static_cast<int>(a), x, static_cast<int>(b), y});
      }
    }
  }
  // A fixed seed makes the rows, and so the case list, the same on every run.
  std::mt19937 rng(20240316);
  std::vector<std::array<int, 10>> rows;
  while (!open.empty()) {
    std::array<int, 10> best{};
    size_t bestGain = 0;
    // Each candidate holds at least its seed pair, so the best gain is at least one and `open`
    // shrinks every round until the loop ends. Ties keep the first candidate.
    for (int k = 0; k < 300; ++k) {
      std::array<int, 10> r{};
      // Start from a pair still open, so that every row covers one at least.
      const auto& p = *std::next(open.begin(), static_cast<std::ptrdiff_t>(rng() % open.size()));
      for (size_t d = kFirst; d < kN; ++d) r[d] = static_cast<int>(rng() % static_cast<unsigned>(kDimensions[d]));
      r[static_cast<size_t>(p[0])] = p[1];
      r[static_cast<size_t>(p[2])] = p[3];
      size_t gain = 0;
      for (size_t a = kFirst; a < kN; ++a) {
        for (size_t b = a + 1; b < kN; ++b) gain += open.count({static_cast<int>(a), r[a], static_cast<int>(b), r[b]});
      }
      if (gain > bestGain) {
        bestGain = gain;
        best = r;
      }
    }
    for (size_t a = kFirst; a < kN; ++a) {
      for (size_t b = a + 1; b < kN; ++b) open.erase({static_cast<int>(a), best[a], static_cast<int>(b), best[b]});
    }
    rows.push_back(best);
  }
  std::vector<Case> out;
  // The full list has one row per pair-covering row for each week, start and length combination.
  for (int week = 0; week < kDimensions[0]; ++week) {
    for (int start = 0; start < kDimensions[1]; ++start) {
      for (int length = 0; length < kDimensions[2]; ++length) {
        for (auto r : rows) {
          r[0] = week;
          r[1] = start;
          r[2] = length;
          out.push_back(Case::Of(r));
        }
      }
    }
  }
  return out;
}

// Returns "" when the outputs match the Truth and the expected warnings appear. Otherwise it
// returns one line or block per difference. The directory is cleared first.
std::string Run(const Case& c, const fs::path& dir) {
  const Built b = build(c);
  // The files of the log, each record's place in them.
  std::vector<std::pair<std::string, Bytes>> files;
  std::map<std::string, size_t> fileOf;
  // Appends a record to its file. For the stray, it records the file name and the size before the
  // append, which is the stray's starting byte.
  auto put = [&](const std::string& name, const Logged& l, std::pair<std::string, std::uint64_t>* where) {
    Bytes& f = files[fileOf[name]].second;
    if (where) *where = {name, f.size()};
    f.insert(f.end(), l.bytes.begin(), l.bytes.end());
  };
  // The split layout divides at the midpoint between the first and last record times, not at the
  // pause between sessions.
  const std::int64_t first = b.records.front().at, last = b.records.back().at;
  // The files in the order they are given.
  switch (c.Files) {
    case Layout::OneFile: files = {{"log.bnx", {}}}; break;
    case Layout::NavThenObs: files = {{"nav.bnx", {}}, {"obs.bnx", {}}}; break;
    case Layout::ObsThenNav: files = {{"obs.bnx", {}}, {"nav.bnx", {}}}; break;
    case Layout::SplitSession: files = {{"part1.bnx", {}}, {"part2.bnx", {}}}; break;
  }
  for (size_t i = 0; i < files.size(); ++i) fileOf[files[i].first] = i;
  std::pair<std::string, std::uint64_t> strayAt;
  for (const Logged& l : b.records) {
    std::string name = "log.bnx";
    if (c.Files == Layout::NavThenObs || c.Files == Layout::ObsThenNav) {
      name = l.nav ? "nav.bnx" : "obs.bnx";
    } else if (c.Files == Layout::SplitSession) {
      name = l.at < first + (last - first) / 2 ? "part1.bnx" : "part2.bnx";
    }
    put(name, l, l.stray ? &strayAt : nullptr);
  }
  // Clearing the directory keeps outputs from an earlier case from being read as this case's.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> args = {"tesmo",
                                   "--outnav",
                                   (dir / "n.rnx").string(),
                                   "--outobs",
                                   (dir / "o.rnx").string(),
                                   "--outextra",
                                   (dir / "x.csv").string()};
  // Empty files are not written or passed, e.g. obs.bnx when a case has no observations.
  for (const auto& [name, bytes] : files) {
    if (bytes.empty()) continue;
    WriteFileText(dir / name, std::string(bytes.begin(), bytes.end()));
    args.push_back((dir / name).string());
  }
  // HOME points at the case directory, so kavro reads no configuration from the user's home.
  const RunResult r = RunKavro(args, {{"HOME", dir.string()}});
  std::string diff;
  if (r.status != 0) diff += Sprintf("exit status %d\n", r.status);
  auto text = [&](const char* name) { return fs::exists(dir / name) ? ReadFileText(dir / name) : std::string(); };

  std::multiset<std::string> nav;
  const auto navLines = lines(text("n.rnx"));
  // The line after each "> EPH " header starts with the satellite and clock time in the
  // 23-character form of `satTime`.
  for (size_t i = 0; i + 1 < navLines.size(); ++i) {
    if (navLines[i].starts_with("> EPH ")) nav.insert(navLines[i + 1].substr(0, 23));
  }
  diff += compare("ephemerides", b.truth.nav, nav);

  std::vector<std::string> epochs;
  std::string firstObs;
  const auto obsLines = lines(text("o.rnx"));
  for (size_t i = 0; i < obsLines.size(); ++i) {
    const std::string& l = obsLines[i];
    // Keeps the first 43 columns of the header line labelled at column 60, which are six fields of
    // width 6, 6, 6, 6, 6 and 13.
    if (l.size() > 60 && l.substr(60).starts_with("TIME OF FIRST OBS")) firstObs = l.substr(0, 43);
    if (!l.starts_with("> ") || l.size() < 35) continue;
    // Columns 32–34 of a RINEX 3 epoch line hold the satellite count; that many following lines
    // start with a satellite name.
    const int n = std::stoi(l.substr(32, 3));
    std::vector<std::string> names;
    for (int k = 1; k <= n && i + static_cast<size_t>(k) < obsLines.size(); ++k) {
      names.push_back(obsLines[i + static_cast<size_t>(k)].substr(0, 3));
    }
    std::sort(names.begin(), names.end());
    // Skips "> " and keeps the 27-character date, matching `epochText`.
    std::string e = l.substr(2, 27);
    for (const auto& x : names) e += " " + x;
    epochs.push_back(e);
  }
  diff += compare("observation epochs", b.truth.epochs, epochs);
  // Rebuilt from the first true epoch, e.g. "2024 03 16 00 00  0.0000000" gives "  2024     3
  // 16     0     0    0.0000000".
  if (!b.truth.epochs.empty()) {
    const std::string& t = b.truth.epochs.front();
    auto num = [&](size_t at, size_t n) { return std::stoi(t.substr(at, n)); };
    const std::string want = Sprintf("%6d%6d%6d%6d%6d%13.7f", num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2),
                                     std::stod(t.substr(16, 11)));
    if (firstObs != want) diff += Sprintf("TIME OF FIRST OBS '%s', true '%s'\n", firstObs, want);
  }

  std::vector<std::string> extra;
  const auto extraLines = lines(text("x.csv"));
  // Rows from the 17th line on are taken as records; their first 19 characters match the Truth's
  // "YYYY-MM-DD hh:mm:ss".
  for (size_t i = 16; i < extraLines.size(); ++i) extra.push_back(extraLines[i].substr(0, 19));
  diff += compare("ancillary records", b.truth.extra, extra);

  // The stray record is named, with its file and place, in a warning.
  const std::string err = StripLogPrefixes(r.err);
  // The warning line must start with the stray's full file path and a colon, and must contain its
  // byte offset, e.g. "at byte 4821".
  if (!strayAt.first.empty()) {
    const std::string file = (dir / strayAt.first).string();
    const std::string place = Sprintf("at byte %d", strayAt.second);
    bool named = false;
    for (const auto& l : lines(err))
      named = named || (l.starts_with("[warning] " + file + ":") && l.find(place) != std::string::npos);
    if (!named) diff += Sprintf("no warning names the stray record (%s %s)\n", strayAt.first, place);
  }
  // Checked only when `build` found nothing but the clock to date the GLONASS records.
  if (b.clock && err.find("dated by the computer's clock") == std::string::npos) {
    diff += "no warning that the GLONASS records are dated by the computer's clock\n";
  }
  return diff;
}

}  // namespace kavro::testing::tesmo_sweep
