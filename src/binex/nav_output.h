#pragma once
// A RINEX navigation file from decoded BINEX ephemerides, written record by record as they are
// read: what the header needs (the systems of the records selected, the first record's clock
// time) is known beforehand, so no more than one record stands in memory at a time.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "binex/nav_records.h"
#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/nav/nav_writer.h"

namespace kavro::binex {

/// What the writer knows of a record before reading it.
struct NavItem {
  Time Toc;              ///< clock time, as its navigation record gives it
  common::PRN Sat;       ///< its satellite
  int MsgTypeOrder = 0;  ///< the order of its message type (NavMsgTypeOrder)
};

/// Decodes the copy at hand; valid during the call that hands it on.
using CopyDecoder = std::function<Result<BinexEphemeris>()>;
/// Takes one copy: the number of its record and its decoder.
using CopyVisitor = std::function<Status(size_t record, const CopyDecoder& decode)>;

/// Ephemerides read: the distinct records, in the order their first copies were read, and every
/// copy of them, as often and where they were read.
class EphemerisSource {
 public:
  virtual ~EphemerisSource() = default;
  /// The records.
  virtual size_t size() const = 0;
  virtual NavItem Item(size_t i) const = 0;
  /// Record i, decoded again. Errors: the source's.
  virtual Result<BinexEphemeris> Get(size_t i) = 0;
  /// Hands every copy to each in reading order. Errors: the source's and each's.
  virtual Status Copies(const CopyVisitor& each) = 0;
};

/// Converts the records of src and writes them as RINEX navigation data of version `version` to
/// outfile (standard output when empty), every copy of each, in reading order or, with
/// opt.SortPRN, by clock time, satellite and message type. The header's leap seconds are those in force at the first
/// record's clock time. Byte for byte the file OutputNavRinex gives for the records converted.
/// Errors: "not supported RINEX version '%s'" and nothing selected (nothing is written), the
/// source's and the writer's.
Status OutputRinexNav(EphemerisSource& src, const std::string& outfile, const std::string& version,
                      const rinex::OutOptRinexNav& opt);

/// The same from decoded records, in order (empty entries skipped).
Status OutputRinexNav(const std::vector<std::optional<BinexEphemeris>>& navs, const std::string& outfile,
                      const std::string& version, const rinex::OutOptRinexNav& opt);

}  // namespace kavro::binex
