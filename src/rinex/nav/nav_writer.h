#pragma once
// Writing an Ephemeris as one RINEX navigation file.

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/nav/ephemeris.h"

namespace kavro::rinex {

/// What to write. A record dated exactly Stime or Etime is written; zero times mean no limit
/// only when the caller sets them so (the window is applied as given).
struct OutOptRinexNav {
  Time Stime;
  Time Etime;
  std::vector<SatSys> ExclSat;
  std::vector<PRN> ExclPRN;
  std::vector<SatSys> InclSat;
  std::vector<PRN> InclPRN;
  bool SortPRN = false;
};

/// Whether a record of satellite p dated t is written under o: within the time window (its ends
/// included) and the system and satellite selection.
bool NavSelected(Time t, const PRN& p, const OutOptRinexNav& o);

/// Converts the header's ionospheric and time-system corrections to the layout that the
/// header's Version writes (ION ALPHA/BETA <-> IONOSPHERIC CORR GPSA/GPSB, DELTA-UTC <->
/// TIME SYSTEM CORR GPUT, CORR TO SYSTEM TIME <-> GLUT) and warns about anything that the
/// version cannot carry.
void ConvertNavHeaderCorrections(RinexNavHeader& h);

/// The header of a file whose records written are of system sys (kSysMixed for several), as
/// OutputNavRinex settles it: sysErr (what Ephemeris::CheckSatSys says) as a warning, version 3.04
/// for several systems where a version 2 was asked for (with its warnings), the system, and the
/// corrections in the version's layout.
void SettleNavHeader(RinexNavHeader& hdr, SatSys sys, const std::optional<Error>& sysErr);

/// Selects the records, fixes the header's system and version, and writes header and
/// records to `outfile` (standard output when empty). A file is written through a temporary
/// file in the same folder and renamed at the end, so a failed write leaves no partial file;
/// the failure is returned.
Status OutputNavRinex(const std::string& outfile, Ephemeris& eph, const OutOptRinexNav& opt);

/// The whole text OutputNavRinex writes (after it has changed `eph`).
std::string FormatNavRinex(Ephemeris& eph, const OutOptRinexNav& opt);

}  // namespace kavro::rinex
