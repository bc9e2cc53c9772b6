// Record selection and orbit/clock evaluation of broadcast ephemerides.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/freq.h"
#include "common/log.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/obs/missing_angles.h"
#include "utils/geodesy.h"
#include "utils/timeutil.h"

namespace kavro::rinex {
namespace {

// Keplerian constants. GPS, QZSS and NavIC use the GPS values; Galileo and BeiDou broadcast
// orbits are defined with their own gravitational constant (and BeiDou with its own Earth
// rotation rate): with the GPS value a Galileo orbit drifts by metres within two hours.
constexpr double kGMGPS = 3.986005e14;
constexpr double kGMGAL = 3.986004418e14;
constexpr double kOmegaEGPS = 7.2921151467e-5;
constexpr double kOmegaEBDS = 7.292115e-5;
constexpr double kFGPS = -4.442807633e-10;
constexpr double kKeplerTol = 1e-10;
constexpr double kBDSGeoTilt = -0.08726646259971647;  // -5 degrees

// GLONASS (PZ-90) force model.
constexpr double kMuGLO = 3.9860044e14;
constexpr double kOmegaEGLO = 7.292115e-5;
constexpr double k2OmegaEGLO = 1.458423e-4;
constexpr double kJ2Term = 2.633267117769225e25;  // 1.5·J2·μ·ae²
// Longest integration step: a single step over up to an hour is kilometres off.
constexpr double kMaxRKStep = 120.0;

// BeiDou time runs 14 s behind GPS time.
constexpr int64_t kBDTOffsetSec = 14;

using Vec3 = std::array<double, 3>;

Vec3 diff2(const Vec3& p, const Vec3& v, const Vec3& a) {
  const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
  const double r = std::sqrt(r2);
  const double r3 = r2 * r;
  const double r5 = r3 * r2;
  const double g = kJ2Term / r5;
  const double d = 5.0 * p[2] * p[2] / r2;
  const double w2 = kOmegaEGLO * kOmegaEGLO;
  const double c = kMuGLO / r3;
  return {w2 * p[0] - (c + g * (1 - d)) * p[0] + k2OmegaEGLO * v[1] + a[0],
          w2 * p[1] - (c + g * (1 - d)) * p[1] - k2OmegaEGLO * v[0] + a[1], -(c + g * (3 - d)) * p[2] + a[2]};
}

/// One classical Runge-Kutta step of (position, velocity) over h seconds.
void rkStep(Vec3& p, Vec3& v, const Vec3& acc, double h) {
  auto add = [](const Vec3& x, const Vec3& y, double k) {
    return Vec3{x[0] + y[0] * k, x[1] + y[1] * k, x[2] + y[2] * k};
  };
  const Vec3 aA = diff2(p, v, acc);
  const Vec3 pB = add(p, v, h / 2), vB = add(v, aA, h / 2);
  const Vec3 aB = diff2(pB, vB, acc);
  const Vec3 pC = add(p, vB, h / 2), vC = add(v, aB, h / 2);
  const Vec3 aC = diff2(pC, vC, acc);
  const Vec3 pD = add(p, vC, h), vD = add(v, aC, h);
  const Vec3 aD = diff2(pD, vD, acc);
  for (int i = 0; i < 3; ++i) {
    p[i] += h / 6 * (v[i] + 2 * vB[i] + 2 * vC[i] + vD[i]);
    v[i] += h / 6 * (aA[i] + 2 * aB[i] + 2 * aC[i] + aD[i]);
  }
}

/// Integrates over h seconds in equal sub-steps of at most kMaxRKStep.
Vec3 integrate(Vec3 p, Vec3 v, const Vec3& acc, double h) {
  if (h == 0 || std::isnan(h)) return p;
  const int n = static_cast<int>(std::ceil(std::abs(h) / kMaxRKStep));
  const double step = h / n;
  for (int i = 0; i < n; ++i) rkStep(p, v, acc, step);
  return p;
}

/// Position of a GLONASS record at t, integrated from its Toc; no clock.
template <class Rec>
SatPos forceModelXYZ(const Rec& nav, Time t) {
  const double h = SecondsBetween(t, nav.Toc);
  const Vec3 p = integrate({nav.X, nav.Y, nav.Z}, {nav.Xv, nav.Yv, nav.Zv}, {nav.Xa, nav.Ya, nav.Za}, h);
  return {p[0], p[1], p[2], 0};
}

SatPos nanPos() {
  const double n = common::NaNValue();
  return {n, n, n, n};
}

Error notFoundValid(Time t, Time latest, Time earliest) {
  return Errorf("%snot found valid ephemeris: toc='%v', toe='%v-%v'", MsgHeader(), t, latest, earliest);
}

}  // namespace

SatPos Nav2XYZ(const NavData& nav, Time t) {
  const bool gal = nav.Satsys == common::kSysGAL;
  const bool bds = nav.Satsys == common::kSysBDS;
  const double gm = (gal || bds) ? kGMGAL : kGMGPS;
  const double we = bds ? kOmegaEBDS : kOmegaEGPS;
  const double F = (gal || bds) ? -2.0 * std::sqrt(gm) / (common::kSpeedOfLight * common::kSpeedOfLight) : kFGPS;

  const double A = nav.SqrtA * nav.SqrtA;
  const double n = std::sqrt(gm / (A * A * A)) + nav.Dn;
  double dt = SecondsBetween(t, nav.Toe);
  if (nav.Satsys == common::kSysIRN) {
    while (dt >= common::kSecondsPerWeek / 2) dt -= common::kSecondsPerWeek;
    while (dt <= -common::kSecondsPerWeek / 2) dt += common::kSecondsPerWeek;
  }
  const double M = nav.M0 + n * dt;
  const double e = nav.E;
  double E = M, prev = 0;
  if (std::abs(M) > kKeplerTol) {
    int cnt = 0;
    while (std::abs(prev - E) > kKeplerTol) {
      const double next = E + (M - E + e * std::sin(E)) / (1 - e * std::cos(E));
      prev = E;
      E = next;
      if (++cnt > 10) {
        logger::Warnf("reached max iterations (cnt>10), PRN='%s', toc=%v, e0-ek=%e\n", nav.Prn.Str, t, prev - E);
        break;
      }
    }
  }
  const double sinE = std::sin(E), cosE = std::cos(E);
  const double den = 1 - e * cosE;
  const double v = std::atan2(std::sqrt(1 - e * e) * sinE / den, (cosE - e) / den);
  const double phi = v + nav.OMG;
  const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
  const double u = phi + nav.Cuc * c2 + nav.Cus * s2;
  const double r = A * den + nav.Crc * c2 + nav.Crs * s2;
  const double i = nav.I0 + nav.Idot * dt + nav.Cic * c2 + nav.Cis * s2;
  const double cu = std::cos(u), su = std::sin(u), ci = std::cos(i), si = std::sin(i);
  SatPos out;
  if (bds && IsBeiDouGEO(nav.Prn.Num)) {
    const double Om = nav.OMGdot * dt + nav.OMEGA - we * nav.Toesec;
    const double cO = std::cos(Om), sO = std::sin(Om);
    const double xg = r * cu * cO - r * su * ci * sO;
    const double yg = r * su * ci * cO + r * cu * sO;
    const double zg = r * su * si;
    const double ca = std::cos(kBDSGeoTilt), sa = std::sin(kBDSGeoTilt);
    const double b = we * dt;
    const double cb = std::cos(b), sb = std::sin(b);
    const double y1 = yg * ca + zg * sa;
    out.Z = zg * ca - yg * sa;
    out.X = xg * cb + y1 * sb;
    out.Y = -xg * sb + y1 * cb;
  } else {
    const double Om = (nav.OMGdot - we) * dt + nav.OMEGA - we * nav.Toesec;
    const double cO = std::cos(Om), sO = std::sin(Om);
    out.X = r * cu * cO - r * su * ci * sO;
    out.Y = r * su * ci * cO + r * cu * sO;
    out.Z = r * su * si;
  }
  const double dtc = SecondsBetween(t, nav.Toc);
  out.Clk = nav.Af0 + nav.Af1 * dtc + nav.Af2 * dtc * dtc + F * e * nav.SqrtA * sinE;
  return out;
}

SatPos GNav2XYZ(const GNavData& nav, Time t) { return forceModelXYZ(nav, t); }

// An SBAS record (message type 9) gives the satellite's position, velocity and total
// acceleration in the earth-fixed frame, to be carried forward as a quadratic (RTCA DO-229,
// as RTKLIB does). The GLONASS force model would add gravity to an acceleration that already
// holds it: on ESBC00DNK's inclined S44 that is 21 m off after a minute and 168 km at the
// 5400 s edge of the record choice.
SatPos SNav2XYZ(const SNavData& nav, Time t) {
  const double h = SecondsBetween(t, nav.Toc);
  const double h2 = h * h / 2;
  return {nav.X + nav.Xv * h + nav.Xa * h2, nav.Y + nav.Yv * h + nav.Ya * h2, nav.Z + nav.Zv * h + nav.Za * h2, 0};
}

SatPos NavData::SatXYZ(Time t) const { return Nav2XYZ(*this, t); }

SatPos GNavData::SatXYZ(Time t) const {
  SatPos p = GNav2XYZ(*this, t);
  p.Clk = TauN + GammaN * SecondsBetween(t, Toc);
  return p;
}

SatPos SNavData::SatXYZ(Time t) const {
  SatPos p = SNav2XYZ(*this, t);
  const double h = SecondsBetween(t, Toc);
  p.Clk = AGf0 + AGf1 * (h - (AGf0 + AGf1 * h));
  return p;
}

namespace {

// How long a broadcast record serves. A Keplerian record is taken at once while t lies less
// than 90 minutes past its Toe (or before it, by any amount, unless the reach is bounded: then
// less than 2 days before it for angles, less than 4 hours for the position); else the nearest
// earlier one, up to 4 hours (for angles up to 2 days: a record a day old still gives the
// direction to a few thousandths of a degree, so the previous day's file serves as the next
// day's does, unless the satellite's system went on broadcasting without it). A GLONASS record
// is taken at once from its Toc up to 30 minutes after; else the nearest one within an hour
// either side. An SBAS record is the nearest one within 90 minutes either side.
constexpr double kKeplerFreshSec = 5400;
constexpr double kKeplerMaxAgeSec = 14400;
constexpr Duration kKeplerMaxAge = kSecond * static_cast<int64_t>(kKeplerMaxAgeSec);
constexpr double kKeplerAngleReachSec = 172800;
constexpr double kGloFreshSec = 1800;
constexpr double kGloMaxAgeSec = 3600;
constexpr double kSbasMaxAgeSec = 5400;

// A record whose health is not 0 gives no position (NaN is not 0); QZSS LNAV also marks a
// usable record 1 or 16.
bool usableKeplerian(const EphData* d) {
  const double h = d->GetHealth();
  return h == 0 || (d->GetNavDataType() == common::kEphQZSLNAV && (h == 1 || h == 16));
}
bool usableGlonass(const EphData* d) { return d->GetHealth() == 0; }

// The record a search chooses, or, when there is none, the latest and earliest reference epochs
// of the records it looked at (what the failure says). The walks build no text, so callers that
// only need to know that a lookup failed pay nothing for the message.
struct Found {
  const EphData* rec = nullptr;
  Time latest, earliest;
};

// The one walk over a satellite's records (data[indexes]) for time t: the first usable record
// whose age (t minus its reference epoch, s) `fresh` accepts; else, among the usable ones, the
// one with the smallest `distance` of its age, when that is below maxDistance.
template <class Usable, class Fresh, class Distance>
Found searchRecord(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t, Usable usable, Fresh fresh,
                   Distance distance, double maxDistance) {
  const EphData* best = nullptr;
  double bestDistance = 0;
  Time latest, earliest;
  bool any = false;
  for (int i : indexes) {
    const EphData* d = data[static_cast<size_t>(i)].get();
    if (!usable(d)) continue;
    const Time ref = d->GetToe();
    if (!any || ref > latest) latest = ref;
    if (!any || ref < earliest) earliest = ref;
    any = true;
    const double age = d->TimeDiff(t);
    if (fresh(age)) return {d, {}, {}};
    if (const double dist = distance(age); !best || dist < bestDistance) {
      best = d;
      bestDistance = dist;
    }
  }
  if (best && bestDistance < maxDistance) return {best, {}, {}};
  return {nullptr, latest, earliest};
}

// Whether a Keplerian record of this age (s, negative when its Toe lies after t) is within
// reach ahead: any age under the searches' own windows, more than -kKeplerAngleReachSec for
// angles, more than -kKeplerMaxAgeSec for the usual validity.
bool withinReach(double age, RecordReach reach) {
  switch (reach) {
    case RecordReach::AsSearched: return true;
    case RecordReach::ForAngles: return age > -kKeplerAngleReachSec;
    case RecordReach::UsualValidity: return age > -kKeplerMaxAgeSec;
  }
  return true;
}

// The age (s) below which the nearest earlier Keplerian record still serves when none is fresh.
double maxAge(RecordReach reach) { return reach == RecordReach::ForAngles ? kKeplerAngleReachSec : kKeplerMaxAgeSec; }

/// SearchNav2 over records whose Toe ascend along the list: the walk's first record with
/// an age under kKeplerFreshSec is the first one past t - kKeplerFreshSec, and the nearest
/// earlier one is the last before it. Null when only the full walk can tell (no record
/// qualifies). Records ahead within `reach`; the nearest earlier one serves below maxAgeSec.
const EphData* searchAscending(const std::vector<EphPtr>& data, const std::vector<int>& idx, Time t, RecordReach reach,
                               double maxAgeSec) {
  auto rec = [&](size_t k) { return data[static_cast<size_t>(idx[k])].get(); };
  size_t lo = 0, hi = idx.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (rec(mid)->TimeDiff(t) < kKeplerFreshSec) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  for (size_t k = lo; k < idx.size(); ++k) {
    if (!usableKeplerian(rec(k))) continue;
    // The later ones lie further ahead still.
    if (withinReach(rec(k)->TimeDiff(t), reach)) return rec(k);
    break;
  }
  // The smallest age among the earlier records: the latest Toe, the first of equal ones.
  const EphData* best = nullptr;
  for (size_t k = lo; k-- > 0;) {
    const EphData* d = rec(k);
    if (!usableKeplerian(d)) continue;
    if (best && d->GetToe() != best->GetToe()) break;
    best = d;
  }
  if (best && best->TimeDiff(t) < maxAgeSec) return best;
  return nullptr;
}

// The Keplerian choice with records ahead within `reach` and the nearest earlier one serving
// below maxAgeSec.
Found findNav2(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t, bool refEpochAscending,
               RecordReach reach, double maxAgeSec) {
  if (refEpochAscending) {
    if (const EphData* d = searchAscending(data, indexes, t, reach, maxAgeSec)) return {d, {}, {}};
  }
  // A record out of reach is never fresh, and its distance is beyond any limit.
  return searchRecord(
      data, indexes, t, usableKeplerian,
      [reach](double age) { return age < kKeplerFreshSec && withinReach(age, reach); },
      [reach](double age) { return withinReach(age, reach) ? age : std::numeric_limits<double>::infinity(); },
      maxAgeSec);
}

Found findNav2(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t, bool refEpochAscending,
               RecordReach reach) {
  return findNav2(data, indexes, t, refEpochAscending, reach, maxAge(reach));
}

// SBAS records are taken by distance alone: none is accepted before the walk ends.
Found findSNav(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t) {
  return searchRecord(
      data, indexes, t, usableKeplerian, [](double) { return false; }, [](double age) { return std::abs(age); },
      kSbasMaxAgeSec);
}

Found findGNav2(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t) {
  return searchRecord(
      data, indexes, t, usableGlonass, [](double age) { return age >= 0 && age <= kGloFreshSec; },
      [](double age) { return std::abs(age); }, kGloMaxAgeSec);
}

Result<const EphData*> asResult(const Found& f, Time t) {
  if (f.rec) return f.rec;
  return Fail(notFoundValid(t, f.latest, f.earliest));
}

// The record XYZ evaluates for prn at t, and t in that record's time scale (GLONASS records are
// dated in UTC, BeiDou records in BDT).
struct Choice {
  Found found;
  Time ts;
};

const SatRecordList& recordsOf(const Ephemeris& e, const PRN& prn) {
  static const SatRecordList kNone;
  const auto it = e.SatIndex.find(prn);  // never inserts: the index is shared by readers
  return it == e.SatIndex.end() ? kNone : it->second;
}

// t (GPS time) in the time scale prn's records are dated in.
Time recordTime(const PRN& prn, Time t) {
  if (prn.Sys == common::kSysGLO) return t.Add(-kSecond * utils::GPSLeapSec(t));
  if (prn.Sys == common::kSysBDS) return t.Add(-kSecond * kBDTOffsetSec);
  return t;
}

// Where angles are seen from.
struct Site {
  double x, y, z;
};

// The elevation (degrees) from which a satellite counts as in view of a site: a receiver often
// decodes no record of a satellite lower than that.
constexpr double kInViewDeg = 10;

// Whether the satellite of `last`, its latest record before ts, stopped broadcasting while its
// system went on: records of sys (of any satellite, whatever their health) lie within 4 h of ts
// and 4 h or more after `last`, beyond that record's own reach, and, seen from the site, the
// satellite stood in view at the epoch of one of them (where `last` carries it) without a record
// of its own. Records that end within 4 h of each other (a file of another day, a file cut short)
// tell no such thing, and neither does a satellite out of view meanwhile: a station's own
// navigation file holds no record of a satellite below its horizon, so one that rises after the
// previous day's file ends did not stop. Without a site, the system's going on alone decides.
bool stoppedWhileSystemWentOn(const Ephemeris& e, SatSys sys, const EphData& last, Time ts, const Site* site) {
  const auto it = e.SysRecordEpochs.find(sys);
  if (it == e.SysRecordEpochs.end()) return false;
  const std::vector<Time>& epochs = it->second;
  const auto first = std::max(std::lower_bound(epochs.begin(), epochs.end(), last.GetToe().Add(kKeplerMaxAge)),
                              std::upper_bound(epochs.begin(), epochs.end(), ts.Add(-kKeplerMaxAge)));
  const Time end = ts.Add(kKeplerMaxAge);
  if (first == epochs.end() || !(*first < end)) return false;
  if (!site) return true;
  for (auto at = first; at != epochs.end() && *at < end; ++at) {
    if (at != first && *at == *(at - 1)) continue;  // one look per epoch
    const SatPos p = last.SatXYZ(*at);
    if (utils::Dxyz2azel(site->x, site->y, site->z, p.X, p.Y, p.Z).El >= kInViewDeg) return true;
  }
  return false;
}

Choice choose(const Ephemeris& e, const PRN& prn, Time t, RecordReach reach, const Site* site = nullptr) {
  const SatRecordList& idx = recordsOf(e, prn);
  const Time ts = recordTime(prn, t);
  if (!idx.AnyHealthy) return {{}, ts};  // what the walk would find
  if (prn.Sys == common::kSysGLO) return {findGNav2(e.Data, idx, ts), ts};
  if (prn.Sys == common::kSysSBS) return {findSNav(e.Data, idx, ts), ts};
  Found f = findNav2(e.Data, idx, ts, idx.RefEpochAscending, reach);
  // Only the far reach behind ts asks after the system: within 4 h a record serves as always.
  if (f.rec && f.rec->TimeDiff(ts) >= kKeplerMaxAgeSec && stoppedWhileSystemWentOn(e, prn.Sys, *f.rec, ts, site)) {
    // The satellite's records serve within 4 h only: none does (the walk says which it saw).
    f = findNav2(e.Data, idx, ts, idx.RefEpochAscending, reach, kKeplerMaxAgeSec);
  }
  return {f, ts};
}

}  // namespace

Result<const EphData*> SearchNav2(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t,
                                  bool refEpochAscending, RecordReach reach) {
  return asResult(findNav2(data, indexes, t, refEpochAscending, reach), t);
}

Result<const EphData*> SearchSNav(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t) {
  return asResult(findSNav(data, indexes, t), t);
}

Result<const EphData*> SearchGNav2(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t) {
  return asResult(findGNav2(data, indexes, t), t);
}

namespace {

// The position XYZ gives, for angles seen from `site` when there is one.
Result<SatPos> positionOf(const Ephemeris& e, const PRN& prn, Time t, RecordReach reach, const Site* site) {
  if (!e.ContainsPRN(prn)) return Failf("%snot found PRN='%s'", MsgHeader(), prn.String());
  const Choice c = choose(e, prn, t, reach, site);
  if (!c.found.rec) {
    return Failf("%sfailed to estimate nav XYZ: toc='%v', PRN='%s', err=%v", MsgHeader(), t, prn.Str,
                 notFoundValid(c.ts, c.found.latest, c.found.earliest));
  }
  return c.found.rec->SatXYZ(c.ts);
}

std::optional<SatPos> tryPositionOf(const Ephemeris& e, const PRN& prn, Time t, RecordReach reach, const Site* site) {
  if (!e.ContainsPRN(prn)) return std::nullopt;
  const Choice c = choose(e, prn, t, reach, site);
  if (!c.found.rec) return std::nullopt;
  return c.found.rec->SatXYZ(c.ts);
}

}  // namespace

Result<SatPos> Ephemeris::XYZ(const PRN& prn, Time t, RecordReach reach) const {
  return positionOf(*this, prn, t, reach, nullptr);
}

std::optional<SatPos> Ephemeris::TryXYZ(const PRN& prn, Time t, RecordReach reach) const {
  return tryPositionOf(*this, prn, t, reach, nullptr);
}

Status Ephemeris::XYZ(const PRN& prn, Time t, double& x, double& y, double& z, double& clk) const {
  auto r = XYZ(prn, t);
  const SatPos p = r ? *r : nanPos();
  x = p.X;
  y = p.Y;
  z = p.Z;
  clk = p.Clk;
  if (!r) return Fail(r.error());
  return {};
}

Result<utils::AzEl> Ephemeris::AzElOf(const PRN& prn, Time t, double rx, double ry, double rz,
                                      RecordReach reach) const {
  const Site site{rx, ry, rz};
  auto p = positionOf(*this, prn, t, reach, &site);
  if (!p) return Fail(p.error());
  return utils::Dxyz2azel(rx, ry, rz, p->X, p->Y, p->Z);
}

std::optional<utils::AzEl> Ephemeris::TryAzEl(const PRN& prn, Time t, double rx, double ry, double rz,
                                              RecordReach reach) const {
  const Site site{rx, ry, rz};
  auto p = tryPositionOf(*this, prn, t, reach, &site);
  if (!p) return std::nullopt;
  return utils::Dxyz2azel(rx, ry, rz, p->X, p->Y, p->Z);
}

Status Ephemeris::AzEl(const PRN& prn, Time t, double rx, double ry, double rz, double& az, double& el) const {
  auto r = AzElOf(prn, t, rx, ry, rz, RecordReach::ForAngles);
  if (!r) {
    az = 0;
    el = 0;
    return Fail(r.error());
  }
  az = r->Az;
  el = r->El;
  return {};
}

std::optional<Duration> Ephemeris::NearestRecord(const PRN& prn, Time t) const {
  if (!ContainsPRN(prn)) return std::nullopt;
  const SatRecordList& idx = recordsOf(*this, prn);
  if (!idx.AnyHealthy) return std::nullopt;
  const Time ts = recordTime(prn, t);
  auto usable = [&](const EphData* d) { return prn.Sys == common::kSysGLO ? usableGlonass(d) : usableKeplerian(d); };
  auto rec = [&](size_t k) { return Data[static_cast<size_t>(idx[k])].get(); };
  std::optional<Duration> best;
  auto consider = [&](const EphData* d) {
    const Duration ahead = d->GetToe().Sub(ts);
    if (NearerRecord(ahead, best)) best = ahead;
  };
  if (!idx.RefEpochAscending) {
    for (size_t k = 0; k < idx.size(); ++k) {
      if (usable(rec(k))) consider(rec(k));
    }
    return best;
  }
  // The first record not before ts, then the nearest usable one on either side of it.
  const auto split = std::partition_point(idx.begin(), idx.end(), [&](int i) {
    return Data[static_cast<size_t>(i)]->GetToe().Before(ts);
  });
  const size_t at = static_cast<size_t>(split - idx.begin());
  for (size_t k = at; k < idx.size(); ++k) {
    if (usable(rec(k))) {
      consider(rec(k));
      break;
    }
  }
  for (size_t k = at; k-- > 0;) {
    if (usable(rec(k))) {
      consider(rec(k));
      break;
    }
  }
  return best;
}

std::optional<FarRecord> Ephemeris::FarRecordAt(const PRN& prn, Time t) const {
  if (!ContainsPRN(prn) || prn.Sys == common::kSysGLO || prn.Sys == common::kSysSBS) return std::nullopt;
  if (choose(*this, prn, t, RecordReach::ForAngles).found.rec) return std::nullopt;
  // Measured as every message about angles no record gives measures it: the nearest record,
  // before or after.
  const std::optional<Duration> d = NearestRecord(prn, t);
  if (!d || d->Abs() < kHour * 48) return std::nullopt;
  return FarRecord{prn, t, *d};
}

}  // namespace kavro::rinex
