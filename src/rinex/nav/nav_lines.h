#pragma once
// The lines navigation records are made of: RINEX 2/3 first lines and broadcast-orbit lines
// (19-column fields, Fortran D exponents), RINEX 4 SV/EPOCH and value lines, and their writers.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "utils/line_scanner.h"

namespace kavro::rinex {

/// "parser: may be epoch record, not orbit record": a value line turned out to be the head
/// of the next record.
const Error& ErrMayBeEpochRecord();

/// Lines of a navigation file's data section. Once the input is exhausted it yields empty
/// lines and AtEnd() turns true, so record readers can tell a short line from a missing one.
class NavLineReader {
 public:
  explicit NavLineReader(utils::LineScanner& sc) : sc_(sc) {}
  /// The next line (valid until the next call), or "" past the end of input.
  std::string_view Next() {
    if (held_) {
      held_ = false;
      last_ = heldLine_;
      return last_;
    }
    if (end_ || !sc_.Next()) {
      end_ = true;
      last_ = {};
      return {};
    }
    last_ = sc_.Line();
    return last_;
  }
  /// The line last returned by Next().
  std::string_view Last() const { return last_; }
  /// Gives the line last returned back: the next Next() returns it again. A RINEX 4 record cut
  /// short hands the head of the next record back this way.
  void Unread() {
    if (last_.data() != heldLine_.data()) heldLine_.assign(last_);
    held_ = true;
  }
  /// True once a call of Next() found no line.
  bool AtEnd() const { return end_; }
  /// 1-based number of the line last read.
  size_t LineNo() const { return sc_.LineNo(); }
  /// The read failure that ended the input early, or null.
  const Error* Err() const { return sc_.Err(); }

 private:
  utils::LineScanner& sc_;
  bool end_ = false;
  std::string_view last_;
  std::string heldLine_;
  bool held_ = false;
};

/// Column layout of a RINEX 2/3 record: 0 version 2 GPS/GLONASS (and any line not starting
/// with an uppercase letter), 1 version 2 QZSS, 2 version 3 and other version 2 systems.
using navRecordLayout = int;

/// Decoded first line of a RINEX 2/3 record.
struct NavHead {
  common::PRN Prn;
  Time Toc;
  std::array<double, 3> V{};
  navRecordLayout Layout = 2;
};

/// What of a RINEX 2/3 first line could not be read: the record's system where the line tells
/// it (one of C E G I J R S; empty otherwise) and the field: "PRN", "Toc", or the clock value of
/// the record's kind (Af0, Af1, Af2; TauN, GammaN, Tk; AGf0, AGf1, Toesec).
struct NavHeadFault {
  common::SatSys Sys;
  std::string Field;
};

/// Reads the first line of a RINEX 2/3 record. On failure `fault`, when given, tells which field.
/// `quiet` leaves out the verbose note on a line that does not begin with a letter (for a look
/// at whether a line is a record head at all).
Result<NavHead> decodeNavdh(std::string_view line, std::string_view version, common::SatSys sys,
                            NavHeadFault* fault = nullptr, bool quiet = false);
/// True when version is a text decodeNavdh can read records of (it begins with a digit).
bool navVersionReadable(std::string_view version);
/// Reads the four values of an orbit line; blank or absent fields are 0.
Result<std::array<double, 4>> decodeNavd(std::string_view line, navRecordLayout layout);
/// Whether value k (0 to 3) of an orbit line is blank or absent, which decodeNavd reads as 0.
bool navdFieldBlank(std::string_view line, navRecordLayout layout, size_t k);
/// The first of `count` 19-column value fields from column `first` (0-based) that holds text
/// that is not a number, or nullopt. A field the line does not hold in full is not read, as
/// the line readers have it.
std::optional<size_t> FirstBadValueField(std::string_view line, size_t first, size_t count);
/// Reads the first two values of an orbit line.
Result<std::array<double, 2>> decodeNavdSpare(std::string_view line, navRecordLayout layout);

/// RINEX 4 SV/EPOCH line: epoch and three values.
Result<std::pair<Time, std::array<double, 3>>> parseEphSvEpoch(std::string_view line);
/// The field of a RINEX 4 SV/EPOCH line that parseEphSvEpoch cannot read, of the four named
/// (epoch, then the three values): the first that is unreadable or that the line does not hold.
std::string_view SvEpochBadField(std::string_view line, const std::array<std::string_view, 4>& names);
/// RINEX 4 value line: four values, NaN for blank or absent fields.
Result<std::array<double, 4>> parseNavValuesWithBlank(std::string_view line);

/// "2020 01 02 00 00 00": four-digit year, then two-digit fields separated by blanks.
std::string fmtEpoch4(Time t);
/// Version 3 first line.
std::string fmtNavdh(std::string_view sat, Time toc, double v1, double v2, double v3);
/// Version 2 first line (two-digit satellite number, two-digit year, seconds with one decimal).
std::string fmtNavdhV2(std::string_view sat, Time toc, double v1, double v2, double v3);
/// Version 2 QZSS first line (three-character satellite text).
std::string fmtNavdhV2QZSS(std::string_view sat, Time toc, double v1, double v2, double v3);
/// RINEX 2/3 orbit line of one to four values; missing (NaN) values are blank fields.
std::string fmtNavds(std::string_view indent, std::initializer_list<double> values);
/// The same line appended to out (record writers build a record in one string).
void appendNavds(std::string& out, std::string_view indent, std::initializer_list<double> values);
/// RINEX 4 value line: NaN as 19 blanks, trailing blanks removed.
std::string fmtNavdsWithBlank(std::string_view indent, std::initializer_list<double> values);
/// One "%19.12e" number; 19 blanks for NaN.
void appendNavNumE(std::string& out, double v);

}  // namespace kavro::rinex
