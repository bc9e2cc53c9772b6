#pragma once
// MSM7 messages to a RINEX observation data set.
//
// An MSM7 time tag is a time of week (GLONASS: a day of week and a time of day); each message's
// epoch is the instant of that time in the week nearest the epoch resolved before it, the first
// one nearest the a-priori date, so that multi-day logs stay in order. Messages of one instant
// (the systems of an epoch arrive one message each) become one epoch; the epochs are put in
// time order.
//
// Two passes over the messages: the first finds the epochs, each system's observation codes
// (in order of first appearance) and the GLONASS frequency channels; the second stores every
// value at its code's place.

#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_header_values.h"
#include "rinex/obs/obs_writer.h"
#include "rtcm3/msm7.h"

namespace kavro::rtcm3 {

/// Values the writing program puts into output headers.
struct HeaderStamp {
  std::string Pgm;    ///< "kavro v.0.9.6"
  std::string RunBy;  ///< user name
  Time Now;           ///< the time of the run, UTC
  /// "20240131 09:05:07UTC".
  std::string Date() const;
};

/// GLONASS frequency channel (−7..6) per slot, from 1020 ephemerides.
using GloChannels = std::map<int, int>;

/// The instant of tow (ms from the start of a week, may be negative or beyond a week) in the
/// week whose start is nearest apr's: the week of apr (weekday taken in UTC), or the week
/// before or after it when that puts the instant nearer apr. Ties keep the earlier choice.
Time GuessToc(int64_t tow, Time apr);

/// The epoch of a message in GPS time, resolved against ref (GPS time): GLONASS time tags are
/// UTC and gain the leap seconds, BeiDou ones gain 14 s. A GLONASS day of 7 ("not given") puts
/// the time of day within 12 hours of ref.
Time EpochTime(const msm7Header& h, Time ref);

/// The observation data set of the messages (reading order), apr the a-priori date. nav holds
/// the GLONASS channels of ephemerides, used where a message gives none.
Result<rinex::ObsD> ConvMSM7Datas(const MSM7List& msms, Time apr, const GloChannels& nav,
                                  const HeaderStamp& stamp);

/// ConvMSM7Datas, then the configured header values, the phase shifts (table text or file name;
/// empty: none), a conversion when outVer is a RINEX 2 version, and the write to outFile with
/// opt. Nothing is written for an empty message list.
Status ConvMSM7DatasToRinex(const MSM7List& msms, const std::string& outFile, Time apr,
                            const std::string& outVer, const rinex::OutOptRinexObs& opt,
                            const rinex::ObsHeaderConfig& hdrConf, const std::string& phaseShift,
                            const GloChannels& nav, const HeaderStamp& stamp);

}  // namespace kavro::rtcm3
