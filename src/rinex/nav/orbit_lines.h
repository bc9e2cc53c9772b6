#pragma once
// Orbit-line layouts of the broadcast records: for each line after a record's epoch line, the
// field each of its four values goes to. The readers of every version store a line through one
// table, and the RINEX 4 Keplerian writer reads the same table back, so a value read lands where
// it is written from.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "rinex/nav/ephemeris.h"

namespace kavro::rinex {

/// One orbit line of a record of type Rec: the field of each value (null: a spare field, skipped
/// on reading and written blank before a later value), and whether the first three values are
/// an axis given in km and kept in m (GLONASS and SBAS position, velocity, acceleration).
template <class Rec>
struct OrbitLineOf {
  double Rec::*f[4];
  bool km = false;
};

/// Stores the four values of one line into r.
template <class Rec>
void PutOrbitLine(Rec& r, const OrbitLineOf<Rec>& line, const std::array<double, 4>& v) {
  for (size_t k = 0; k < 4; ++k) {
    if (line.f[k] != nullptr) r.*(line.f[k]) = line.km && k < 3 ? v[k] * 1000.0 : v[k];
  }
}

/// The seven orbit lines of a RINEX 2 or 3 Keplerian record of a system (G, J, I, E or C); the
/// last line holds two values.
std::span<const OrbitLineOf<NavData>> LegacyKeplerLayout(char sys);
/// The GLONASS FDMA orbit lines: three axis lines, then the status line of RINEX 3.05 and 4.
std::span<const OrbitLineOf<GNavData>> GlonassFdmaLayout();
/// The eight orbit lines of a RINEX 4 GLONASS CDMA record of a message type (L1OC, L3OC; the
/// fourth value of the Z line is kept for those two only).
std::span<const OrbitLineOf<GNavData>> GlonassCdmaLayout(std::string_view msgType);
/// The three SBAS axis lines.
std::span<const OrbitLineOf<SNavData>> SbasLayout();

}  // namespace kavro::rinex
