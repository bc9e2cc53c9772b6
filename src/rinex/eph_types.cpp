/*
 * Implements the navigation helpers: a record class as text and its sort rank, the prefix for
 * error messages, a leap-second count from a fixed date table, and azimuth and elevation from
 * earth-centred positions. None of them share state, and the date table is built once, on first
 * use.
 */
#include "rinex/eph_types.h"

#include <array>
#include <cmath>

#include "logger/logger.h"

namespace kavro::rinex {

std::string NavDataType::String() const {
  std::string s = DataType + "-" + MsgType;
  if (!MsgSubType.empty()) s += "-" + MsgSubType;
  return s;
}

int NavMsgTypeOrder(std::string_view m) {
  static constexpr std::array<std::string_view, 18> kOrder = {"LNAV", "FDMA", "FNAV", "INAV", "D1",   "D2",
                                                              "SBAS", "CNAV", "CNV1", "CNV2", "CNV3", "L1NV",
                                                              "L1OC", "L3OC", "IFNV", "D1D2", "CNVX", "LXOC"};
  // The rank is the position in kOrder plus one, so LNAV gives 1 and CNVX 17; any unlisted text
  // gets 99 and sorts after all of them.
  for (size_t i = 0; i < kOrder.size(); ++i) {
    if (kOrder[i] == m) return static_cast<int>(i) + 1;
  }
  return 99;
}

NavDataType EphType(SatSys sys, std::string_view msgType) {
  return NavDataType{sys, "EPH", std::string(msgType), {}};
}

std::string MsgHeader(const std::source_location& loc) {
  // Reports one less than the source line; a zero line becomes -1.
  const int line = loc.line() > 0 ? static_cast<int>(loc.line()) - 1 : -1;
  const std::string_view file = loc.file_name() ? logger::BaseName(loc.file_name()) : "???";
  return Sprintf("%19s %s:%d: ", logger::LocalStamp(), file, line);
}

int GPSLeapSec(Time t) {
  // Dates (UTC) from which each leap second is in force.
  static const std::array<Time, 18> kDates = {
      Time::Date(1981, 7, 1, 0, 0, 0, 0), Time::Date(1982, 7, 1, 0, 0, 0, 0), Time::Date(1983, 7, 1, 0, 0, 0, 0),
      Time::Date(1985, 7, 1, 0, 0, 0, 0), Time::Date(1988, 1, 1, 0, 0, 0, 0), Time::Date(1990, 1, 1, 0, 0, 0, 0),
      Time::Date(1991, 1, 1, 0, 0, 0, 0), Time::Date(1992, 7, 1, 0, 0, 0, 0), Time::Date(1993, 7, 1, 0, 0, 0, 0),
      Time::Date(1994, 7, 1, 0, 0, 0, 0), Time::Date(1996, 1, 1, 0, 0, 0, 0), Time::Date(1997, 7, 1, 0, 0, 0, 0),
      Time::Date(1999, 1, 1, 0, 0, 0, 0), Time::Date(2006, 1, 1, 0, 0, 0, 0), Time::Date(2009, 1, 1, 0, 0, 0, 0),
      Time::Date(2012, 7, 1, 0, 0, 0, 0), Time::Date(2015, 7, 1, 0, 0, 0, 0), Time::Date(2017, 1, 1, 0, 0, 0, 0)};
  int n = 0;
  // Counts the dates that are not after t, so a t exactly on a date already includes that second:
  // 2017-01-01 00:00:00 gives 18.
  for (const Time& d : kDates) {
    if (!d.After(t)) ++n;
  }
  return n;
}

void Dxyz2azel(double rx, double ry, double rz, double sx, double sy, double sz, double& az, double& el) {
  // GRS80
  constexpr double a = 6378137.0;
  constexpr double f = 1.0 / 298.257222101;
  constexpr double b = a * (1.0 - f);
  constexpr double e2 = f * (2.0 - f);
  constexpr double rad2deg = 180.0 / M_PI;
  const double p = std::sqrt(rx * rx + ry * ry);
  // Bowring's closed-form latitude: th is a parametric latitude estimate, and one correction step
  // follows with no iteration.
  const double th = std::atan2(a * rz, b * p);
  const double st = std::sin(th), ct = std::cos(th);
  const double lat = std::atan2(rz + (a * a / (b * b) - 1.0) * b * st * st * st, p - e2 * a * ct * ct * ct);
  const double lon = std::atan2(ry, rx);
  const double dx = sx - rx, dy = sy - ry, dz = sz - rz;
  const double sp = std::sin(lat), cp = std::cos(lat), sl = std::sin(lon), cl = std::cos(lon);
  // n, e and u are the north, east and up parts of the receiver-to-satellite vector. Azimuth is 90
  // minus the angle from east, so a satellite due east (n = 0, e > 0) gives 90. Negative results
  // wrap into [0, 360).
  const double n = -sp * cl * dx - sp * sl * dy + cp * dz;
  const double e = -sl * dx + cl * dy;
  const double u = cp * cl * dx + cp * sl * dy + sp * dz;
  el = std::atan2(u, std::sqrt(e * e + n * n)) * rad2deg;
  az = 90.0 - std::atan2(n, e) * rad2deg;
  if (az < 0) az += 360.0;
}

}  // namespace kavro::rinex
