#pragma once
// RINEX 4 navigation data section: the record loop, the record heads and the ephemeris readers
// of GPS, QZSS, Galileo, BeiDou and NavIC.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_lines.h"

namespace kavro::rinex {

/// Reads the data section after the header up to the end of input and appends its records to
/// out's Data, STO, EOP and ION lists in file order. Never fails: a bad record is logged with a
/// warning naming the place (`name`, "" for none, and the line) and skipped; a record cut short
/// by the next record head gives that head back.
Status parseNav4Data(NavLineReader& lines, std::string_view version, Ephemeris& out, std::string_view name = {});

/// Class and satellite of one record head ("> EPH G05 LNAV").
Result<std::pair<NavDataType, PRN>> parseNavType(std::string_view line);

/// How a body reader ended: Truncated when the input ended before the layout's last line;
/// BadField, when it failed on a field that cannot be read, that field's name (empty when the
/// record was cut short by the next record head).
struct Nav4Read {
  bool Truncated = false;
  std::string BadField;
};

/// One ephemeris record after its head: the class's reader, then satellite, system and class
/// from the head (Galileo: class from the data-source bits).
Result<EphPtr> parseEphRinex4(NavLineReader& lines, std::string_view version, const PRN& prn, const NavDataType& typ,
                              Nav4Read& st);

/// Keplerian ephemeris readers; each fills the fields of its layout and Toe.
Result<NavData> parseEphGPS(NavLineReader& lines, std::string_view version, std::string_view msgType, Nav4Read& st);
Result<NavData> parseEphQZS(NavLineReader& lines, std::string_view version, std::string_view msgType, Nav4Read& st);
Result<NavData> parseEphGAL(NavLineReader& lines, Nav4Read& st);
Result<NavData> parseEphBDS(NavLineReader& lines, std::string_view msgType, Nav4Read& st);
Result<NavData> parseEphIRNSS(NavLineReader& lines, Nav4Read& st);
Result<NavData> parseEphIRNSSL1NV(NavLineReader& lines, Nav4Read& st);

/// origin + week × 604800 + sec seconds, cut toward zero to whole seconds; the zero time when
/// either number is missing, so such a record is kept but never selected for evaluation.
Time toeFromWeek(Time origin, double week, double sec);
/// Week and seconds of week of t counted from origin (the seconds keep any fraction).
std::pair<double, double> weekSecOf(Time origin, Time t);

}  // namespace kavro::rinex
