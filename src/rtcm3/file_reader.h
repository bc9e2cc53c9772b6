#pragma once
// One RTCM 3 file decoded whole: its frames cut out (frame_reader.h), each message dispatched to
// its decoder, and what the conversion needs kept in reading order — the MSM7 messages, the
// ephemerides and the dates 1013 messages give. The dates that ephemerides and 1013 messages
// lend each other are settled afterwards (SettleFileDates), once the starting date is known.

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

/// Walks the file's dated messages in order with a reference date that starts at apr: every
/// ephemeris other than GLONASS gets the reference date in force as its AprDate (it resolves
/// GPS and QZSS weeks); a valid 1013 sets the reference date and the file date to its own; every
/// 1019, 1042, 1044, 1045 and 1046 moves the reference date to its clock time and the file date
/// to that time when it is earlier. GLONASS ephemerides are left to SettleAprioriDate. Returns
/// the file date.
Time SettleFileDates(FileContent& f, Time apr);

/// The first date the file states outright, in reading order: a valid 1013 or the clock time of
/// a BeiDou or Galileo ephemeris (never a GLONASS one: its four-year interval may be years off).
/// nullopt when there is none.
std::optional<Time> FirstStatedDate(const FileContent& f);

/// The clock time of the file's first GPS or QZSS ephemeris, its 10-bit week taken in the latest
/// 1024-week era that does not put it after notAfter (no broadcast comes from the future);
/// nullopt when there is none. Dates a run where nothing else does.
std::optional<Time> FirstGPSDate(const FileContent& f, Time notAfter);

/// The a-priori date that fixes the week of the MSM time tags of a run over files (in order),
/// the dates of their ephemerides settled on the way.
///
/// The reference date: unless aprGiven (apr came from the user), the first date the files
/// state outright (FirstStatedDate), else that of the first GPS week (FirstGPSDate, not after
/// apr); GLONASS dates never stand in. A given date more than half a week from what the files
/// state outright (or the first GPS week in the era of apr) yields to it, with a warning, unless
/// fixAprDate. With no date anywhere apr is the clock: the week is the last that puts no epoch
/// after it, said once.
///
/// From the reference date, unless fixAprDate, the date moves back to any earlier file date
/// (SettleFileDates) and to the earliest clock time of an ephemeris other than GLONASS. Each
/// GLONASS ephemeris is dated against the run's own timeline: the latest 1013 date or
/// observation epoch (as the conversion resolves it from the returned date) read before it in
/// its file, else the first after it; in a file with neither, the reference date.
Time SettleAprioriDate(std::vector<FileContent>& files, Time apr, bool aprGiven, bool fixAprDate);

}  // namespace kavro::rtcm3
