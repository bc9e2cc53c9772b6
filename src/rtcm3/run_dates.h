#pragma once
// The dates of a dorvan run, settled from the facts of its first pass (stream_facts.h) before
// anything is converted.
//
// An RTCM 3 stream states its time piecewise: an MSM7 time tag is a time of week (a GLONASS one
// a day of week and a time of day, the day sometimes left open); a Keplerian ephemeris names a
// week (GPS and QZSS modulo 1024) and its clock time's second of week; a GLONASS ephemeris a time
// of day, and perhaps its day within a four-year interval (Nt) and the interval (N4); a 1013 the
// whole date. Each message offers the dates it may state, weighed by what it is:
//
//  - Facts, each one date: a 1013's; a Keplerian clock time more than six hours from its week's
//    edge (a record is sent within hours of its clock time, so only one near the edge can lie
//    in the week beside the one named); a GLONASS day. The 1024-week era of GPS and QZSS weeks
//    and the four-year interval of a GLONASS day are inference: those the other facts of the run
//    lie in, else those of the date given, else the latest that is not after the clock.
//  - A fact against most of the facts around it in the stream (a 1013 a week ahead, a broadcast
//    days old, a GLONASS day that is not the one the rest state) moves nothing, and is named in a
//    warning. Where one stands against one, a Keplerian week outranks a 1013, and both a GLONASS
//    day. A record near the edge sent amid epochs stands for a fact that agrees with the week it
//    names, or with its reading as sent in that week.
//  - A Keplerian record near the week's edge offers two readings: the week it names as the week
//    it was sent in (what a receiver puts on the wire), and as the week of its clock time (what a
//    stream re-encoded from RINEX navigation data carries). Where the two place its stretch
//    alike, one whole vote; else half a vote each, the first breaking a tie. A set re-sent after
//    its successor took over (sent more than 90 minutes after its clock time, or first read an
//    hour or more older than a set of its satellite already read amid its stretch) votes for
//    nothing: it dates only itself.
//  - Observation epochs: consecutive MSM7 messages less than an hour apart (in time of week)
//    form a stretch whose epochs follow each other. Each stretch takes the week most of the
//    facts sent while it was recorded name; a stretch whose facts name two weeks (two sessions
//    a whole number of weeks apart at the same time of week) is two stretches, split where the
//    later week's facts begin (a record of two readings going with the votes around it). Without
//    facts: the weeks the records near the edge sent with it support most (by day where its
//    epochs leave their day of week open); the facts of other files whose times fit its time of
//    week; the weeks other files' records near the edge name (where as many name each of two
//    weeks, the week most of their two readings share); the stretch before or after it; the
//    first date the run states; the date given; the clock.
//  - A record that states no date of its own (a clock time near the week's edge, a GLONASS
//    time of day without its day, or with a day overruled) takes the candidate nearest the
//    epochs and 1013 dates around it in its file: sent amid them, that reading is its own, a
//    set re-sent up to three days late included (it dates nothing else). Across a pause, or in a
//    file without them, the facts nearest it and the order of its file's and its satellite's
//    sets; in a file without facts, the candidates of its neighbours that lie together; else the
//    date given (a date at 00:00:00 names its day) or the clock.
//
// Memory: per MSM7 message what the first pass keeps (stream_facts.h) and its epoch, both packed
// to about a byte each where the stream is steady (epoch_store.h); the second pass takes the
// messages in reading order into the order of their epochs through a bounded heap
// (run_inputs.h).

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/gtime.h"
#include "rtcm3/ephemeris.h"
#include "rtcm3/epoch_store.h"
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
  EpochTimes EpochNs;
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
