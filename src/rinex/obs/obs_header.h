#pragma once
// The header of a RINEX 2, 3 or 4 observation file. Known records are held in fields; texts of
// fixed columns keep their blanks; every other record survives under its label, together with
// every raw header line and the label order of the input, so a writer can reproduce them.

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "utils/line_scanner.h"

namespace kavro::rinex {

/// A position, earth-centred earth-fixed, m.
struct EcefPosition {
  double X = 0, Y = 0, Z = 0;
};

struct Marker {
  std::string Name;            ///< 60 columns
  std::string Number;          ///< 20 columns
  std::string Type;            ///< 20 columns
  double X = 0, Y = 0, Z = 0;  ///< APPROX POSITION XYZ as written, ECEF, m; zeros when unknown

  /// The approximate position when there is one: every coordinate finite and none 0 (files
  /// write zeros for an unknown position, and no station sits on a coordinate plane).
  std::optional<EcefPosition> Position() const {
    const bool known = std::isfinite(X) && std::isfinite(Y) && std::isfinite(Z) && X != 0 && Y != 0 && Z != 0;
    if (!known) return std::nullopt;
    return EcefPosition{X, Y, Z};
  }
  void SetPosition(const EcefPosition& p) {
    X = p.X;
    Y = p.Y;
    Z = p.Z;
  }
};

struct Receiver {
  std::string Number, Type, Version;  ///< 20 columns each
};

struct Antenna {
  std::string Number, Type;       ///< 20 columns each
  double DH = 0, DE = 0, DN = 0;  ///< height, east, north eccentricity, m
  double DX = 0, DY = 0, DZ = 0;  ///< eccentricity XYZ, m
  std::string PhaseCenter;        ///< 60 columns
  double SX = 0, SY = 0, SZ = 0;  ///< bore-sight direction
  double ZdAzi = 0;               ///< azimuth of the zero direction, deg
  double ZdX = 0, ZdY = 0, ZdZ = 0;
  double ComX = 0, ComY = 0, ComZ = 0;                                                     ///< centre of mass, m
  std::string OrgStrdhen, OrgStrdxyz, OrgStrsxyz, OrgStrzdazi, OrgStrzdxyz, OrgStrcomxyz;  ///< cols 1-60 as read
  bool ExistsDxyz = false, ExistsPC = false, ExistsSxyz = false, ExistsZdAzi = false, ExistsZdxyz = false,
       ExistsComxyz = false;
};

/// LEAP SECONDS; -1 = absent.
struct LeapSeconds {
  int LeapSec = -1, LeapSecF = -1, WeekF = -1, DayNumF = -1;
  common::SatSys Sys;  ///< time system the record refers to; empty = none

  /// The 60-column body.
  std::string ToHeaderRinex3() const;
};

/// A time with the system it is written in; Time is the clock reading as written.
struct TimeGNSS {
  common::SatSys Sys;
  kavro::Time Time;  ///< clock reading as written, in the time system of Sys

  /// 60-column body with "%13.7f" seconds.
  std::string ToHeaderRinex() const;
  /// 60-column body with "%12.6f" seconds (version "2", "2.00").
  std::string ToHeaderRinex200() const;
};

/// Bodies (cols 1-60) of the lines of one unknown label.
using UnknownHeader = std::vector<std::string>;

struct RinexObsHeader {
  std::string Version;
  std::string FileType;
  common::SatSys SatSys;
  std::string Pgm, RunBy, Date;
  common::GloFreqNumber Gfn;
  std::string FileTypeOrgStr, SatSysOrgStr;
  rinex::Marker Marker;
  std::string Observer, Agency;
  rinex::Receiver Receiver;
  rinex::Antenna Antenna;
  common::ObsTypes ObsTypes;
  std::string SNUnit;
  double Interval = 0;  ///< s; 0 = not given
  TimeGNSS TimeFirstObs, TimeLastObs;
  /// Moves TIME OF LAST OBS to t; its time system becomes the first epoch's when it has none.
  void SetTimeLastObs(Time t) {
    TimeLastObs.Time = t;
    if (TimeLastObs.Sys.empty()) TimeLastObs.Sys = TimeFirstObs.Sys;
  }
  int RcvClkOffsAppl = 0;
  bool ExistsRcvClkOffs = false;
  std::vector<std::string> DCBinfo, PCVinfo, ScaleFactor, PhaseShifts;
  std::string GloPhaseBias;
  rinex::LeapSeconds LeapSeconds;
  int NumSat = 0;
  common::ObsCounts NumObs;
  std::string DOI;
  std::vector<std::string> License, StaInfo, WaveLenFact;
  bool ExistsLeapSec = false, ExistsNumSat = false, ExistsNumObs = false;
  std::vector<std::string> Comments;
  std::map<std::string, UnknownHeader> Unknowns;
  std::vector<std::string> HeaderStrings;
  std::vector<std::string> OrgHeaderLabels;

  /// The time system of the file's epochs ("S" reads as "G").
  common::SatSys TimeSystem() const;
  /// True when TIME OF FIRST OBS names no known time system.
  bool IsTimeSysBlank() const;

  /// The header lines of one record for Version (never empty).
  std::string PrintHeader(std::string_view label) const;
  /// The whole header: one element per record, lines joined by '\n' without a final one.
  std::vector<std::string> ToStringRinex() const;
};

RinexObsHeader NewRinexObsHeader();

/// Where header lines come from, for the warnings that name a file and line.
struct HeaderSource {
  std::string_view Name;  ///< the input as messages name it; empty: the line number alone
  size_t FirstLine = 1;   ///< the input's line number of the scanner's first line
};

/// Parses header lines up to and including END OF HEADER. A record that cannot be read and that
/// reading the epochs does not need (APPROX POSITION XYZ, # OF SATELLITES, RCV CLOCK OFFS APPL)
/// is left out with a warning naming from's file and line; the header stays usable.
Result<RinexObsHeader> ParseObsHeader(utils::LineScanner& sc, const HeaderSource& from = {});
/// As ParseObsHeader, but hands back the header built so far with the error.
std::pair<RinexObsHeader, std::optional<Error>> ParseObsHeaderPartial(utils::LineScanner& sc,
                                                                      const HeaderSource& from = {});

/// The error that tells the header parser an observation-type record read one line too far.
const Error& ErrObsTypesHeaderInterrupted();

Result<TimeGNSS> ParseTimeGNSS(std::string_view line);
Result<LeapSeconds> ParseLeapsec(std::string_view line);
Result<LeapSeconds> ParseLeapsecLoosely(std::string_view line);
Result<std::vector<double>> ParseFloats(std::string_view text, int n);
Result<std::vector<double>> ParseFloatsLoosely(std::string_view text, int n);

/// "Mandatory", "Optional" or "Not supported".
std::string_view HeaderParamAttribute(std::string_view label, std::string_view version);
/// The 39 observation-header labels in writing order.
const std::vector<std::string_view>& ObsHeaderLabels();

/// "# / TYPES OF OBSERV" lines (body and label).
std::vector<std::string> ObsTypesToHeaderRinex2(const common::ObsTypes& t);
/// "SYS / # / OBS TYPES" lines.
std::vector<std::string> ObsTypesToHeaderRinex3(const common::ObsTypes& t);
/// "GLONASS SLOT / FRQ #" lines.
std::vector<std::string> GloFreqNumberToHeaderRinex3(const common::GloFreqNumber& g);
/// "PRN / # OF OBS" bodies.
std::vector<std::string> ObsCountsToHeaderRinex3(const common::ObsCounts& c, const common::ObsTypes& t);

/// Replaces control characters by blanks (texts from options, configuration and file names
/// that are formatted into fixed columns).
std::string SanitizeHeaderText(std::string_view s);

}  // namespace kavro::rinex
