#pragma once
// Names of the record fields, for messages about a field that could not be read: the names the
// record types declare ("Svacc", "TauN"), found from the member a layout stores a value in.

#include <string_view>

#include "rinex/nav/ephemeris.h"

namespace kavro::rinex {

/// The name of a Keplerian record field; "spare" for a null member (a place read and not kept).
std::string_view NavFieldName(double NavData::*f);
/// The name of a GLONASS record field; "spare" for a null member.
std::string_view NavFieldName(double GNavData::*f);
/// The name of an SBAS record field; "spare" for a null member.
std::string_view NavFieldName(double SNavData::*f);

}  // namespace kavro::rinex
