#pragma once
// The dates of a dorvan run. An RTCM 3 stream states its date only piecewise: an MSM7 time tag
// is a time of week (a GLONASS one a day of week and a time of day, the day sometimes left
// open), a Keplerian ephemeris names the week it was sent in and the clock time's second of
// week (GPS and QZSS the week modulo 1024), a GLONASS ephemeris a time of day and perhaps its
// day, a 1013 the whole date. Every message is dated from the stream's own evidence first, and
// from the evidence nearest it in the stream; a date given on the command line settles only what
// the stream leaves open, and the clock what nothing else settles.
//
// Observation epochs: consecutive MSM7 messages less than an hour apart form a stretch whose
// epochs follow each other (a GLONASS day left open takes its day from the epochs around it).
// Each stretch is placed by the evidence inside or next to it, strongest first: 1013 dates;
// the week of Keplerian records sent while the stretch was recorded (a record whose clock time
// of week lies within six hours of the epochs'); the day GLONASS records state, within half a
// week of what else places the stretch; the dates of older records. A stretch without evidence
// follows the stretch before it (or after it), else the first date the run states elsewhere,
// else the date given, else the clock.
//
// Ephemerides: each takes as its reference the epochs and 1013 dates around it in its file (the
// span between the one before and the one after); in a file without either, the clock times of
// the Keplerian records near it, the largest group of them within half a day (a broadcast days
// old or a false record does not move it; a clock time within a day of a week's edge may
// belong to the neighbouring week); else the date given or the clock. The records resolve
// against it (ephemeris.h).

#include <optional>
#include <span>
#include <vector>

#include "common/gtime.h"
#include "rtcm3/file_reader.h"

namespace kavro::rtcm3 {

/// The dates of a run, once settled.
struct RunDates {
  /// The epoch (GPS time) of each MSM7 message, the files' messages one after the other in
  /// reading order, as the conversion takes them; none for a message it leaves out.
  std::vector<std::optional<Time>> Epochs;
  /// Where each file's messages start in Epochs.
  std::vector<size_t> FileStart;
  /// The date the run rests on: its first epoch, else the first date it states, else the date
  /// given or the clock's.
  Time Date;

  /// The epochs of one file's messages.
  std::span<const std::optional<Time>> Of(size_t file) const;
};

/// Dates the MSM7 messages and the ephemerides of files (in run order). apr: the date given
/// (aprGiven; one of 00:00:00 names that whole day), else the clock. A date given more than
/// half a week from the first date the stream states yields to it, with a warning, unless
/// fixAprDate: then the epochs follow each other from the date given, as the messages come.
/// With nothing to date the run but the clock, its week is the last that puts no epoch after
/// the clock, said once.
RunDates SettleAprioriDate(std::vector<FileContent>& files, Time apr, bool aprGiven, bool fixAprDate);

}  // namespace kavro::rtcm3
