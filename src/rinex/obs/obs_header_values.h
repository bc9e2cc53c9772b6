#pragma once
// Observation-header values chosen by the user, layered on a header in this order: the input
// file's own records, the configuration's obsheader section (Update), then the command-line
// header options (Modify). Each layer replaces a value only when it holds one.

#include <string>
#include <vector>

#include "common/header_opt.h"
#include "common/types.h"
#include "rinex/obs/obs_header.h"

namespace kavro::rinex {

/// The configuration's obsheader section, read by the command layer and handed to Update.
/// Antenna numbers are NaN when not configured.
struct ObsHeaderConfig {
  std::string Pgm, RunBy, Date;
  common::GloFreqNumber Gfn;
  rinex::Marker Marker;
  std::string Observer, Agency;
  rinex::Receiver Receiver;
  rinex::Antenna Antenna;
  std::string SNUnit;
  int RcvClkOffsAppl = -1;  ///< 0 or 1; -1 = not configured
  std::vector<std::string> DCBinfo, PCVinfo, ScaleFactor, PhaseShifts;
  std::string GloPhaseBias;
  rinex::LeapSeconds LeapSeconds;
  std::string DOI;
  std::vector<std::string> License, StaInfo, WaveLenFact, Comments;
};

/// The record that changes nothing (no configuration file read).
ObsHeaderConfig NewObsHeaderConfig();

/// Applies the configured values to h.
void Update(RinexObsHeader& h, const ObsHeaderConfig& c);
/// Applies the command-line values to h.
void Modify(RinexObsHeader& h, const common::HeaderOpt& o);

}  // namespace kavro::rinex
