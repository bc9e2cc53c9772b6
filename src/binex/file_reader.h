#pragma once
// The record loop of a BINEX input: find each record, check it, and hand its message to the
// decoder of its record ID. Bytes that start no valid record are skipped one at a time; after a
// record that fails its check the search resumes at the byte after its sync byte, so a false
// sync byte never swallows the records behind it, nor does a false record amid skipped bytes
// that passes an 8-bit checksum by chance. Checking a candidate costs a bounded amount per byte
// of input whatever the bytes are (ScanWindow), and nothing is read into memory before its
// checksum passed. Nothing is dropped without a message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binex/byte_reader.h"
#include "binex/nav_records.h"
#include "binex/obs_convert.h"
#include "binex/obs_record.h"
#include "binex/site_records.h"
#include "common/error.h"
#include "common/gtime.h"

namespace kavro::binex {

/// What one input gives, each list in reading order.
struct BinexContents {
  ObsMessages Epochs;                       ///< 0x7f messages that decode (other sub-records as empty epochs)
  ObsTypesCollector EpochTypes;             ///< what those epochs declare
  std::vector<BinexEphemeris> Ephemerides;  ///< 0x01 records of valid satellites
  std::vector<Binex0x7e00Data> Ancillary;   ///< 0x7e-00 records
  std::vector<Binex0x00Data> Site;          ///< 0x00 records
  std::optional<Error> Err;                 ///< a read error that ended the input early
};

/// Reads every record of r. name names the input in messages; now is the clock. Each GLONASS
/// ephemeris gets as the time its day number is read against (GLOnav::RefTime) the median of the
/// data times read nearest to it (time tags, and the clock times of the other systems'
/// ephemerides), those more than a day after now only where no other is near; now when the input
/// has none. Ephemerides dated outside the years kavro supports are left out with a warning
/// naming each.
BinexContents ReadBinexStream(ByteReader& r, std::string_view name, Time now);

/// Opens a regular file and reads it with ReadBinexStream. The error is set only when the file
/// cannot be opened; a read error later is in BinexContents::Err with what was read before it.
Result<BinexContents> ReadBinexFile(const std::string& path);

}  // namespace kavro::binex
