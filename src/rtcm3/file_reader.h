#pragma once
// One RTCM 3 file decoded whole: its frames cut out (frame_reader.h), each message dispatched to
// its decoder, and what the conversion needs kept in reading order — the MSM7 messages, the
// ephemerides and the dates 1013 messages give. The dates of a run are settled afterwards, over
// all its files (run_dates.h).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "rtcm3/ephemeris.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/msm7.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {

/// A date-bearing message in reading order: an ephemeris (Eph, index into Ephs) or the date of
/// a valid 1013 (Eph < 0).
struct DateEvent {
  int Eph = -1;
  Time Date;
  size_t MSMs = 0;  ///< MSM7 messages of the file read before it
};

/// What one file holds for the conversion.
struct FileContent {
  std::string Path;
  std::vector<std::shared_ptr<RTCMEphemeris>> Ephs;  ///< in reading order
  MSM7List MSMs;                                     ///< in reading order
  std::vector<DateEvent> Dates;                      ///< ephemerides and 1013 dates, in reading order
  std::map<int, int64_t> NotConverted;               ///< message numbers decoded by nobody, with their counts
  FrameStats Stats;
};

/// What kind of observation message the message number is, for those this tool does not convert
/// ("MSM4", "legacy observations"); empty for the others.
std::string_view ObservationKind(int type);

/// Decodes one input. Errors: the path cannot be opened or is not a regular file. A read error
/// later on ends the file with a warning ("failed to read RTCM file: ..."); what was read
/// before it is kept.
Result<FileContent> ReadRTCMFile(const std::string& path);
/// The same from any byte source; name is used in messages.
FileContent ReadRTCMStream(utils::ByteSource& src, const std::string& name);

/// The first date the file states outright, in reading order: a valid 1013 or the clock time of
/// a BeiDou or Galileo ephemeris (never a GLONASS one: its four-year interval may be years off).
/// nullopt when there is none.
std::optional<Time> FirstStatedDate(const FileContent& f);

/// The clock time of the file's first GPS or QZSS ephemeris, its 10-bit week taken in the latest
/// 1024-week era that does not put it after notAfter (no broadcast comes from the future);
/// nullopt when there is none. Dates a run where nothing else does.
std::optional<Time> FirstGPSDate(const FileContent& f, Time notAfter);

}  // namespace kavro::rtcm3
