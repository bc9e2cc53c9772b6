#pragma once
// Line layouts of the RINEX 4 Keplerian ephemeris records, shared by the readers and the
// writer so that every value read is written back to the same place. A null slot is a spare
// field: skipped on reading, written blank when a later value on the line is written.

#include <span>
#include <string_view>

#include "rinex/nav/ephemeris.h"
#include "rinex/nav/orbit_lines.h"

namespace kavro::rinex::nav4 {

/// The orbit lines after the epoch line, four slots each.
using OrbitLine = OrbitLineOf<NavData>;

/// Orbit lines of a class; empty for a message type the system does not have.
std::span<const OrbitLine> KeplerLayout(char sys, std::string_view msgType);

}  // namespace kavro::rinex::nav4
