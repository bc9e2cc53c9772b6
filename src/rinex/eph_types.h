#pragma once
// Record classes of navigation data (system, record type, message type, subtype) and the
// small helpers the navigation side shares: the message prefix of deep reader errors, GPS
// leap seconds and the GRS80 azimuth/elevation.

#include <source_location>
#include <string>
#include <string_view>

#include "common/gofmt.h"
#include "common/gtime.h"
#include "common/types.h"

namespace kavro::rinex {

using common::PRN;
using common::SatSys;

/// The class of a navigation record. Equal when all four texts are equal.
struct NavDataType {
  SatSys Sys;
  std::string DataType;    ///< "EPH", "STO", "EOP", "ION"
  std::string MsgType;     ///< "LNAV", "FDMA", ...
  std::string MsgSubType;  ///< ION only: "WIDE", "JAPN", "KLOB", "NEQN"; else empty

  /// "EPH-LNAV", "ION-CNVX-WIDE".
  std::string String() const;
  auto operator<=>(const NavDataType&) const = default;
};

inline void GoFormat(std::string& out, const NavDataType& t, const GoSpec& spec) {
  GoFormatString(out, t.String(), spec);
}

/// Sort order of a message type (LNAV 1 ... LXOC 18); 99 for any other text.
int NavMsgTypeOrder(std::string_view msgType);

/// The class (sys, "EPH", msgType) with an empty subtype.
NavDataType EphType(SatSys sys, std::string_view msgType);

/// Prefix of errors built deep in the readers: "2006/01/02 15:04:05 file.cpp:119: ".
std::string MsgHeader(const std::source_location& loc = std::source_location::current());

/// GPS − UTC in whole seconds in force at t (0 before 1981-07-01, 18 from 2017-01-01).
int GPSLeapSec(Time t);

/// Azimuth (clockwise from north, [0, 360)) and elevation in degrees of a satellite at s seen
/// from the receiver at r, both earth-centred in metres, over the GRS80 ellipsoid.
void Dxyz2azel(double rx, double ry, double rz, double sx, double sy, double sz, double& az, double& el);

/// Seconds from `from` to `to` as whole seconds plus the remaining nanoseconds / 1e9.
inline double SecondsBetween(Time to, Time from) {
  const int64_t s = to.InternalSec() - from.InternalSec();
  const int64_t ns = static_cast<int64_t>(to.Nanosecond()) - from.Nanosecond();
  return static_cast<double>(s) + static_cast<double>(ns) / 1e9;
}

/// True for the BeiDou satellites that broadcast geostationary ephemerides (C01–C05, C59–C63).
inline bool IsBeiDouGEO(int num) { return (num >= 1 && num <= 5) || (num >= 59 && num <= 63); }

}  // namespace kavro::rinex
