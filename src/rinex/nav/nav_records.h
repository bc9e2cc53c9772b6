#pragma once
// Readers of single navigation records. The RINEX 2/3 record loop (nav_reader.cpp) and the
// RINEX 4 record loop call them after reading a record's first line.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_lines.h"

namespace kavro::rinex {

/// "RINEX file version is 3.05, but may be 3.04 GLO nav".
const Error& ErrVersion305MayBe304();

/// Outcome of reading the rest of a RINEX 2/3 record.
template <class Rec>
struct ScanResult {
  std::shared_ptr<Rec> Record;  ///< as far as it was filled
  std::string LastLine;         ///< the failing line, or a pending record head
  std::optional<Error> Err;
  /// The input ended before the record's last mandatory line.
  bool CutOff = false;
  /// With Err on a line that is no record head: the field that could not be read, the number
  /// of that line, and how many lines of the record's layout follow it (the rest of the record,
  /// which the record loop passes over).
  std::string BadField;
  size_t BadLineNo = 0;
  int LinesLeft = 0;
};

/// Keplerian record (GPS, QZSS, Galileo, BeiDou, NavIC) after its first line.
ScanResult<NavData> scanNavData(NavLineReader& lines, const NavHead& head);
/// GLONASS record after its first line; version "3.05" reads a fourth orbit line.
ScanResult<GNavData> scanGNavData(NavLineReader& lines, const NavHead& head, std::string_view version);
/// SBAS record after its first line; `sys` is the header's system text.
ScanResult<SNavData> scanSNavData(NavLineReader& lines, const NavHead& head, SatSys sys);

/// The message type a RINEX 2/3 Keplerian record gets by its system and satellite number
/// (Galileo starts as FNAV and is settled by its data-source bits).
std::string_view legacyMsgType(SatSys sys, int num);

// RINEX 4 readers of GLONASS and SBAS bodies, called after the "> EPH" record head. The caller
// sets PRN, system and class. End of input inside a record returns the record as read. On a
// field that cannot be read, `badField` (when given) gets its name.
Result<std::shared_ptr<GNavData>> parseEphGLOFDMA(NavLineReader& lines, std::string* badField = nullptr);
Result<std::shared_ptr<GNavData>> parseEphGLOCDMA(NavLineReader& lines, std::string_view msgType,
                                                  std::string* badField = nullptr);
Result<std::shared_ptr<SNavData>> parseEphSBAS(NavLineReader& lines, std::string* badField = nullptr);

/// RINEX 4 text of a Keplerian record (GPS, QZSS, Galileo, BeiDou, NavIC).
std::string toStringNav4(const NavData& nav, std::string_view version);

}  // namespace kavro::rinex
