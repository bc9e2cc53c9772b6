#pragma once
// Decoded RTCM 3 ephemerides written as one RINEX navigation file: the whole set at once (from
// decoded messages), or while a run's inputs are read a second time (from its facts), with
// memory that does not grow with the number of records.

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_writer.h"
#include "rtcm3/ephemeris.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/run_inputs.h"
#include "rtcm3/stream_facts.h"
#include "utils/version_comment.h"

namespace kavro::rtcm3 {

/// The navigation data set of the ephemerides (one record per message, in reading order) with
/// its header: version as given, the tool's comment line, and the leap seconds in force at the
/// first record's clock time.
rinex::Ephemeris MakeNavData(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs, const std::string& version,
                             const utils::HeaderStamp& stamp, const std::string& versionComment);

/// MakeNavData, written to outFile (standard output when empty) with opt. Error, with nothing
/// written: version is not a supported RINEX version (the empty text included).
Status OutputRinexNav(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs, const std::string& outFile,
                      const std::string& version, const rinex::OutOptRinexNav& opt, const utils::HeaderStamp& stamp,
                      const std::string& versionComment);

/// The navigation file of a run, the same file OutputRinexNav writes for its messages: every
/// ephemeris message the first pass kept is one record, in reading order (with opt.SortPRN by
/// clock time, then satellite and kind), dated as dates settled, read again from inputs while
/// it is written. Error, with nothing written: version is not a supported RINEX version;
/// nothing is left to write after the selection; an input changed since the first pass.
Status StreamRinexNav(const RunFacts& facts, const RunDates& dates, RunInputs& inputs, const std::string& outFile,
                      const std::string& version, const rinex::OutOptRinexNav& opt, const utils::HeaderStamp& stamp,
                      const std::string& versionComment);

/// The text StreamRinexNav writes, as one string.
Result<std::string> StreamedNavText(const RunFacts& facts, const RunDates& dates, RunInputs& inputs,
                                    const std::string& version, const rinex::OutOptRinexNav& opt,
                                    const utils::HeaderStamp& stamp, const std::string& versionComment);

}  // namespace kavro::rtcm3
