#pragma once
// The dating of a dorvan run (run_dates.h), shared by the files that hold its steps: the era
// and the facts (run_dates.cpp), the stretches of observation epochs (stretch_dates.cpp) and
// the records that state no date of their own (record_dates.cpp).
//
// The steps, in order (Dating::Settle): the 1013s set against the records of their time
// (markLoneDates); the era; the stretches of epochs; what each record states (candidatesOf: one
// date, or near the week's edge two a week apart); the facts checked against their neighbours
// (checkFacts); the votes of each stretch (collectVotes: facts sent amid it, whole; records near
// the edge sent amid it, a whole vote where their two readings place it alike, else half a vote
// for each; facts and records near the edge of other files that fit its times); stretches
// split where their facts name two weeks (splitStretches); each placed by the strongest of its
// votes, else by its neighbours, the date given or the clock (placeStretches, fallback); the
// records dated (resolveRecords). A Vote with k2 is a record of two readings; decide() and
// edgeWeek() weigh it by halves, splitStretches() takes the reading of the votes around it.

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/gnss_time.h"
#include "rtcm3/run_dates.h"
#include "utils/timeutil.h"

namespace kavro::rtcm3::dating {

constexpr Duration kDay = kHour * 24;
constexpr Duration kWeek = kDay * 7;
constexpr Duration kHalfWeek = kWeek / 2;
constexpr Duration kBDTBehindGPS = kSecond * 14;
// Consecutive observation messages further apart start a new stretch of the stream, placed by
// its own evidence: a log may hold sessions days apart.
constexpr Duration kStretchGap = kHour;
// A Keplerian clock time this near its week's edge may lie in the week beside the one named: a
// set sent late on Saturday for Sunday 00:00 names the old week, one sent early on Sunday for a
// time before the edge the new one. Farther from the edge the week named is the clock time's.
constexpr Duration kEdge = kHour * 6;
// A Keplerian set is sent at most this long before its clock time (GPS sends a set up to two
// hours ahead of it).
constexpr Duration kAhead = kHour * 3;
// A Keplerian record sent this long after its clock time is a set re-sent after its successor
// took over (a receiver or caster re-sending the set it had): it dates nothing but itself.
constexpr Duration kStale = kMinute * 90;
// A set re-sent this long after its clock time, at most, is still read at the clock time
// nearest the epochs around it (a caster that keeps re-sending what it had).
constexpr Duration kStaleReach = kHour * 72;
// A session sends its first epoch or date this soon after it starts.
constexpr Duration kSessionStart = kMinute * 10;
// A Keplerian record whose clock time of week lies this near the epochs' was sent while they
// were recorded: the week it names is theirs.
constexpr Duration kFresh = kHour * 6;
// Two facts sent at one moment of a stream state times within this of each other: records are
// sent hours before (GPS) or after (Galileo, BeiDou) their clock times.
constexpr Duration kAgree = kHour * 12;
// The facts on each side of a fact that check it.
constexpr int kNeighbours = 4;
// A fact with none beside it in its file further than this from every other of the run states
// no date of this run.
constexpr Duration kYear = kDay * 365;
// The facts nearest a record in its file that date it where nothing else in the file does.
constexpr size_t kWindow = 8;
// A stretch with fewer facts of its own weighs those of other files that fit its times too.
constexpr long kOwnFacts = 3;
// The facts of one file that a stretch with few of its own weighs, at most: enough to find the
// weeks they name and where each begins and ends.
constexpr size_t kSampledFacts = 2048;

// d over q rounded to the nearest whole number, halves up.
inline int64_t nearestMultiple(Duration d, Duration q) {
  int64_t k = d / q;
  const Duration r = d - q * k;
  if (r * 2 >= q) {
    ++k;
  } else if (r * 2 < -q) {
    --k;
  }
  return k;
}

// d less the whole multiple of q nearest it.
inline Duration fold(Duration d, Duration q) { return d - q * nearestMultiple(d, q); }

// d modulo q, in [0, q).
inline Duration posMod(Duration d, Duration q) {
  const Duration r = d % q;
  return r < Duration() ? r + q : r;
}

// Whether t lies within reach of a GPS week's edge, on either side.
inline bool nearWeekEdge(Time t, Duration reach) {
  const Duration tow = posMod(t.Sub(common::GpsOrigin()), kWeek);
  return tow <= reach || tow >= kWeek - reach;
}

inline Time gpsOfUtc(Time utc) { return utc.Add(kSecond * utils::GPSLeapSec(utc)); }
inline Time utcOfGps(Time gps) {
  const Time approx = gps.Add(-(kSecond * utils::GPSLeapSec(gps)));
  return gps.Add(-(kSecond * utils::GPSLeapSec(approx)));
}

inline Time fromNs(int64_t ns) { return common::GpsOrigin().Add(Duration(ns)); }
inline int64_t toNs(Time t) { return t.Sub(common::GpsOrigin()).Nanoseconds(); }

// The kinds of facts, in the order of trust where one stands against one: GLONASS days are
// often sent wrong, a 1013 is the reference station's own clock, a Keplerian week is the
// satellite's.
enum class Kind : uint8_t { Glonass, Msg1013, Kepler };

struct Fact {
  Time t;  // GPS time
  uint32_t seq = 0, lastSeq = 0;
  uint32_t src = 0;  // the 1013 (RunFacts::Dates) or the record
  uint16_t file = 0;
  Kind kind = Kind::Kepler;
  bool accepted = true;
};

// How a Keplerian message counts its weeks.
struct WeekCount {
  Time origin;
  bool tenBits = false;  // GPS and QZSS: modulo 1024
  Duration toGps;        // added to a time of the system to have GPS time
};
inline WeekCount weekCount(uint16_t type) {
  switch (type) {
    case 1042: return {common::BeiDouOrigin(), false, kBDTBehindGPS};
    case 1045:
    case 1046: return {common::GalileoOrigin(), false, {}};
    default: return {common::GpsOrigin(), true, {}};
  }
}

// What a record states of its clock time, in GPS time.
struct Candidates {
  Time c0;                   // in the week it names (GPS and QZSS: in the era of the run)
  std::optional<Time> alt;   // near the week's edge: the same time in the week beside
  Time weekStart;            // the week it names
  bool fact = false;         // c0 is stated outright
  bool dated = false;        // it states a clock time at all
  bool n4Overruled = false;  // GLONASS: its four-year interval is not the run's
};

// The UTC clock time of a GLONASS record: tb in the Moscow day Nt of the four-year interval N4.
inline Time gloStated(int n4, int nt, int tb) {
  const Time start = Time::Date(1996 + 4 * (static_cast<int64_t>(n4) - 1), 1, 1, 0, 0, 0, 0);
  return start.Add(kDay * (nt - 1)).Add(kSecond * (static_cast<int64_t>(tb) * 900 - common::kGlonassAheadOfUtcSec));
}
// The four-year interval that puts day nt, tb nearest ref (UTC).
inline int nearestInterval(int nt, int tb, Time ref) {
  const int around = static_cast<int>((ref.Year() - 1996) / 4) + 1;
  int best = std::max(1, around);
  for (int n = std::max(1, around - 1); n <= around + 1; ++n) {
    if (gloStated(n, nt, tb).Sub(ref).Abs() < gloStated(best, nt, tb).Sub(ref).Abs()) best = n;
  }
  return best;
}
// The latest four-year interval that does not put day nt, tb after notAfter (UTC).
inline int latestInterval(int nt, int tb, Time notAfter) {
  for (int n = std::max(1, static_cast<int>((notAfter.Year() - 1996) / 4) + 2); n > 1; --n) {
    if (gloStated(n, nt, tb) <= notAfter) return n;
  }
  return 1;
}

// What places a stretch, strongest first.
// The last, a record near the week's edge in another file read in the week it names, only
// helps to cut a stretch.
enum class VoteClass : uint8_t { Fact, Sending, OtherFile, OtherEdge };
struct Vote {
  VoteClass cls;
  int64_t k;  // the stretch's shift
  uint32_t seq;
  Kind kind;
  Time t;             // the time the fact states (GPS time)
  int64_t fact = -1;  // the fact (in facts_), for a vote of class Fact
  // A record near the week's edge whose two readings place the stretch in two weeks (or days):
  // the other shift. Each reading weighs half a vote, k (the week the record names) breaking
  // a tie.
  std::optional<int64_t> k2 = std::nullopt;
};

// Consecutive epochs without a gap; their times are known up to a whole number of weeks (of
// days where none names its day of week).
struct Stretch {
  size_t first = 0, last = 0;  // epochs
  bool weekKnown = false;
  std::vector<Vote> votes;
  std::optional<int64_t> shift;  // placed: its epochs lie at their relative times + shift × Q()
  bool byEvidence = false;       // placed by facts or records sent while it was recorded
  bool byOtherFiles = false;     // ... by the facts of other files alone
  bool walked = false;           // the facts of other files walked against it (walkOtherFiles)
  // Cut from a longer stretch where the facts of other files begin a week: that week.
  std::optional<int64_t> cutWeek;
  // With facts of its own enough to place it: the votes of other files' facts and records
  // near the week's edge, kept apart (cutWhereOwnFactsEnd), and whether they were walked.
  std::vector<Vote> others;
  bool othersWalked = false;
  // Records near the week's edge sent amid it hours after their clock times (re-sent after
  // their successors took over, or a set for before the edge sent after it): they vote for
  // nothing, but bound it to the weeks (or days) of their two readings where nothing else of
  // the run places it (fallback).
  std::vector<Vote> late;
  Duration Q() const { return weekKnown ? kWeek : kDay; }
};

// The shift most votes of class cls agree on; of equals, the one with the most trusted kind
// among its votes, then the later. None without such votes.
inline std::optional<int64_t> decide(const std::vector<Vote>& votes, VoteClass cls) {
  // shift -> votes (a whole vote counts 2, each reading of a vote of two readings 1), most
  // trusted kind, votes that name it first
  std::map<int64_t, std::tuple<int, int, int>> count;
  for (const Vote& v : votes) {
    if (v.cls != cls) continue;
    auto& [n, trust, first] = count[v.k];
    n += v.k2 ? 1 : 2;
    ++first;
    trust = std::max(trust, static_cast<int>(v.kind));
    if (v.k2) {
      auto& [n2, trust2, first2] = count[*v.k2];
      ++n2;
      trust2 = std::max(trust2, static_cast<int>(v.kind));
    }
  }
  std::optional<int64_t> best;
  for (const auto& [k, c] : count) {
    if (!best || c >= count[*best]) best = k;
  }
  return best;
}

// The shifts that votes of class cls weigh most, where more than one weighs as much (records near
// the week's edge whose two readings place the stretch in two weeks, as many for each); else none.
inline std::vector<int64_t> tiedShifts(const std::vector<Vote>& votes, VoteClass cls) {
  std::map<int64_t, int> weight;  // a whole vote counts 2, each reading of a vote of two readings 1
  for (const Vote& v : votes) {
    if (v.cls != cls) continue;
    weight[v.k] += v.k2 ? 1 : 2;
    if (v.k2) ++weight[*v.k2];
  }
  int most = 0;
  for (const auto& [k, n] : weight) most = std::max(most, n);
  std::vector<int64_t> out;
  for (const auto& [k, n] : weight) {
    if (n == most) out.push_back(k);
  }
  if (out.size() < 2) out.clear();
  return out;
}

class Dating {
 public:
  Dating(const RunFacts& f, Time apr, bool aprGiven, bool fixAprDate)
      : f_(f), apr_(apr), aprGiven_(aprGiven), fix_(aprGiven && fixAprDate) {
    // A date given at 00:00:00 names the whole day.
    const Time until = aprGiven && apr.Truncate(kDay) == apr ? apr.Add(kDay - kNanosecond) : apr;
    given_ = {apr, until, DateSource::Given};
  }

  RunDates Settle();

 private:
  // ---- the era of GPS weeks and GLONASS four-year intervals ----

  // The date the stream's full dates lie around (1013s, Galileo and BeiDou weeks, GLONASS days
  // with their interval): their median; else the date given; else the clock, and then the latest
  // era not after it. withoutLone: only the facts not found against the rest.
  void settleEra(bool withoutLone);
  // A 1013 sent amid epochs (between two of its file a stretch's gap apart at most) states
  // their instant. Where Keplerian records of any file have clock times within kAgree of those
  // epochs' time of week, and either its date does not fit that time of week or no record lies
  // within kAgree of it (GPS and QZSS compared modulo their 1024 weeks), it is a lone fact
  // against the records of its time, when they outnumber the 1013s within kAgree of it: it
  // takes no part in the era (a 1013 of another era would read every GPS week there), dates
  // nothing and is named. A 1013 without records of its time (files of other days) is kept.
  // One not amid epochs is set beside the facts of its file alone.
  void markLoneDates();
  bool eraFactsAccepted() const;
  bool eraFromClock() const;

  // ---- what each record states, and the facts of the run ----

  void readFacts();

  Candidates candidatesOf(const EphRecord& rec) const;

  // A fact against most of the facts around it in the stream (those that agree among
  // themselves) is set aside; one against as many, when they are of a more trusted kind. Only
  // facts of one stretch of a file are set beside each other: sessions days apart, or files of
  // other days, each state their own dates. Nor is one set aside that those on one side of it
  // agree with and do not outweigh: it begins or ends a session (in a file without epochs,
  // nothing else parts two sessions). One with none beside it in its file is set beside the
  // run's other facts: more than a year from all of them, it is set aside.
  void checkFacts();

  // The facts set aside, named.
  void sayLoneFacts() const;
  // Names a fact set aside: a 1013 or a Keplerian record (a GLONASS day is named where its
  // record is dated).
  void sayLone(const Fact& fa) const;

  // A fact's time as its message states it: UTC for a 1013 and GLONASS, the system's own time
  // for a Keplerian clock time.
  Time shownTime(const Fact& fa) const;

  // ---- observation epochs ----

  // An epoch's time within its stretch, before the shifts; once the epochs are settled, its time.
  Time rel(size_t i) const;

  // Epochs in stretches, each time known up to its stretch's shift.
  void buildStretches();
  size_t stretchOf(size_t epoch) const;
  // The last epoch before message seq and the first after it, in file (-1 for none).
  std::pair<int64_t, int64_t> epochsAround(uint32_t seq, uint16_t file) const;

  // The stretch that a time stated at message seq speaks of (the one it lies in, or of the two
  // it lies between the one whose time of week it fits), and the epoch there; none without
  // epochs in its file.
  std::optional<std::pair<size_t, size_t>> stretchAt(uint32_t seq, uint16_t file, Time when) const;

  // The votes of each stretch. A record near the week's edge in another file is read in the week
  // it names, unless that puts it more than kAgree before the latest fact or record read before
  // it in its file while the week beside does not: a file's records come in time order (a set
  // for Sunday sent late on Saturday names the week that is ending). Nor is it read at a clock
  // time where another set of its satellite (another body: EphRecord::Body), a fact or a record
  // read before it in its file, lies, while its other reading is free: a satellite sends one set
  // for a clock time (a session that begins as the GPS week turns sends its first BeiDou set in
  // the BeiDou week that is ending, at the week and clock time of the set sent a week before).
  // A record whose readings both lie more than kAgree from the latest time read before it in its
  // file and from the next fact or record of its file is a stray: it sets no latest time for
  // those after it (where records are dated, one far from everything around it dates nothing
  // else either). A fact of another file sent amid the epochs of a stretch dates that stretch;
  // for another stretch that holds epochs of one of its systems, it names a week only where that
  // keeps the two in the order they are read (outOfOrderWithOwner): a receiver records an instant
  // once and its log is read in time order, so two such stretches that state the same times of
  // week are sessions a whole number of weeks apart, and the facts near one's edge say nothing of
  // the other's week.
  void collectVotes();
  // Whether stretch si, shifted by k, breaks the order read with the stretch fact i was sent amid
  // (in its file), at the shift that fact gives that stretch, where both hold epochs of a system:
  // read before it, it ends after that one starts, or read after it, starts before that one
  // ends, by more than kStretchGap. Before the stretches are split (factOwner_).
  bool outOfOrderWithOwner(size_t si, int64_t k, size_t i) const;

  // Of list (indices of facts_, ascending), those a stretch weighs: all where they are at most
  // kSampledFacts; else, in time order, the first and the last of each run without a pause of
  // b and one in each b between, b the least (doubling from a second) that keeps at most that
  // many. Taken by time, not by place in the file: where a session's facts begin and end is
  // kept to the fact, however many facts other sessions hold, and every stretch reads the
  // weeks' first facts alike. Ascending, as list.
  std::vector<size_t> sampleFacts(const std::vector<size_t>& list) const;

  // The facts of other files beside a stretch longer than its times repeat (a week, less the hours a
  // record is sent from its clock time on either side), where each fact's time fits several places
  // in it: walked in time order against its epochs, read without a pause. The facts before the
  // stretch are passed over; each after goes where it follows the one before (not before it by more
  // than kFresh), in the latest week that allows: after a pause in the facts of whole weeks, where
  // the epochs run on without one, the times go on in a later week (sessions a whole number of weeks
  // apart, their times of week following on). The first fact that fits nowhere in it ends the walk:
  // it and those after are another stretch's. Of the walks from each week that puts a fact in the
  // stretch, the one that places the most facts, of equals the one whose first lies nearest the
  // stretch's start. A record near the week's edge, in the order sent, takes of the two times it may
  // lie at the one nearer the placed fact or edge record of its file sent last before it, or the
  // placed fact sent first after it, in that one's week: it then counts where the weeks begin and
  // end, as a fact does (a session that begins or ends at the edge has no fact for hours; its edge
  // records follow on from each other). Where another set of its satellite, a fact or a record
  // read before it in its file, lies at the time taken while the other is free, the other, in the
  // week beside: one set for a clock time, as in collectVotes.
  void walkOtherFiles(Stretch& s, size_t si, const std::vector<bool>& ownFile,
                      const std::vector<std::vector<size_t>>& factsOfFile,
                      const std::vector<std::vector<uint32_t>>& edgeOfFile) const;

  // A stretch whose facts name two weeks, each in a run of facts of its own, holds two sessions
  // a whole number of weeks apart at the same time of week: it is cut where the later run
  // begins, or at an epoch that does not follow the one before it of its system, between them.
  // One with few facts of its own is cut where the facts of other files name another week
  // (otherFileCuts); one whose own facts name one week, where those cover only part of its
  // times, the same way (cutWhereOwnFactsEnd).
  void splitStretches();

  // Of the weeks the facts of other files name for a stretch, the one whose facts cover its
  // times best: the least time between the first of them and its first epoch and between the
  // last and its last (two sessions of like times of week in one file each take their own);
  // of equals, the one named most. None without such facts.
  std::optional<int64_t> bestCovering(const Stretch& s, int* named = nullptr) const;

  // The pieces of s that start at cuts (ascending epochs), with the votes of each: the facts
  // sent while it was recorded, and those of other files that fit its times. A piece's own
  // votes begin at its first epoch, or where begins (one per cut) has it begin earlier: the
  // facts of a later week sent before the epoch where the run of them cuts the stretch are
  // the later session's (a session begins by sending the records it holds, before its first
  // epoch), not the one before it.
  void splitAt(const Stretch& s, std::vector<size_t> cuts, std::vector<Stretch>& out,
               const std::vector<uint32_t>& begins = {}) const;

  // Where the facts of other files cut a stretch: where they name weeks one after the other in
  // the stretch's times, each by two facts or more, those of a later week beginning later (they
  // may overlap by hours: records are sent hours before or after their clock times). A cut lies
  // where the later week's first clock time lies, less the hours between the stretch's first
  // epoch and the first clock time of its first week (the records' lead, alike in either
  // session). Where its first records lie near the week's edge (no facts), the lead is that of
  // its first record of any kind; the later week's first fact is then taken as late as well only
  // where records near the edge lie before it, after the earlier week's facts. Else that fact
  // stands for the later session's first record, and the records near the edge that name its
  // week, read in its times just before it (back to a clock time that only records of the
  // earlier week state: where the later session begins at the time of week the earlier ended,
  // records of both state the clock times between), stand before it: a session that begins
  // within the edge's hours has its first fact hours after its first record. Other files are
  // those that hold none of its epochs: a session split over files sends its records in each.
  // The epochs of a file come in time order: where a later week's facts name an earlier week
  // than those before them (records sent across the edge), there is no cut. Where the facts cut it, each piece takes the week of the
  // facts that begin it (pieceWeeks, one more than the cuts; none for a piece that cannot be
  // told): the records of the session before, sent ahead, may cover the first hours of the next
  // as well as its own.
  std::vector<size_t> otherFileCuts(const Stretch& s, std::vector<std::optional<int64_t>>* pieceWeeks = nullptr) const;

  // A stretch whose own facts name one week, where they cover only part of its times: the facts
  // of other files are facts too, and cut it as they cut a stretch with few of its own
  // (otherFileCuts). Its own facts date only the piece they lie in: a piece with kOwnFacts or
  // more of them keeps their week (most of them), and where the other files' facts name another
  // week for it, there is no cut; a piece with fewer takes the week of the other files' facts,
  // two or more, as a stretch with few of its own does (a lone fact against many moves nothing,
  // and is named where the piece is placed). One piece at least is dated so: two sessions a
  // week apart at one time of week, one of them alone sending 1013s, their ephemerides logged
  // to another file. A piece's own facts begin with those of its week sent after the epoch
  // before its first: a session sends its dates as it starts. Appends the pieces to out; false,
  // and nothing appended, where they do not cut it so.
  bool cutWhereOwnFactsEnd(const Stretch& s, std::vector<Stretch>& out) const;

  // Where a stretch is cut between the fact at seq lastOld and the first fact of the later
  // week: where a file ends between them; at the first epoch between them that does not come
  // after the one before it of its system (a time of week that starts again); else, where that
  // fact is a 1013 (an instant),
  // at the first epoch between them at or after it; else at the first epoch after it (a session
  // begins with the facts it sends). None when that leaves a piece empty.
  std::optional<size_t> cutBetween(const Stretch& s, uint32_t lastOld, const Vote& first) const;

  // The first date the stream states outright, in run order, with its time as stated (for
  // messages) and in GPS time; or the first epoch of a stretch placed by records sent with it.
  // Once the epochs are settled.
  std::optional<std::pair<Time, Time>> firstStated() const;

  // Where an epoch goes with its stretch's shift, before the epochs are settled.
  Time placedTime(size_t ei) const;
  // The distance of t from the date given, zero within it.
  Duration offGiven(Time t) const;
  // Where a stretch goes without evidence of its own: after the placed stretch before it (not
  // overlapping it by more than a gap), else before the one after it (by the date given where one
  // is and that does not put it later: the first stretch is the log's start, and the pause before
  // the next may be longer than their times of week show), else at the first date the run
  // states, else by the date given (which pins the log's start: where GLONASS copies without their
  // day come before its first epoch in its file, by the day their chain from that date reaches),
  // else in the week (or day) before the clock.
  // byGivenDate: set where the date given places the first stretch though a later one is placed.
  int64_t fallback(size_t si, const std::optional<Time>& runDate, bool* byGivenDate = nullptr) const;
  // Where the date given puts stretch si (the log's start), as fallback states.
  int64_t byGiven(size_t si) const;

  // Where a stretch's own facts name more than one week: the week most of those sent while its
  // epochs were name; else, where the facts sent just before its first epoch and just after its
  // last agree, theirs (a lone epoch amid a session's records, with another session's records
  // of the same time of week further on in the stream); on a side without facts, the record
  // near the week's edge sent nearest stands for them, by the week it was sent in. Where those
  // facts name two weeks, on each side the nearer in the stream of its fact and that record (a
  // lone epoch amid a session's records near the edge: the fact after it is the next
  // session's). With no facts of its own, where the records near the edge name more than one
  // week and none was sent amid its epochs, the same of the nearest of them on each side. None
  // otherwise.
  std::optional<int64_t> nearestFacts(const Stretch& s) const;

  // A stretch with no facts of its own or of other files, where other files hold records near
  // the week's edge in its times (a session wholly within hours of the edge, its ephemerides
  // logged apart): the week most of them name (as in one file, a record is read in the week it
  // names), two or more; of weeks named as often, none. A week that puts the stretch at or
  // before notBefore (the end of the stretch of its file before it) is not counted: a file's
  // epochs come in time order. For the same reason, of weeks named as often, a stretch that
  // another of its file follows (earliest) takes the earliest: two sessions a week apart at one
  // time of week, their records all near the edge, name one week each.
  std::optional<int64_t> edgeWeek(const Stretch& s, std::optional<Time> notBefore, bool earliest) const;

  void placeStretches();

  // Each epoch from the one before it in its stretch, the first from its stretch's place.
  void settleEpochs();

  // With the date given fixed: the epochs as the messages come from it.
  void epochsFromGiven();

  // A 1013, a Keplerian record or a GLONASS day: the stream dates itself.
  bool anyStated() const;

  // The date given far from the data's, or no date at all but the clock's.
  void sayWhatDatesTheRun() const;

  // ---- records that state no date of their own ----

  // What dates a record where the stream does not: the date given, else the day before the
  // clock (a GLONASS time of day).
  Reference weak() const;

  // When a GLONASS message of tb and tk was sent, beside its clock time t (UTC), in GPS time as
  // the epochs are: tk is the Moscow time of day of its frame. Seconds count here, where a
  // session's first record is set beside its first epoch.
  static Time sentAt(int tb, uint16_t tk, Time t);

  // When the stretch (by its place in time) had its next epoch due: its last epoch plus the
  // time between its last two, less 30 s for tk's resolution.
  int64_t nextDue(size_t span) const;
  // Whether the run's epochs are all of one instant (one stray message, no session of epochs).
  bool oneInstant() const;

  // The stretch (by its place in time) whose span t lies in or nearest; -1 without stretches.
  int64_t spanOf(Time t) const;

  // How far t lies from the spans of the stretches, zero within one.
  Duration offSpans(Time t) const;

  // How a reference measures a candidate: from the evidence on both sides, the nearer of them
  // (never the days between, where a pause lies); from a date given, its span; from the run's
  // epochs, the nearest of them.
  Duration distance(const Reference& r, Time t) const;

  // The reference of a record at message seq of file: the epochs and 1013 dates around it in the
  // file, the one before and the one after (named by the nearer); across a pause between them, the
  // facts sent between (factsNear), reaching back to the epoch or date before where no fact is sent
  // between it and the record (a session sends its records for a while after its last epoch). An
  // epoch alone in its stretch (one instant) is one message against the records around it: where
  // most of the facts of the file nearest the record (kWindow on each side), two or more, lie more
  // than kAgree from it, it is not taken (it stands for its own moment, not for a session it stands
  // apart from); nor where two or more facts of the file are sent between the two (they stand nearer
  // the record; one may be a broadcast days old), nor in a file without facts (the run's epochs,
  // below, date its records in the order they come, not each by the one instant). Else the facts of
  // the file nearest it; else the epochs of the whole run (observations logged to another file);
  // else the date given or the clock.
  Reference referenceAt(uint16_t file, uint32_t seq) const;

  // The facts of file on each side of message seq. Where the nearest on either side agree,
  // their time; else on each side the run of facts that agree with the nearest, in reading
  // order, where it holds two or more, else of the nearest on that side the most that lie
  // within half a day of each other (the latest of equals: no broadcast comes from the future):
  // their middle; the span from the one side's to the other's. None without facts; only the
  // facts from from up to before to (reading order) where given.
  std::optional<Reference> factsNear(uint16_t file, uint32_t seq, uint32_t from = 0, uint32_t to = UINT32_MAX) const;
  // The first of the accepted facts of file (factsOfFile_) sent at or after message seq.
  std::vector<size_t>::const_iterator factFrom(uint16_t file, uint32_t seq) const;

  // For each record near the week's edge: the time it and the records near the edge nearest it
  // in its file (reading order) lie around, for a record whose reference speaks for neither of
  // its candidates, or is only the date given, the clock, or the run's epochs where they are all
  // of one instant (one message of another file). Each may lie
  // in the week it names or the one beside; the time most of them lie within half a day of
  // wins, of equals the one that asks the fewest hours of the GPS and QZSS records among them
  // sent after their clock times (they are sent ahead of them), then the fewest between the
  // clock time and the week they name (a record is sent in the week it names, within hours of
  // its clock time), then the later. The hours outside the week alone make the two readings of
  // a run across the edge alike, and the records the window happens to hold on either side
  // would choose. The window ends at a fact of the file, sent between, that lies far from both
  // times the record may lie at: the records beyond are another session's. Where as many of the
  // window's records fit a time a week from the one chosen (records sent on one side of the
  // edge, all of one week, read alike in either), the records of the file that name the record's
  // week, up to such a fact, choose by the same rules where others than the record are among
  // them: all were sent in that week, and a window at the end of a session holds only its last
  // hour.
  void clusterEdgeRecords();

  // The least time a record of candidates c at t was sent after t, sent within the week it names.
  static Duration sentAfterClock(const Candidates& c, Time t);

  // How far t lies outside the week c names: the least time between its sending (in that
  // week) and its clock time.
  static Duration outsideWeek(const Candidates& c, Time t);
  // A record near the week's edge in a file without epochs or dates of its own, all of whose
  // facts lie on one side of it: those facts speak for one session, and the record may be of a
  // later (or earlier) one whose epochs another file holds. Where one of its two times lies
  // within kFresh of the run's epochs and an hour or more nearer them than the other, that one:
  // a record is sent while its session is recorded. Where they lie about as near (one session
  // ends at the time of week the next begins), the one that has it sent an hour or more nearer
  // them: it was sent in the week it names, at most kAhead before its clock time (a set that
  // names the week before its clock time's was sent before that week ended); a time that leaves
  // no such moment is not its own. None otherwise.
  std::optional<Time> nearerTheRun(uint16_t file, uint32_t seq, const Candidates& c) const;

  // The candidate of c nearest the reference; where the two lie about as near (evidence on both
  // sides of a pause), the one not more than kAgree before notBefore where only one is (the
  // latest clock time of the records before it in a file that has no epochs of its own: a
  // file's records come in time order, hours apart at most, and the run's epochs alone cannot
  // tell two sessions a week apart at one time of week); between two sessions' epochs, where
  // the week it names (in which it was sent) begins after the earlier session's next epoch was
  // due, the one nearer the later session (the earlier had ended; BeiDou's week begins 14 s
  // after GPS's, so a session that begins as the GPS week turns sends its first set in the week
  // before); else the one nearer the week the message names.
  Time nearestCandidate(const Candidates& c, const Reference& ref, std::optional<Time> notBefore = std::nullopt) const;

  // Evidence on both sides of a pause.
  static bool acrossPause(const Reference& ref) {
    return ref.Src != DateSource::Given && !ref.Run && ref.Until.Sub(ref.From) > kAgree;
  }
  // tb on the day nearest the reference (UTC; the Moscow day of tb need not be the UTC day of
  // the reference near midnight). From evidence on both sides of a pause, given the frame time
  // tk: the side its sending lies nearer, as a message is sent between the messages around it;
  // but the later side only when its sending lies within minutes of that side's start (a
  // session sends its epochs or dates as it starts, while the one before may send records for
  // a while after its last) or more than an hour after the earlier side's end. Without tk,
  // where the days nearest either side lie about as near, the later side's: a session begins by
  // sending the records it holds. From the run's epochs, of the days within an hour of one, the
  // first not before after (the copy of the file before it, less an hour: records come in time
  // order), else the first; of the day in the session of the copy before and one in a later
  // session, the later only where the first has it sent after the session's next epoch was due
  // (tk tells the sending to 30 s) and the later lies nearer that session's epochs; with none
  // within an hour of the epochs, the day nearest the copy before, of those tk does not have sent
  // more than an hour before it (copies come in the order sent). Given after otherwise, the first
  // day not before it less an hour (the copy before: of the same file, or where nothing in the
  // run dates the copies, of the files before it too).
  Time nearestDay(int tb, const Reference& ref, std::optional<Time> after = std::nullopt,
                  std::optional<uint16_t> tk = std::nullopt, int64_t current = -1) const;

  // The second warning of a GLONASS record dated by its reference: what it was.
  static void sayAssumed(const Reference& ref, Time toc);

  // Dates every record. A Keplerian record near the week's edge takes the candidate of its
  // reference (nearestCandidate; the cluster of edge records where the reference speaks for
  // neither; where the cluster fits a time a week from it as well, the candidate within kAgree of
  // the latest record of its file read before it, where one is: a file's records come in time
  // order; else nearerTheRun where its file's facts lie on one side of it only); then, where
  // another set of its satellite (another body: EphRecord::Body) lies at that time, a fact or a
  // record dated before it, and none at the other candidate, the other: a satellite sends one set
  // for a clock time (a session a week on at the same time of week, with no fact between, is not
  // the one before). A record dated before it does not hold the time where it lies there only in
  // the week after the one it names, which has it sent more than kAhead before it, and this one
  // lies there in the week it names: of two sets at one clock time, the one read outside the week
  // it was sent in moves (seen from the set read after, below), not this one a week further on.
  // Then, where that lies more than an hour before the latest set of its satellite
  // read before it in its file and the other candidate does not, the other: a satellite's sets come
  // in the order of their clock times. In a file that nothing of its own dates (no fact, no epoch),
  // the latest set read before it in the run, in the order the files are given: a log cut into
  // files goes on from one file to the next. Nor does a set that names a later week than that
  // latest set lie at its very clock time where that would have it sent more than an hour after its
  // clock time: it is of a session a week later. Where the latest set of its satellite read before
  // it is of its body and lies at its other time, it lies there too: the same set sent on both
  // sides of the week's edge names two weeks (only that one: a re-sent set follows its first
  // sending, and an older set with the same values is another set). Seen from the set read after, a
  // set at its very clock time that names an earlier week lies a week before it where the other
  // time would have it sent more than kAhead before it, and the sets of its satellite read before
  // it go with it. The copies of a GLONASS record without its day sent in a pause between two
  // sessions' epochs come in order: those of the session before, then those of the session after; a
  // copy of a satellite's tb that the session before sent in the pause stays with it, unless its
  // frame time has it sent after that session's next epoch was due (the next session may begin at
  // the time of day the one before ended). Where the run's epochs are one instant (one message) in
  // files without facts, the copies read before it go back from it in reading order, each on the
  // last day not after the copy after it (or the epoch) plus an hour; where a date is given and the
  // copies that follow each other from it reach the epoch's day at the last copy before it, they
  // keep those days (the date given pins the start, and neither sees a pause of days). Nor does
  // such an epoch make the copies of each file a chain of their own: those of all files follow each
  // other in the order the files are given, as where the run has no epochs.
  void resolveRecords();

  const RunFacts& f_;
  const Time apr_;
  const bool aprGiven_, fix_;
  Reference given_;
  Time era_;
  bool eraFromFacts_ = false;
  Time gloEra_;                // the era of GLONASS days without their interval
  bool gloEraLatest_ = false;  // ... the latest not after the clock
  std::vector<Candidates> cand_;
  std::vector<Fact> facts_;  // by seq
  std::vector<bool> dateAccepted_, recordAccepted_;
  std::vector<bool> loneDate_;  // by 1013: against the Keplerian records of its time
  std::vector<Stretch> stretches_;
  // By fact: the stretch it was sent amid (a vote of class Fact) and the shift it gives it; -1.
  std::vector<std::pair<int64_t, int64_t>> factOwner_;
  std::vector<uint32_t> stretchSystems_;            // by stretch, before the split: a bit a system
  std::vector<std::vector<size_t>> factsOfFile_;    // accepted, by seq
  std::vector<bool> anchoredFile_;                  // a file with epochs or accepted 1013 dates
  struct EdgeCluster {
    Time t;
    bool others = false;  // other records lie in it, not the record alone
    bool tied = false;    // as many lie within half a day of a time a week from it
  };
  std::unordered_map<uint32_t, EdgeCluster> edgeCluster_;  // by record
  // The run's epochs, by stretch: its first and last epoch, the least and the latest time, and
  // where its epochs do not come in time order, their sorted copy (in sortedParts_); -1 where
  // they do.
  struct RunPart {
    size_t first, last;
    int64_t lo, hi;
    int64_t sorted;
  };
  std::vector<RunPart> runParts_;
  std::vector<EpochTimes> sortedParts_;
  int64_t runFirst_ = 0, runLast_ = 0;  // the run's first and last epoch (ns)
  std::vector<std::pair<int64_t, int64_t>> spans_;  // first and last epoch of each stretch (ns)
  std::vector<int64_t> spanSteps_;                  // ... and the time between its last two epochs
  std::optional<std::pair<Time, Time>> stated_;     // as stated, and in GPS time
  bool startGiven_ = false;  // the date given places the first stretch, before a later one placed
  RunDates out_;
};

}  // namespace kavro::rtcm3::dating
