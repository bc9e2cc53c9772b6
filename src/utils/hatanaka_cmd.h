#pragma once
// The external Compact RINEX decompression command (CRX2RNX or the configured one), for users who
// choose it over the built-in decoder.

#include <string>

#include "common/error.h"
#include "utils/line_scanner.h"

namespace kavro::utils {

/// Runs cmd, found on the executable search path (or the path itself when it holds a '/'),
/// with no arguments and standard error discarded; a feeder thread writes it the lines of in,
/// each with a line feed, and the returned scanner reads what it writes as it comes, so memory
/// stays bounded whatever the command writes. in must outlive the scanner. Errors returned
/// here: the lookup or start failure (in is then untouched). A read error of in, or the command
/// ending with a non-zero status or by a signal ("CRX2RNX: exit status 1", "CRX2RNX: signal:
/// killed"), is the scanner's Err() after the lines the command did write. A scanner dropped
/// before the end kills the command; either way it is reaped.
Result<LineScanner> NewHatanakaRinexScanner(LineScanner& in, const std::string& cmd);

}  // namespace kavro::utils
