#pragma once
// BINEX record 0x7e sub-record 00 (ancillary site data: meteorological, tilt and wind values) and
// record 0x00 (site metadata: comments, receiver type, antenna position).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "binex/byte_reader.h"
#include "common/error.h"
#include "common/gtime.h"

namespace kavro::binex {

/// Number of items a 0x7e-00 record can carry.
inline constexpr int kNum0x7eItems = 14;

/// One 0x7e-00 record. Items, with their units: 0 pressure (millibar), 1 temperature (°C),
/// 2 relative humidity (%), 3 wind speed (m/s), 4 wind direction (degrees), 5 rain increment (mm),
/// 6 hail increment (mm), 7-9 zenith dry, wet and total delay (mm), 10-11 tilt north and east
/// (degrees), 12 tilt sensor temperature (°C), 13 wind gust speed (m/s).
struct Binex0x7e00Data {
  Time TimeTag;                                ///< GPS time
  std::array<bool, kNum0x7eItems> ObsFlags{};  ///< item present
  std::array<double, kNum0x7eItems> Data{};    ///< item value in its unit; 0 when absent
};

/// Decodes a 0x7e-00 message from the byte after the sub-record byte. Errors: fewer than 7
/// bytes ("%sbyte length too short: len=%d"), a flag byte or an item value cut off by the end
/// of the message (the record is lost). An item holding "no data" or a reserved value is absent.
Result<Binex0x7e00Data> Read0x7e00(std::span<const std::uint8_t> message, ByteOrder order);

/// One 0x00 record.
struct Binex0x00Data {
  Time TimeTag;  ///< GPS time: minutes + quarter-seconds of the head
  std::uint8_t SourceID = 0;
  int FieldID = 0;
  std::vector<std::uint8_t> Bytes;  ///< the message after the head and the field ID
  int NumBytes = 0;                 ///< bytes of the field-ID ubnxi
  std::string Name;                 ///< "COMMENT", "RECEIVER TYPE", "ANTENNA ECEF/XYZ"; empty otherwise
  std::string Message;              ///< the decoded field; empty for other fields
};

/// Decodes a 0x00 message: comment (field 0), receiver type (0x19) and antenna position (0x1d);
/// other fields are kept as bytes only. Read errors of any part are returned.
Result<Binex0x00Data> Read0x00(std::span<const std::uint8_t> message, ByteOrder order);
/// A ubnxi length and that many bytes of text.
Result<std::string> Read0x00FieldStr(ByteReader& r);

/// %v, %+v and %#v of a 0x00 record (the verbose line).
void AppendFormatted(std::string& out, const Binex0x00Data& d, const FormatSpec& spec);

}  // namespace kavro::binex
