#pragma once
// Reading IONEX files (plain, gzip, bzip2 or .Z): the header values the corrections use and
// the two-dimensional TEC maps. RMS and height maps, auxiliary data and the map count are not
// read.
//
// Leniency: a value, a map epoch or exponent, or a row that cannot be read costs only that
// value, map or row, with a warning naming file and line; a missing value is NaN, never 0, and
// so is a negative one. Header numbers the lookups depend on (radius, height, grid, exponent) must make
// sense, or reading fails. Of a three-dimensional map only the layer at HGT1 is read.

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/gtime.h"
#include "ionex/ionex_data.h"
#include "utils/line_scanner.h"

namespace kavro::ionex {

/// Reads the IONEX file at path. Fails when it cannot be opened or decompressed, when a header
/// record the maps depend on is missing or makes no sense, or when it holds no TEC map.
Result<IonexData> ReadIonexFile(const std::string& path);

/// The same from a line scanner; name is the file name used in messages.
Result<IonexData> ReadIonex(utils::LineScanner& sc, std::string_view name);

/// An IONEX epoch (columns 1-36 of an epoch record): year (four digits), month, day, hour,
/// minute and second (one or two digits each, the second possibly with a fraction), each after
/// one or more blanks, nothing else; a valid date and time of day, UTC.
Result<Time> ParseIonexEpoch(std::string_view s);

}  // namespace kavro::ionex
