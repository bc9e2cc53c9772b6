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

/// Selects the records, fixes the header's system and version, and writes header and
/// records to `outfile` (standard output when empty). A file is written through a temporary
/// file in the same folder and renamed at the end, so a failed write leaves no partial file;
/// the failure is returned.
Status OutputNavRinex(const std::string& outfile, Ephemeris& eph, const OutOptRinexNav& opt);

/// The whole text OutputNavRinex writes (after it has changed `eph`).
std::string FormatNavRinex(Ephemeris& eph, const OutOptRinexNav& opt);

// The steps of OutputNavRinex, for a writer that has its records one at a time.

/// True when version (a RINEX version text) writes records of type t: RINEX 4 every kind,
/// earlier versions the broadcast ephemerides of their own layout.
bool NavRecordWritable(const NavDataType& t, const std::string& version);
/// Settles the header for records of sys (kSysMixed for several): its system, a version 2
/// raised to 3.04 for several systems (said), and the corrections in the version's layout.
void SettleNavHeader(RinexNavHeader& hdr, SatSys sys);
/// Why nothing is written when every record was left out: anySelected, some passed the
/// selection but none can be written in version.
Error NothingLeftToWrite(bool anySelected, const std::string& version);

}  // namespace kavro::rinex
