#pragma once
// The fields of the broadcast records by name: for messages about a field that could not be read
// (the names the record types declare, "Svacc", "TauN", found from the member a layout stores a
// value in), and to compare two records value by value.

#include <string_view>

#include "rinex/nav/ephemeris.h"

namespace kavro::rinex {

/// The name of a Keplerian record field; "spare" for a null member (a place read and not kept).
std::string_view NavFieldName(double NavData::*f);
/// The name of a GLONASS record field; "spare" for a null member.
std::string_view NavFieldName(double GNavData::*f);
/// The name of an SBAS record field; "spare" for a null member.
std::string_view NavFieldName(double SNavData::*f);

/// Whether two records hold the same values: of one type, satellite, class and epochs, every
/// number equal (or both missing).
bool SameFieldValues(const EphData& a, const EphData& b);

}  // namespace kavro::rinex
