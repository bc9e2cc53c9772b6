#pragma once
// The extra site-data file: the 0x7e-00 ancillary records as comma-separated text, after 16
// header lines naming the columns.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "binex/site_records.h"
#include "common/error.h"

namespace kavro::binex {

/// The whole text of the file: 16 header lines, then one line of 15 fields per record (time tag,
/// then items 0-13, empty where absent).
std::string FormatExtraData(const std::vector<Binex0x7e00Data>& records);

/// The records of an extra site-data file one at a time, in order; nullopt after the last.
using AncillaryRecords = std::function<Result<std::optional<Binex0x7e00Data>>()>;

/// Writes the file of the records next gives to path as they come, through a temporary file
/// renamed into place; byte for byte FormatExtraData of the same records. Errors: next's, and
/// those of OutputExtraDataFrom0x7e00.
Status OutputExtraData(const AncillaryRecords& next, const std::string& path);

/// Writes FormatExtraData to path through a temporary file renamed into place. Errors name the
/// path: "failed to create '%s': %v", "failed to write '%s': %v".
Status OutputExtraDataFrom0x7e00(const std::vector<Binex0x7e00Data>& records, const std::string& path);

}  // namespace kavro::binex
