#pragma once
// Phase-shift tables ("G: L1C 0.25, L2W -0.25; G05: L1C 0.5", inline or one item per line of a
// file) applied to an observation data set, and the GLONASS frequency-number list
// ("R01:1,R02:-4").

#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/phase_shift.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"

namespace kavro::rinex {

/// Key text (system letter or satellite) → code text → shift, as read.
using PhaseShiftRaw = std::map<std::string, std::map<std::string, double>>;

/// The table for data of a RINEX version: codes looked up in that version's code tables.
Result<common::PhaseShifts> ReadPhaseShiftTable(std::string_view version, std::string_view table);
/// The raw table from a regular file of that name, else from the text itself.
Result<PhaseShiftRaw> ReadPhaseShiftData(std::string_view table);
Result<PhaseShiftRaw> readPhaseShiftFromFile(std::string_view path);
Result<PhaseShiftRaw> readPhaseShiftFromString(std::string_view text);
/// Adds one item's entries; later items override earlier ones code by code.
void appendPhaseShift(PhaseShiftRaw& raw, std::string_view item);
/// One item: (key, code → shift). Bad entries and values are skipped with a warning; an item
/// without ":" gives an error (and is dropped by the callers).
Result<std::pair<std::string, std::map<std::string, double>>> parsePhaseShiftString(std::string_view item);
common::PhaseShifts convPsRawToPhaseShifts(std::string_view version, const PhaseShiftRaw& raw);

/// A table's shifts added to the values of epochs laid out on given code lists.
class PhaseShifter {
 public:
  PhaseShifter(common::PhaseShifts ps, common::ObsTypes types);
  void Apply(ObsData& ep) const;

 private:
  common::PhaseShifts ps_;
  common::ObsTypes types_;
};

/// Adds the table's shifts to the values of obs and lists them in header comments.
Status ShiftPhase(ObsD& obs, std::string_view table);
/// ShiftPhase for epochs that come later: the header comments now, and the shifter for epochs
/// laid out on obs's code lists (obs.Data is left as it is).
Result<PhaseShifter> ShiftPhaseHeader(ObsD& obs, std::string_view table);

/// GLONASS frequency numbers from a regular file of that name, else from the text itself.
Result<common::GloFreqNumber> ReadGfn(std::string_view text);

}  // namespace kavro::rinex
