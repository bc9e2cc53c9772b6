#pragma once
// Broadcast records, built in code, of a satellite at rest over a point of the equator (a
// geostationary orbit), whatever the record's reference epoch: whichever record the choice takes,
// the satellite stands at the same place, so a test knows an angle exists exactly when a record
// reaches the epoch, and where it lies. Keplerian records of every system, GLONASS and SBAS.
// Tests that use it link the rinex module.

#include <cmath>
#include <memory>
#include <string>

#include "common/gnss_time.h"
#include "common/gtime.h"
#include "rinex/nav/eph_types.h"
#include "rinex/nav/ephemeris.h"
#include "utils/gnss_parse.h"

namespace kavro::testing {

inline constexpr double kGeoPi = 3.14159265358979323846;

/// A record of sat (its system's usual message type msg: "LNAV", "INAV", "D1", "FDMA", "SBAS")
/// with reference epoch toe, in the record's own time scale, that puts the satellite over
/// longitude lon (rad) on the equator at every epoch. Keplerian records carry the week and
/// seconds of week their text needs.
inline rinex::EphPtr GeoRecord(const std::string& sat, const std::string& msg, Time toe, double lon) {
  const common::PRN p = *utils::Str2PRN(sat);
  if (p.Sys == common::kSysGLO || p.Sys == common::kSysSBS) {
    // At rest in the earth-fixed frame: gravity and the frame's rotation balance.
    const double r = std::cbrt(3.9860044e14 / (7.292115e-5 * 7.292115e-5));
    if (p.Sys == common::kSysGLO) {
      auto g = std::make_shared<rinex::GNavData>();
      g->Prn = p;
      g->Satsys = p.Sys;
      g->NavDataType_ = rinex::EphType(p.Sys, msg);
      g->Toc = toe;
      g->FCN = 1;
      g->X = r * std::cos(lon);
      g->Y = r * std::sin(lon);
      return g;
    }
    auto s = std::make_shared<rinex::SNavData>();
    s->Prn = p;
    s->Satsys = p.Sys;
    s->NavDataType_ = rinex::EphType(p.Sys, msg);
    s->Toc = toe;
    s->X = r * std::cos(lon);
    s->Y = r * std::sin(lon);
    return s;
  }
  // The broadcast constants of the system: Galileo and BeiDou their own gravitational constant,
  // BeiDou its own earth rotation and week origin.
  const bool gal = p.Sys == common::kSysGAL, bds = p.Sys == common::kSysBDS;
  const double gm = gal || bds ? 3.986004418e14 : 3.986005e14;
  const double we = bds ? 7.292115e-5 : 7.2921151467e-5;
  auto n = std::make_shared<rinex::NavData>();
  n->Prn = p;
  n->Satsys = p.Sys;
  n->NavDataType_ = rinex::EphType(p.Sys, msg);
  n->Toc = toe;
  n->Toe = toe;
  const double secs = toe.Sub(bds ? common::BeiDouOrigin() : common::GpsOrigin()).Seconds();
  n->Week = std::floor(secs / 604800);
  n->Toesec = secs - n->Week * 604800;
  // A circular equatorial orbit whose mean motion is the earth's rotation: the longitude is
  // M0 + OMEGA - we * Toesec at every epoch.
  const double a = std::cbrt(gm / (we * we));
  n->SqrtA = std::sqrt(a);
  n->Dn = we - std::sqrt(gm / (a * a * a));
  n->M0 = std::remainder(lon + we * n->Toesec, 2 * kGeoPi);
  return n;
}

/// A station on a sphere of the equatorial radius at latitude lat and longitude lon (rad): a
/// satellite of GeoRecord over lon stands high above it (about 84 degrees for 5 degrees of
/// latitude).
struct GeoStation {
  double X, Y, Z;
};
inline GeoStation StationAt(double lat, double lon) {
  const double r = 6378137;
  return {r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon), r * std::sin(lat)};
}

}  // namespace kavro::testing
