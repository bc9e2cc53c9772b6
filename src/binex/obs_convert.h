#pragma once
// Decoded 0x7f-05 epochs to one RINEX observation data set, written through the observation
// writer. Observation types are listed per system in order of first appearance (C, L, D, S of
// each signal; D only where some observable carries Doppler).

#include <map>
#include <string>
#include <vector>

#include "binex/obs_record.h"
#include "common/error.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_header_values.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::binex {

/// What the epochs declare: observation types, GLONASS channels sent in the observations, and
/// every GLONASS satellite observed.
struct ObsTypesAndGfn {
  common::ObsTypes Types;
  common::GloFreqNumber Gfn;         ///< satellites whose observables carried a channel (later ones win)
  std::vector<common::PRN> GloSats;  ///< GLONASS satellites observed, in order of first appearance
  /// Systems observed whose BINEX observation codes all give no RINEX signal, with those codes
  /// (ascending): they get no observation types, and their satellites are left out.
  std::map<common::SatSys, std::vector<int>> LeftOut;
};

/// Observation types and channels of the epochs. Observables whose signal gives no RINEX code
/// ("unknown…", "reserved…", outside the table) and satellites without a valid identity add
/// nothing.
Result<ObsTypesAndGfn> getObstypesAndGfn(const std::vector<Binex0x7fData>& epochs);

/// The epochs as observation records laid out on types, in input order (one per input epoch).
/// Satellites of a system without types are left out.
/// gfn holds the channel of every GLONASS satellite whose channel is known; a satellite missing
/// from it keeps its G1 and G2 carrier phases empty (their wavelength depends on the channel).
/// The input epochs are emptied as they are converted. With the debug switch the values go to
/// standard output.
Result<std::vector<rinex::ObsData>> convBinex0x7fsToObsData(std::vector<Binex0x7fData>& epochs,
                                                            const common::ObsTypes& types,
                                                            const common::GloFreqNumber& gfn);

/// Epochs of equal time merged into the first of them (satellites united; a value missing in the
/// first taken from a later one), then sorted by time.
void MergeEpochs(std::vector<rinex::ObsData>& epochs);

/// Converts the epochs and writes them as RINEX observation data of version `version` to path.
/// navGfn: GLONASS channels of the ephemerides of the same run; they override the observations'
/// channels and give one to observed satellites that sent none. phaseShift: a phase-shift table
/// (empty: none). Errors: the conversion's, the version conversion's and the writer's.
Status OutputRinexFrom0x7f(std::vector<Binex0x7fData> epochs, const common::GloFreqNumber& navGfn,
                           const std::string& path, const std::string& version, const rinex::OutOptRinexObs& opt,
                           const rinex::ObsHeaderConfig& conf, const std::string& phaseShift);

}  // namespace kavro::binex
