#pragma once
// Checks of the merge command's header options (--h.mname and its siblings): what the header
// cannot hold is refused or said, so that no header value is silently lost or made unreadable.

#include <string>

#include "common/header_opt.h"
#include "rinex/obs/obs_header.h"

namespace kavro::cmd {

/// Checks the number options (--h.aprx ... --h.antn) before the files are read. A
/// number the header cannot write (not finite, or wider than its 14 columns with 4 decimals)
/// is an error naming the option: false, and the run stops. A text that is no number, or that
/// has blanks around the number, stays ignored as ever, now with a warning naming the option.
bool HeaderNumbersUsable(const common::HeaderOpt& opt);

/// Warns for each text option that the observation header h (of its output version, after the
/// options were applied) does not write whole: a text longer than its field is cut to it, and
/// a record the version has no place for is left out, or kept only inside a comment block.
/// licenseText and stainfoText are the options as given (';' between lines).
void WarnHeaderTextsNotWritten(const common::HeaderOpt& opt, const std::string& licenseText,
                               const std::string& stainfoText, const rinex::RinexObsHeader& h);

}  // namespace kavro::cmd
