#pragma once
// The dates of a dorvan run, settled from the facts of its first pass (stream_facts.h) before
// anything is converted.
//
// An RTCM 3 stream states its time piecewise: an MSM7 time tag is a time of week (a GLONASS one
// a day of week and a time of day, the day sometimes left open); a Keplerian ephemeris names the
// week it was sent in (GPS and QZSS modulo 1024) and its clock time's second of week; a GLONASS
// ephemeris a time of day, and perhaps its day within a four-year interval (Nt) and the interval
// (N4); a 1013 the whole date. What a message states outright is a fact, and inference only
// fills what the facts leave open:
//
//  - Facts: a 1013's date; a Keplerian clock time more than six hours from its week's edge (a
//    record is sent within hours of its clock time in the week it names, so only a clock time
//    near the edge can lie in the week beside); a GLONASS day. The 1024-week era of GPS and QZSS
//    weeks and the four-year interval of a GLONASS day are inference: those the other facts of
//    the run lie in, else those of the date given, else the latest that is not after the clock.
//  - A fact against the facts around it in the stream (a 1013 a week ahead, a broadcast days
//    old, a GLONASS day that is not the one the rest state) moves nothing, and is named in a
//    warning. Where one stands against one, a Keplerian week outranks a 1013, and both a GLONASS
//    day.
//  - Observation epochs: consecutive MSM7 messages less than an hour apart (in time of week)
//    form a stretch whose epochs follow each other. Each stretch takes the week most of the
//    facts sent while it was recorded name; a stretch whose facts name two weeks (two sessions
//    a whole number of weeks apart at the same time of week) is two stretches, split where the
//    later week's facts begin. Without facts: the week of transmission Keplerian records near
//    the edge name; the facts of other files whose times fit its time of week; the stretch
//    before or after it; the first date the run states; the date given; the clock.
//  - A record that states no date of its own (a clock time near the week's edge, a GLONASS
//    time of day without its day, or with a day overruled) takes the candidate nearest the
//    epochs and 1013 dates around it in its file; in a file without them, the facts nearest it;
//    in a file without facts, the candidates of its neighbours that lie together, the one the
//    weeks they were sent in agree with best; else the date given (a date at 00:00:00 names
//    its day) or the clock.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/gtime.h"
#include "rtcm3/ephemeris.h"
#include "rtcm3/stream_facts.h"

namespace kavro::rtcm3 {

/// What a record dated by inference was resolved against: the span from From to Until (the
/// evidence before and after it, or the day a date given names) and what it rests on.
struct Reference {
  Time From, Until;
  DateSource Src = DateSource::Ephemerides;
  /// The observation epochs of the whole run (From its first, Until its last): a candidate is
  /// as near as the epoch nearest it.
  bool Run = false;
};

/// The dates of a run, once settled.
struct RunDates {
  /// The epoch of each message of RunFacts::Epochs, GPS time in ns from the GPS origin.
  std::vector<int64_t> EpochNs;
  /// The clock time of each record of RunFacts::Records, in the time scale its message gives
  /// (GPS, Galileo and BeiDou time, UTC for GLONASS); unused for a GLONASS record that states no
  /// day, whose copies are dated one by one (DayLessToc).
  std::vector<Time> RecordToc;
  /// The clock time (UTC) of each copy of RunFacts::DayLess.
  std::vector<Time> DayLessToc;
  /// What the records dated by inference were resolved against, by record.
  std::unordered_map<uint32_t, Reference> RecordRefs;
  /// The same for each copy of RunFacts::DayLess.
  std::vector<Reference> DayLessRefs;
  /// The date the run rests on: its first epoch, else the first date it states, else the date
  /// given or the clock's.
  Time Date;

  /// The epoch of message i of RunFacts::Epochs.
  Time Epoch(size_t i) const;
};

/// Dates the messages of facts. apr: the date given (aprGiven; one of 00:00:00 names that whole
/// day), else the clock. A date given more than half a week from the first date the stream
/// states yields to it, with a warning, unless fixAprDate: then the epochs follow each other
/// from the date given, as the messages come. Where the first stretch of epochs states no date
/// and a later one does, the date given places the first (not after the later), and nothing
/// yields. With nothing to date the run but the clock, its week is the last that puts no epoch
/// after the clock, said once.
RunDates SettleDates(const RunFacts& facts, Time apr, bool aprGiven, bool fixAprDate);

}  // namespace kavro::rtcm3
