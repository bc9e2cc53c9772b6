#include "rtcm3/stream_sweep.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include "rtcm3/rtcm3_test_util.h"
#include "support/civil_days.h"

namespace kavro::testing::sweep {
namespace {

// ---- calendar ----

constexpr int64_t kGpsEpochDays = 3657;       // 1980-01-06 from 1970-01-01
constexpr int64_t kMjdOfGpsEpoch = 44244;     // MJD of 1980-01-06
constexpr int64_t kBdsOriginGps = 820108800;  // 2006-01-01 00:00 from 1980-01-06, whole weeks
constexpr int64_t kGalWeekOffset = 1024;      // GPS week of 1999-08-22
constexpr int64_t kMoscow = 3 * 3600;         // GLONASS time − UTC

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

Ymd dateOf(int64_t t) { return CivilFromDays(floorDiv(t, kDay) + kGpsEpochDays); }

// ---- messages ----

using Bytes = std::vector<uint8_t>;

// Plausible orbit values so that records look like real ones; the dates are what matters.
constexpr int64_t kSqrtA = 2702500000LL;  // 5154.6 m^1/2 at 2^-19
constexpr int64_t kEcc = 85899345;        // 0.01 at 2^-33

// The mean anomaly of a set: a satellite's sets differ in their orbit values with every
// upload, so two sets a week apart must not read alike apart from their week (their issues of
// data wrap and may meet); only copies of one set are the same bytes.
uint32_t meanAnomaly(int64_t toc) { return static_cast<uint32_t>(toc); }

Bytes msg1019(int sat, int64_t week, int64_t tocSow, int iode, uint32_t m0) {
  BitWriter w;
  w.U(12, 1019).U(6, sat).U(10, week).U(4, 2).U(2, 1).U(14, 0).U(8, iode).U(16, tocSow / 16);
  w.U(8, 0).U(16, 0).U(22, 1000).U(10, iode).U(16, 0).U(16, 0).U(32, m0).U(16, 0).U(32, kEcc).U(16, 0);
  w.U(32, kSqrtA).U(16, tocSow / 16).U(16, 0).U(32, 0).U(16, 0).U(32, 0).U(16, 0).U(32, 0).U(24, 0);
  w.U(8, 0).U(6, 0).U(1, 0).U(1, 0);
  return w.Bytes();
}

Bytes msg1044(int sat, int64_t week, int64_t tocSow, int iode, uint32_t m0) {
  BitWriter w;
  w.U(12, 1044).U(4, sat).U(16, tocSow / 16).U(8, 0).U(16, 0).U(22, 1000).U(8, iode).U(16, 0).U(16, 0);
  w.U(32, m0).U(16, 0).U(32, kEcc).U(16, 0).U(32, kSqrtA).U(16, tocSow / 16).U(16, 0).U(32, 0).U(16, 0);
  w.U(32, 0).U(16, 0).U(32, 0).U(24, 0).U(14, 0).U(2, 0).U(10, week).U(4, 2).U(6, 0).U(8, 0).U(10, iode);
  w.U(1, 0);
  return w.Bytes();
}

Bytes msg1042(int sat, int64_t week, int64_t tocSow, int aode, uint32_t m0) {
  BitWriter w;
  w.U(12, 1042).U(6, sat).U(13, week).U(4, 1).U(14, 0).U(5, aode).U(17, tocSow / 8).U(11, 0).U(22, 0);
  w.U(24, 1000).U(5, aode).U(18, 0).U(16, 0).U(32, m0).U(18, 0).U(32, kEcc).U(18, 0).U(32, kSqrtA);
  w.U(17, tocSow / 8).U(18, 0).U(32, 0).U(18, 0).U(32, 0).U(18, 0).U(32, 0).U(24, 0).U(10, 0).U(10, 0).U(1, 0);
  return w.Bytes();
}

// 1045 (F/NAV) or 1046 (I/NAV); week: the Galileo week.
Bytes msgGal(int type, int sat, int64_t week, int64_t tocSow, int iod, uint32_t m0) {
  BitWriter w;
  w.U(12, type).U(6, sat).U(12, week).U(10, iod).U(8, 40).U(14, 0).U(14, tocSow / 60).U(6, 0).U(21, 0);
  w.U(31, 1000).U(16, 0).U(16, 0).U(32, m0).U(16, 0).U(32, kEcc).U(16, 0).U(32, kSqrtA).U(14, tocSow / 60);
  w.U(16, 0).U(32, 0).U(16, 0).U(32, 0).U(16, 0).U(32, 0).U(24, 0).U(10, 0);
  if (type == 1045) {
    w.U(2, 0).U(1, 0).U(7, 0);
  } else {
    w.U(10, 0).U(2, 0).U(1, 0).U(2, 0).U(1, 0).U(2, 0);
  }
  return w.Bytes();
}

// A 1020 of slot on channel k; tk the Moscow time of day it was sent (s); n4 and nt zero for
// a message that does not give its day.
Bytes msg1020(int slot, int k, int64_t tkSod, int tb, int nt, int n4) {
  BitWriter w;
  const int64_t tk = (tkSod / 3600) << 7 | ((tkSod % 3600) / 60) << 1 | ((tkSod % 60) >= 30);
  w.U(12, 1020).U(6, slot).U(5, k + 7).U(1, 0).U(1, 0).U(2, 0).U(12, tk).U(1, 0).U(1, 0).U(7, tb);
  const int64_t pos[3] = {10000 * 2048LL, -15000 * 2048LL, 12000 * 2048LL};  // km at 2^-11
  for (int64_t p : pos) w.SM(24, 0).SM(27, p).SM(5, 0);
  w.U(1, 0).SM(11, 0).U(2, 0).U(1, 0).SM(22, 1000).SM(5, 0).U(5, 0).U(1, 0).U(4, 0);
  w.U(11, nt).U(2, 1).U(1, n4 != 0).U(11, 0).SM(32, 0).U(5, n4).SM(22, 0).U(1, 0).U(7, 0);
  return w.Bytes();
}

// An MSM7 body with the 30 epoch bits as given, one cell of signal sig per satellite.
Bytes msm7(int type, int64_t epochBits, const std::vector<std::pair<int, int>>& satsExt, int sig, bool more) {
  BitWriter w;
  w.U(12, type).U(12, 100).U(30, epochBits).U(1, more).U(3, 0).U(7, 0).U(2, 0).U(2, 0).U(1, 0).U(3, 0);
  uint64_t satMask = 0;
  for (const auto& [s, ext] : satsExt) satMask |= uint64_t{1} << (64 - s);
  w.U(32, static_cast<int64_t>(satMask >> 32)).U(32, static_cast<int64_t>(satMask & 0xFFFFFFFF));
  w.U(32, int64_t{1} << (32 - sig));
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(1, 1);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(8, 70 + static_cast<int64_t>(i));
  for (const auto& se : satsExt) w.U(4, se.second);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(10, 512);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(14, -500);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(20, 1000);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(24, 2000);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(10, 500);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(1, 0);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(10, 720);
  for (size_t i = 0; i < satsExt.size(); ++i) w.U(15, 0);
  return w.Bytes();
}

Bytes msg1013(int64_t utc) { return Msg1013(floorDiv(utc, kDay) + kMjdOfGpsEpoch, floorMod(utc, kDay)); }

Bytes msg1005(bool withHeight) {
  BitWriter w;
  w.U(12, withHeight ? 1006 : 1005).U(12, 100).U(6, 0).U(1, 1).U(1, 1).U(1, 1).U(1, 0);
  w.U(38, 39000000000LL).U(1, 0).U(1, 0).U(38, 5000000000LL).U(2, 0).U(38, 50000000000LL);
  if (withHeight) w.U(16, 15000);
  return w.Bytes();
}

// ---- systems ----

enum class Sys : uint8_t { G, R, E, J, C };
const char kLetter[] = {'G', 'R', 'E', 'J', 'C'};

struct Sat {
  Sys sys;
  int num;
  int k = 0;  // GLONASS channel
};

std::vector<Sys> systemsOf(Systems s) {
  switch (s) {
    case Systems::G: return {Sys::G};
    case Systems::R: return {Sys::R};
    case Systems::E: return {Sys::E};
    case Systems::J: return {Sys::J};
    case Systems::C: return {Sys::C};
    case Systems::GR: return {Sys::G, Sys::R};
    case Systems::RE: return {Sys::R, Sys::E};
    case Systems::RC: return {Sys::R, Sys::C};
    case Systems::RJ: return {Sys::R, Sys::J};
    case Systems::All: break;
  }
  return {Sys::G, Sys::R, Sys::E, Sys::J, Sys::C};
}

std::vector<Sat> satsOf(Sys s) {
  switch (s) {
    case Sys::G: return {{s, 5}, {s, 12}};
    case Sys::R: return {{s, 3, 5}, {s, 14, -7}};
    case Sys::E: return {{s, 11}, {s, 19}};  // I/NAV and F/NAV
    case Sys::J: return {{s, 1}, {s, 2}};
    case Sys::C: return {{s, 6}, {s, 30}};
  }
  return {};
}

std::string satName(Sys s, int num) {
  char b[8];
  std::snprintf(b, sizeof b, "%c%02d", kLetter[static_cast<int>(s)], num);
  return b;
}

// Seconds from the GPS scale to the system's own (BeiDou 14 s behind, GLONASS records in UTC).
int64_t scaleOffset(Sys s) { return s == Sys::C ? 14 : s == Sys::R ? kLeap : 0; }

// The clock time, in the system's scale, of the record a satellite broadcasts at GPS time t.
// Keplerian: clock times on a grid (Galileo ten minutes past), each broadcast from one and a
// half intervals to half an interval before it; GPS and QZSS clock times kept to their 16 s
// units. GLONASS: tb on the quarter hours past, broadcast from 15 min before tb, for one
// interval, always within the Moscow day of tb.
int64_t recordAt(Sys s, int64_t t, int64_t interval) {
  const int64_t st = t - scaleOffset(s);
  if (s == Sys::R) return 900 + interval * floorDiv(st, interval);
  const int64_t o = s == Sys::E ? 600 : 0;
  const int64_t g = o + interval * floorDiv(st + interval + interval / 2 - o, interval);
  return (s == Sys::G || s == Sys::J) ? g - floorMod(g, 16) : g;
}

// The Moscow day of a UTC time as N4 (the four-year interval from 1996, from 1) and Nt (the day
// within it, from 1).
std::pair<int, int> gloDay(int64_t utc) {
  const int64_t days = floorDiv(utc + kMoscow, kDay) + kGpsEpochDays;
  const Ymd ymd = CivilFromDays(days);
  const int64_t first = 1996 + 4 * ((ymd.y - 1996) / 4);
  return {static_cast<int>((first - 1996) / 4 + 1), static_cast<int>(days - DaysFromCivil(first, 1, 1) + 1)};
}

// The week a Keplerian record with clock time toc (its scale) sent at GPS time t names, whole,
// counted in its scale from 1980-01-06 (BeiDou's origin lies whole weeks on): the week of sending
// or, weekOfClock, of the clock time; moved by weekShift.
int64_t statedWeek(Sys s, int64_t toc, int64_t t, int64_t weekShift, bool weekOfClock) {
  return floorDiv(weekOfClock ? toc : t - scaleOffset(s), kWeek) + weekShift;
}

// The message of a record of satellite sat with clock time toc (its scale) sent at GPS time t,
// its week moved by weekShift; weekOfClock: a Keplerian week field names the clock time's week.
Bytes recordMessage(const Sat& sat, int64_t toc, int64_t t, int64_t interval, int64_t weekShift, bool dayGiven,
                    bool weekOfClock = false) {
  const int64_t st = t - scaleOffset(sat.sys);
  const int iod = static_cast<int>(floorMod(floorDiv(toc + interval / 2, interval), 200) + 1);
  const int64_t week = statedWeek(sat.sys, toc, t, weekShift, weekOfClock);
  switch (sat.sys) {
    case Sys::G: return msg1019(sat.num, floorMod(week, 1024), floorMod(toc, kWeek), iod, meanAnomaly(toc));
    case Sys::J: return msg1044(sat.num, floorMod(week, 1024), floorMod(toc, kWeek), iod, meanAnomaly(toc));
    case Sys::E:
      return msgGal(sat.num == 19 ? 1045 : 1046, sat.num, week - kGalWeekOffset, floorMod(toc, kWeek), iod,
                    meanAnomaly(toc));
    case Sys::C:
      return msg1042(sat.num, week - kBdsOriginGps / kWeek, floorMod(toc, kWeek), iod % 32, meanAnomaly(toc));
    case Sys::R: break;
  }
  const auto [n4, nt] = gloDay(toc);
  return msg1020(sat.num, sat.k, floorMod(st + kMoscow, kDay) / 30 * 30,
                 static_cast<int>(floorMod(toc + kMoscow, kDay) / 900), dayGiven ? nt : 0, dayGiven ? n4 : 0);
}

// One MSM7 message of system s for the epoch at GPS time t and ms milliseconds; a GLONASS one
// with the day of week 7 ("not known") where dayUnknown.
Bytes epochMessage(Sys s, int64_t t, int64_t ms, bool more, bool dayUnknown = false) {
  std::vector<std::pair<int, int>> sats;
  for (const auto& sat : satsOf(s)) sats.emplace_back(sat.num, s == Sys::R ? sat.k + 7 : 0);
  switch (s) {
    case Sys::G: return msm7(1077, floorMod(t, kWeek) * 1000 + ms, sats, 2, more);
    case Sys::E: return msm7(1097, floorMod(t, kWeek) * 1000 + ms, sats, 2, more);
    case Sys::J: return msm7(1117, floorMod(t, kWeek) * 1000 + ms, sats, 2, more);
    case Sys::C: return msm7(1127, floorMod(t - 14, kWeek) * 1000 + ms, sats, 2, more);
    case Sys::R: break;
  }
  const int64_t m = t - kLeap + kMoscow;
  const int64_t day = dayUnknown ? 7 : floorMod(floorDiv(m, kDay), 7);
  return msm7(1087, day << 27 | (floorMod(m, kDay) * 1000 + ms), sats, 2, more);
}

const char* const kMsmNumber[] = {"1077", "1087", "1097", "1117", "1127"};

enum class Kind : uint8_t { Nav, Obs, Station };
struct Msg {
  int session;
  bool secondHalf;
  Kind kind;
  Bytes body;
};

}  // namespace

int64_t Gps(int y, int m, int d, int h, int mi, int s) {
  return (DaysFromCivil(y, m, d) - kGpsEpochDays) * kDay + h * 3600 + mi * 60 + s;
}

std::string CivilText(int64_t t) {
  const Ymd ymd = dateOf(t);
  const int64_t sod = floorMod(t, kDay);
  char b[96];
  std::snprintf(b, sizeof b, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(ymd.y),
                static_cast<long long>(ymd.m), static_cast<long long>(ymd.d), static_cast<long long>(sod / 3600),
                static_cast<long long>(sod % 3600 / 60), static_cast<long long>(sod % 60));
  return b;
}

bool ParseCivil(const std::string& text, int64_t* t) {
  int y, mo, d, h, mi;
  double s;
  if (std::sscanf(text.c_str(), "%d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s >= 61) return false;
  *t = Gps(y, mo, d, h, mi, 0) + static_cast<int64_t>(s + 0.5);
  return true;
}

std::string Case::AprDateText() const {
  if (aprdate == AprDate::None) return "";
  std::string s = CivilText(AprDateUtc());
  s[4] = s[7] = '/';
  return s;
}

int64_t Case::AprDateUtc() const {
  const int64_t utc = start - kLeap;
  const int64_t day = floorDiv(utc, kDay) * kDay;
  int64_t t = 0;
  switch (aprdate) {
    case AprDate::None: return 0;
    case AprDate::Instant: t = utc; break;
    case AprDate::Day: t = day; break;
    case AprDate::DayBefore2: t = day - 2 * kDay; break;
    case AprDate::DayAfter2: t = day + 2 * kDay; break;
    case AprDate::DayBefore21: t = day - 21 * kDay; break;
    case AprDate::DayAfter21: t = day + 21 * kDay; break;
    case AprDate::DayBefore90: t = day - 90 * kDay; break;
    case AprDate::DayAfter90: t = day + 90 * kDay; break;
  }
  return t;
}

int64_t Case::SecondStart() const {
  switch (second) {
    case Second::None: return -1;
    case Second::Gap2d: return start + length + 2 * kDay;
    case Second::Gap5d: return start + length + 5 * kDay;
    case Second::Gap7d: return start + length + 7 * kDay;
    case Second::Gap9d: return start + length + 9 * kDay;
    case Second::NextWeek: return start + kWeek;
    case Second::Custom: return start + length + gap;
  }
  return -1;
}

bool Case::Sends1013(int session) const {
  switch (with1013) {
    case With1013::None: return false;
    case With1013::Each: return true;
    case With1013::First: return session == 0;
    case With1013::Later: return session == 1;
  }
  return false;
}

bool Case::SessionDated(int session) const { return systems != Systems::R || gloDayGiven || Sends1013(session); }

bool Case::Dated() const { return SessionDated(0) && (SecondStart() < 0 || SessionDated(1)); }

bool Case::HasR() const {
  return systems == Systems::R || systems == Systems::All || systems == Systems::GR || systems == Systems::RE ||
         systems == Systems::RC || systems == Systems::RJ;
}

bool Case::Valid() const {
  const bool hasR = HasR();
  if (!gloDayGiven && !hasR) return false;
  if ((layout == Layout::NavThenObs || layout == Layout::ObsThenNav) && RateMs() == 0) return false;
  if (second == Second::NextWeek && length >= kWeek) return false;
  if ((with1013 == With1013::First || with1013 == With1013::Later) && second == Second::None) return false;
  // The later dimensions: values that their names show, and that the log can hold.
  if (msm7Ms < 0 || msm7Rate < 0 || (msm7Ms != 0 && (msm7Rate != 0 || msm7Ms % 1000 == 0))) return false;
  if (RateMs() != 0 && 60000 % std::gcd(int64_t{60000}, RateMs()) != 0) return false;
  if (length <= 0 || length % 60 != 0 || ephInterval <= 0 || kDay % ephInterval != 0) return false;
  if (every1013 < 0 || every1013 % 60 != 0 || (with1013 == With1013::None && every1013 != 3600)) return false;
  if ((second == Second::Custom) != (gap != 0) || gap < 0 || gap % 60 != 0) return false;
  if (second == Second::Custom && (gap == 2 * kDay || gap == 5 * kDay || gap == 7 * kDay || gap == 9 * kDay))
    return false;
  if (stale < 0 || stale % 60 != 0 || sundayLate < 0 || sundayLate % 60 != 0) return false;
  if (sundayLate != 0 && systems == Systems::R) return false;
  if (gloEpochDay != GloEpochDay::Given && (!hasR || RateMs() == 0)) return false;
  if (gloEpochDay == GloEpochDay::UnknownAlone && systems == Systems::R) return false;
  // Epochs that state their time of day alone beside sets re-sent whole days late and as often as
  // the current ones: the stale sets date them to that many days before as well as the current
  // ones to their day, and nothing but a 1013 of each session tells which. Not a log to judge.
  const bool timeOfDayAlone =
      gloEpochDay == GloEpochDay::UnknownAlone || (gloEpochDay == GloEpochDay::Unknown && systems == Systems::R);
  if (timeOfDayAlone && stale != 0 && stale % kDay == 0 && with1013 != With1013::Each) return false;
  if (staleOnly && (stale == 0 || (timeOfDayAlone && with1013 != With1013::Each))) return false;
  if (weekField == WeekField::Resent && stale == 0 && sundayLate == 0) return false;
  switch (stray) {
    case Stray::Date1013WeekAhead:
    case Stray::Date1013Mjd65535:
    case Stray::FarWeekRecord: return Dated();
    case Stray::Lone1020: return !hasR;
    case Stray::LoneEpoch: return RateMs() == 0;
    default: return true;
  }
}

Stream Generate(const Case& c) {
  const std::vector<Sys> systems = systemsOf(c.systems);
  std::vector<Msg> msgs;
  Stream out;
  const int64_t strayAt = c.start + c.length / 3 / 60 * 60;
  // The step of the generator's clock, ms: every minute, and every epoch between.
  const int64_t rate = c.RateMs();
  const int64_t step = rate > 0 ? std::gcd(int64_t{60000}, rate) : 60000;
  const bool weekOfClock = c.weekField == WeekField::Clock;

  auto addStray = [&](int64_t t, bool secondHalf) {
    StrayTruth& st = out.stray;
    st.kind = c.stray;
    auto push = [&](Kind k, Bytes b) { msgs.push_back({0, secondHalf, k, std::move(b)}); };
    switch (c.stray) {
      case Stray::None: break;
      case Stray::Date1013WeekAhead:
        push(Kind::Station, msg1013(t - kLeap + kWeek));
        st.names = {"1013"};
        break;
      case Stray::Date1013Mjd65535:
        push(Kind::Station, Msg1013(65535, floorMod(t - kLeap, kDay)));
        st.names = {"1013", "65535"};
        break;
      case Stray::FarWeekRecord: {
        Sys s = Sys::G;
        for (Sys x : systems) {
          if (x != Sys::R) {
            s = x;
            break;
          }
        }
        const Sat sat{s, s == Sys::J ? 7 : s == Sys::C ? 40 : 30};
        const int64_t toc = recordAt(s, t, c.ephInterval);
        push(Kind::Nav, recordMessage(sat, toc, t, c.ephInterval, 300, true, weekOfClock));
        st.item = {satName(s, sat.num), 0, 0};
        st.names = {st.item.sat};
        // The week it states: that of sending (or of its clock time), 300 on, with the clock
        // time's second of week, or the week beside when the clock time lies near the week's
        // edge; GPS and QZSS weeks in every era of 1024 that a reader might take.
        const int64_t stated = statedWeek(s, toc, t, 300, weekOfClock) * kWeek + floorMod(toc, kWeek);
        const bool wrapped = s == Sys::G || s == Sys::J;
        for (int64_t era = wrapped ? -2 : 0; era <= (wrapped ? 2 : 0); ++era) {
          for (int64_t week : {-1, 0, 1}) st.stated.push_back(stated + (era * 1024 + week) * kWeek);
        }
        break;
      }
      case Stray::Glo1087AllBits: {
        std::vector<std::pair<int, int>> sats;
        for (const auto& sat : satsOf(Sys::R)) sats.emplace_back(sat.num, sat.k + 7);
        push(Kind::Obs, msm7(1087, (int64_t{1} << 30) - 1, sats, 2, false));
        st.names = {"1087"};
        break;
      }
      case Stray::Glo1020Tb96:
      case Stray::Glo1020Tb127: {
        const auto [n4, nt] = gloDay(t - kLeap);
        push(Kind::Nav,
             msg1020(24, 2, floorMod(t - kLeap + kMoscow, kDay) / 30 * 30, c.stray == Stray::Glo1020Tb96 ? 96 : 127,
                     c.gloDayGiven ? nt : 0, c.gloDayGiven ? n4 : 0));
        st.names = {"R24", "1020"};
        break;
      }
      case Stray::Lone1020: {
        const Sat sat{Sys::R, 5, 1};
        const int64_t toc = recordAt(Sys::R, t, c.ephInterval);
        push(Kind::Nav, recordMessage(sat, toc, t, c.ephInterval, 0, true));
        st.hasTrueItem = true;
        st.item = {"R05", toc, 0};
        st.names = {"R05", "1020"};
        break;
      }
      case Stray::LoneEpoch:
        push(Kind::Obs, epochMessage(systems.front(), t, 0, false));
        st.hasTrueItem = true;
        st.item = {"", t, 0};
        st.names = {kMsmNumber[static_cast<int>(systems.front())]};
        break;
    }
  };

  // Records by satellite (system × 100 + number) and clock time.
  std::map<std::pair<int, int64_t>, size_t> recordIndex;  // into out.records
  std::map<std::tuple<int, int64_t, int64_t, int64_t>, Bytes> made;
  // The systems whose MSM7 the log holds.
  std::vector<Sys> obsSystems = systems;
  if (c.gloEpochDay == GloEpochDay::UnknownAlone) obsSystems = {Sys::R};
  auto session = [&](int index, int64_t start) {
    std::set<std::pair<int, int64_t>> sent;  // for records sent once
    // Sends the record of sat with clock time toc as it was sent at GPS time first (its bytes),
    // now at GPS time t.
    auto sendRecord = [&](auto& push, Sys s, const Sat& sat, int64_t toc, int64_t first, int64_t t) {
      const int id = static_cast<int>(s) * 100 + sat.num;
      // A copy sent in the same week (and, for GLONASS, with the same frame time) is the same
      // message: made once.
      // The Keplerian week field as of the first sending, or of this one where each sending
      // states its own.
      const int64_t weekAt = c.weekField == WeekField::Resent && s != Sys::R ? t : first;
      const int64_t sf = first - scaleOffset(s);
      const auto key = std::tuple(id, toc, floorDiv(weekAt - scaleOffset(s), kWeek),
                                  s == Sys::R ? floorMod(sf + kMoscow, kDay) / 30 : 0);
      auto m = made.find(key);
      if (m == made.end())
        m = made.emplace(key, recordMessage(sat, toc, weekAt, c.ephInterval, 0, c.gloDayGiven, weekOfClock)).first;
      push(Kind::Nav, m->second);
      const auto [r, isNew] = recordIndex.emplace(std::pair(id, toc), out.records.size());
      if (isNew) out.records.push_back({satName(s, sat.num), toc, index, 0});
      ++out.records[r->second].copies;
      if (s != Sys::R) {
        out.keplerSendings.push_back(
            {satName(s, sat.num), index, statedWeek(s, toc, weekAt, 0, weekOfClock), toc, t - scaleOffset(s)});
      }
    };
    for (int64_t tm = start * 1000; tm < (start + c.length) * 1000; tm += step) {
      const int64_t t = floorDiv(tm, 1000), ms = tm - t * 1000;
      const int64_t sinceMs = tm - start * 1000, since = t - start;
      const bool secondHalf = since >= c.length / 2;
      auto push = [&](Kind k, Bytes b) { msgs.push_back({index, secondHalf, k, std::move(b)}); };
      if (sinceMs % 60000 == 0) {
        if (since == 0) push(Kind::Station, msg1005(true));
        if (since % 3600 == 0 && since != 0) push(Kind::Station, msg1005(false));
        if (c.Sends1013(index) && (c.every1013 == 0 ? since == 0 : since % c.every1013 == 0)) {
          push(Kind::Station, msg1013(t - kLeap));
        }
        const bool resendTick = c.resend == 0 || since % c.resend == 0;
        for (Sys s : systems) {
          if (!resendTick || c.staleOnly) break;
          for (const Sat& sat : satsOf(s)) {
            const int id = static_cast<int>(s) * 100 + sat.num;
            const int64_t toc = recordAt(s, t, c.ephInterval);
            if (c.resend == 0 && !sent.insert({id, toc}).second) continue;
            sendRecord(push, s, sat, toc, t, t);
          }
        }
        // The set current c.stale before, with its fields as then. A 1020 without its day re-sent
        // half a day or more late states nothing that tells it from the set of its time of day on
        // the day it is re-sent (a day late, the same bytes): such copies are not made.
        if (c.stale > 0 && since % (c.resend > 0 ? c.resend : 300) == 0) {
          for (Sys s : systems) {
            if (s == Sys::R && !c.gloDayGiven && c.stale >= kDay / 2) continue;
            for (const Sat& sat : satsOf(s)) {
              sendRecord(push, s, sat, recordAt(s, t - c.stale, c.ephInterval), t - c.stale, t);
            }
          }
        }
        // The set of the week's first clock time, again c.sundayLate after its first sending.
        if (c.sundayLate > 0) {
          for (Sys s : systems) {
            if (s == Sys::R) continue;
            const int64_t st = t - scaleOffset(s);
            const int64_t edge = kWeek * floorDiv(st - c.sundayLate + kWeek / 2, kWeek);
            const int64_t toc = edge + (s == Sys::E ? 600 : 0);
            const int64_t first = toc - c.ephInterval - c.ephInterval / 2;  // its scale
            const int64_t late = first + c.sundayLate;
            if (st < late || st >= late + 900 || (st - late) % 300 >= 60) continue;
            for (const Sat& sat : satsOf(s)) sendRecord(push, s, sat, toc, first + scaleOffset(s), t);
          }
        }
      }
      if (index == 0 && tm == strayAt * 1000) addStray(t, secondHalf);
      if (rate > 0 && sinceMs % rate == 0) {
        for (size_t i = 0; i < obsSystems.size(); ++i) {
          push(Kind::Obs,
               epochMessage(obsSystems[i], t, ms, i + 1 < obsSystems.size(), c.gloEpochDay != GloEpochDay::Given));
        }
        out.epochs.push_back({"", t, index, 1, static_cast<int>(ms)});
      }
    }
  };
  session(0, c.start);
  if (c.SecondStart() >= 0) session(1, c.SecondStart());

  std::sort(out.records.begin(), out.records.end(),
            [](const Item& a, const Item& b) { return std::tie(a.sat, a.time) < std::tie(b.sat, b.time); });

  // The files, in command-line order.
  std::vector<std::function<bool(const Msg&)>> parts;
  switch (c.layout) {
    case Layout::OneFile: parts.push_back([](const Msg&) { return true; }); break;
    case Layout::NavThenObs:
    case Layout::ObsThenNav: {
      auto nav = [](const Msg& m) { return m.kind == Kind::Nav; };
      auto obs = [](const Msg& m) { return m.kind != Kind::Nav; };
      if (c.layout == Layout::NavThenObs) {
        parts = {nav, obs};
      } else {
        parts = {obs, nav};
      }
      break;
    }
    case Layout::Split:
      for (int s = 0; s < (c.SecondStart() >= 0 ? 2 : 1); ++s) {
        for (bool half : {false, true}) {
          parts.push_back([s, half](const Msg& m) { return m.session == s && m.secondHalf == half; });
        }
      }
      break;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    Stream::File f{"in" + std::to_string(i + 1) + ".rtcm3", {}};
    for (const auto& m : msgs) {
      if (parts[i](m)) {
        f.bytes += AsText(Frame(m.body));
        ++out.messages;
      }
    }
    out.files.push_back(std::move(f));
  }
  return out;
}

}  // namespace kavro::testing::sweep
