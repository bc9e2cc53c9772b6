#pragma once
// One BINEX input read whole into memory: both passes over it (RunFacts, InputRecords), every
// record kept as its decoder gives it. The tests and the fuzz targets look at an input so; the
// tesmo command reads its inputs twice instead, and never holds them.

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

/// Reads every record of r, settled as RunFacts settles a run of this one input, with its
/// warnings: the records left out there are not in the lists, and each GLONASS ephemeris holds
/// as RefTime its clock time. name names the input in messages; now is the clock.
BinexContents ReadBinexStream(ByteReader& r, std::string_view name, Time now);

/// Opens a regular file and reads it with ReadBinexStream. The error is set only when the file
/// cannot be opened; a read error later is in BinexContents::Err with what was read before it.
Result<BinexContents> ReadBinexFile(const std::string& path);

}  // namespace kavro::binex
