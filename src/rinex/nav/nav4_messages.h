#pragma once
// Bodies of the RINEX 4 STO, EOP and ION records, read and written. Every value field is read
// blank-aware (a blank or absent field is NaN) and a NaN is written as a blank field, so each
// record written reads back as it was. Epoch fields are mandatory.

#include "common/error.h"
#include "common/message_format.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav4_reader.h"
#include "rinex/nav/nav_lines.h"

namespace kavro::rinex {

/// Body readers, called after the record head; st tells whether the input ended before the
/// layout's last line. System, satellite and class are left to the caller.
Result<NavSTO> parseSTO(NavLineReader& lines, Nav4Read& st);
Result<NavEOP> parseEOP(NavLineReader& lines, Nav4Read& st);
/// Klobuchar classes (GPS, QZSS, BeiDou D1D2, NavIC without subtype).
Result<NavION> parseION(NavLineReader& lines, Nav4Read& st);
Result<NavION> parseIONGalileoNEQG(NavLineReader& lines, Nav4Read& st);
Result<NavION> parseIONBeidouBDGIM(NavLineReader& lines, Nav4Read& st);
Result<NavION> parseIONNavICKLOB(NavLineReader& lines, Nav4Read& st);
Result<NavION> parseIONNavICNEQN(NavLineReader& lines, Nav4Read& st);
Result<NavION> parseIONGLOCDMA(NavLineReader& lines, Nav4Read& st);
/// The ION reader of a record class.
Result<NavION> parseIONByType(NavLineReader& lines, const NavDataType& typ, Nav4Read& st);

/// RINEX 4 text of a record, head included, every line ending with a line feed.
std::string ToString(const NavSTO& r);
std::string ToString(const NavEOP& r);
std::string ToString(const NavION& r);

/// "%+v" of the records (debug lines): fields with their names.
void AppendFormatted(std::string& out, const NavSTO& r, const FormatSpec& spec);
void AppendFormatted(std::string& out, const NavEOP& r, const FormatSpec& spec);
void AppendFormatted(std::string& out, const NavION& r, const FormatSpec& spec);

}  // namespace kavro::rinex
