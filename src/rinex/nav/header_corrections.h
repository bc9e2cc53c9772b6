#pragma once
// The ionospheric and time-system corrections of a navigation header in their two forms: the
// records of version 2 (ION ALPHA, ION BETA, DELTA-UTC: A0,A1,T,W, CORR TO SYSTEM TIME) and the
// IONOSPHERIC CORR and TIME SYSTEM CORR lines of version 3, which name their correction by a tag.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "rinex/nav/nav_header.h"

namespace kavro::rinex {

/// The number of a header field: NaN for a blank or unreadable one.
double HeaderNumber(std::string_view field);

/// v in the Fortran form "%w.pE" with a D exponent marker (D12.4, D17.10, ...).
std::string FortranD(double v, int w, int p);

/// The IONOSPHERIC CORR line (its 60 content columns) of tag with the coefficients given in
/// D12.4; nullopt when one is NaN (a blank or unreadable field, a missing value).
std::optional<std::string> IonCorrLine(std::string_view tag, std::initializer_list<double> values);

/// The tag of the version 3 line that holds the same correction as the version 2 record
/// `label` of a file of system sys: ION ALPHA is the GPS Klobuchar alpha (GPSA) or, in a Galileo
/// file, the NeQuick-G coefficients (GAL); ION BETA GPSB; DELTA-UTC the UTC offset of GPS
/// (GPUT) or Galileo (GAUT); CORR TO SYSTEM TIME the GLONASS one (GLUT). "" where the record has
/// no such line: ION BETA of a Galileo file, CORR TO SYSTEM TIME of an SBAS file (the SBAS
/// network time of version 2.10), D-UTC A0,A1,T,W,S,U, or a label of no correction.
std::string_view V2CorrectionTag(std::string_view label, common::SatSys sys);

/// The version 3 line (its 60 content columns) with tag for the version 2 record `label` with
/// content `body`; nullopt when a value it needs is blank, unreadable or out of range.
std::optional<std::string> V3CorrectionLine(std::string_view label, std::string_view body, std::string_view tag);

/// The content of the version 2 record `label` (ION ALPHA, ION BETA, DELTA-UTC: A0,A1,T,W or
/// CORR TO SYSTEM TIME) from the version 3 line of its correction; nullopt when a value it
/// needs is blank, unreadable or out of range.
std::optional<std::string> V2CorrectionBody(std::string_view label, std::string_view line);

/// The label of the version 3 line of a tag: "IONOSPHERIC CORR" for GAL and the Klobuchar sets
/// (xxxA, xxxB), "TIME SYSTEM CORR" otherwise.
std::string_view V3CorrectionLabel(std::string_view tag);

/// The lines of h with the label of tag (V3CorrectionLabel): h.IonCorr or h.TimeSystemCorr.
std::vector<std::string>& V3CorrectionLines(RinexNavHeader& h, std::string_view tag);

}  // namespace kavro::rinex
