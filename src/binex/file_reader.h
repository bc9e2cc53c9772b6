#pragma once
// The record loop of a BINEX input: find each record, check it, and hand its message to the
// decoder of its record ID. Bytes that start no valid record are skipped one at a time; after a
// record that fails its check the search resumes at the byte after its sync byte, so a false
// sync byte never swallows the records behind it. Checking a candidate costs a bounded amount
// per byte of input whatever the bytes are (ScanWindow), and nothing is read into memory before
// its checksum passed. Nothing is dropped without a message.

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
  Time Latest;                              ///< latest time tag of any record read; zero when none
  std::optional<Error> Err;                 ///< a read error that ended the input early
};

/// Reads every record of r. name names the input in messages. GLONASS ephemerides get the
/// latest time tag of the input as the time their day numbers are resolved against, or now
/// when the input has none.
BinexContents ReadBinexStream(ByteReader& r, std::string_view name, Time now);

/// Opens a regular file and reads it with ReadBinexStream. The error is set only when the file
/// cannot be opened; a read error later is in BinexContents::Err with what was read before it.
Result<BinexContents> ReadBinexFile(const std::string& path);

}  // namespace kavro::binex
