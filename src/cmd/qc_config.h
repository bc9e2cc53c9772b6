#pragma once
// The quality-check settings read from the configuration file.

#include "qc/qc_option.h"

namespace kavro::cmd {

/// The defaults with the valid keys of the configuration's qc section applied (qc.elmask,
/// qc.elmaskSlipCount, qc.elmaskNumObsCount, qc.maxTimeGap, qc.slip.{mp,gf,mw}.{type,ref,thresh,
/// win}). Absent and invalid values leave the default, an invalid one with a warning.
qc::QcOption GetQcConfigFromConfFile();

}  // namespace kavro::cmd
