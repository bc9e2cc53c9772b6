#include "rtcm3/run_dates.h"

#include <algorithm>
#include <map>

#include "common/gnss_time.h"
#include "common/log.h"
#include "rtcm3/obs_convert.h"
#include "utils/timeutil.h"

namespace kavro::rtcm3 {

namespace {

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
// A Keplerian record whose clock time of week lies this near the epochs' was sent while they
// were recorded: the week it names is theirs.
constexpr Duration kFresh = kHour * 6;
// Two facts sent at one moment of a stream state times within this of each other: records are
// sent hours before (GPS) or after (Galileo, BeiDou) their clock times.
constexpr Duration kAgree = kHour * 12;
// The facts on each side of a fact that check it.
constexpr int kNeighbours = 4;
// The facts nearest a record in its file that date it where nothing else in the file does.
constexpr size_t kWindow = 8;
// A stretch with fewer facts of its own weighs those of other files that fit its times too.
constexpr long kOwnFacts = 3;

// d over q rounded to the nearest whole number, halves up.
int64_t nearestMultiple(Duration d, Duration q) {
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
Duration fold(Duration d, Duration q) { return d - q * nearestMultiple(d, q); }

// d modulo q, in [0, q).
Duration posMod(Duration d, Duration q) {
  const Duration r = d % q;
  return r < Duration() ? r + q : r;
}

Time gpsOfUtc(Time utc) { return utc.Add(kSecond * utils::GPSLeapSec(utc)); }
Time utcOfGps(Time gps) {
  const Time approx = gps.Add(-(kSecond * utils::GPSLeapSec(gps)));
  return gps.Add(-(kSecond * utils::GPSLeapSec(approx)));
}

Time fromNs(int64_t ns) { return common::GpsOrigin().Add(Duration(ns)); }
int64_t toNs(Time t) { return t.Sub(common::GpsOrigin()).Nanoseconds(); }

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
WeekCount weekCount(uint16_t type) {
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
Time gloStated(int n4, int nt, int tb) {
  const Time start = Time::Date(1996 + 4 * (static_cast<int64_t>(n4) - 1), 1, 1, 0, 0, 0, 0);
  return start.Add(kDay * (nt - 1)).Add(kSecond * (static_cast<int64_t>(tb) * 900 - common::kGlonassAheadOfUtcSec));
}
// The four-year interval that puts day nt, tb nearest ref (UTC).
int nearestInterval(int nt, int tb, Time ref) {
  const int around = static_cast<int>((ref.Year() - 1996) / 4) + 1;
  int best = std::max(1, around);
  for (int n = std::max(1, around - 1); n <= around + 1; ++n) {
    if (gloStated(n, nt, tb).Sub(ref).Abs() < gloStated(best, nt, tb).Sub(ref).Abs()) best = n;
  }
  return best;
}
// The latest four-year interval that does not put day nt, tb after notAfter (UTC).
int latestInterval(int nt, int tb, Time notAfter) {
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
  Duration Q() const { return weekKnown ? kWeek : kDay; }
};

// The shift most votes of class cls agree on; of equals, the one with the most trusted kind
// among its votes, then the later. None without such votes.
std::optional<int64_t> decide(const std::vector<Vote>& votes, VoteClass cls) {
  std::map<int64_t, std::pair<int, int>> count;  // shift -> votes, most trusted kind
  for (const Vote& v : votes) {
    if (v.cls != cls) continue;
    auto& [n, trust] = count[v.k];
    ++n;
    trust = std::max(trust, static_cast<int>(v.kind));
  }
  std::optional<int64_t> best;
  for (const auto& [k, c] : count) {
    if (!best || c >= count[*best]) best = k;
  }
  return best;
}

class Dating {
 public:
  Dating(const RunFacts& f, Time apr, bool aprGiven, bool fixAprDate)
      : f_(f), apr_(apr), aprGiven_(aprGiven), fix_(aprGiven && fixAprDate) {
    // A date given at 00:00:00 names the whole day.
    const Time until = aprGiven && apr.Truncate(kDay) == apr ? apr.Add(kDay - kNanosecond) : apr;
    given_ = {apr, until, DateSource::Given};
  }

  RunDates Settle() {
    out_.EpochNs.assign(f_.Epochs.size(), 0);
    out_.RecordToc.assign(f_.Records.size(), Time());
    out_.DayLessToc.assign(f_.DayLess.size(), Time());
    out_.DayLessRefs.assign(f_.DayLess.size(), Reference());
    settleEra(false);
    buildStretches();
    readFacts();
    // An era that rested on facts all found against the rest is settled again without them.
    if (eraFromFacts_ && !eraFactsAccepted()) {
      settleEra(true);
      readFacts();
    }
    sayLoneFacts();
    collectVotes();
    splitStretches();
    placeStretches();
    settleEpochs();
    stated_ = firstStated();
    sayWhatDatesTheRun();
    // The records take their dates from the stream's evidence, also where the date given is
    // fixed for the epochs written.
    resolveRecords();
    if (!f_.Epochs.empty()) {
      out_.Date = fromNs(out_.EpochNs.front());
    } else if (stated_) {
      out_.Date = stated_->first;
    } else {
      out_.Date = weak().From;
    }
    if (fix_) epochsFromGiven();
    return std::move(out_);
  }

 private:
  // ---- the era of GPS weeks and GLONASS four-year intervals ----

  // The date the stream's full dates lie around (1013s, Galileo and BeiDou weeks, GLONASS days
  // with their interval): their median; else the date given; else the clock, and then the latest
  // era not after it. withoutLone: only the facts not found against the rest.
  void settleEra(bool withoutLone) {
    std::vector<Time> full;
    for (size_t i = 0; i < f_.Dates.size(); ++i) {
      if (!withoutLone || dateAccepted_[i]) full.push_back(gpsOfUtc(f_.Dates[i].Date));
    }
    for (size_t r = 0; r < f_.Records.size(); ++r) {
      const EphRecord& rec = f_.Records[r];
      if (withoutLone && !recordAccepted_[r]) continue;
      if (rec.Type == 1042 || rec.Type == 1045 || rec.Type == 1046) {
        const WeekCount wc = weekCount(rec.Type);
        full.push_back(common::WeekTime(wc.origin, rec.Week, int64_t{rec.Sow}).Add(wc.toGps));
      } else if (rec.Glonass() && rec.Week != 0 && rec.N4 != 0) {
        full.push_back(gpsOfUtc(gloStated(rec.N4, rec.Week, rec.Sow)));
      }
    }
    eraFromFacts_ = !full.empty();
    if (eraFromFacts_) {
      std::nth_element(full.begin(), full.begin() + static_cast<ptrdiff_t>(full.size() / 2), full.end());
      era_ = full[full.size() / 2];
    } else if (aprGiven_) {
      era_ = given_.From.Add(given_.Until.Sub(given_.From) / 2);
    } else {
      era_ = apr_;
    }
    // GLONASS days without their interval: the interval of the full dates; else of the GPS and
    // QZSS clock times, whose era is that of the date given or the latest not after the clock;
    // else the date given's, or the latest not after the clock.
    gloEra_ = era_;
    gloEraLatest_ = eraFromClock();
    if (!eraFromFacts_) {
      std::vector<Time> gps;
      for (size_t r = 0; r < f_.Records.size(); ++r) {
        const EphRecord& rec = f_.Records[r];
        if (rec.Glonass() || !weekCount(rec.Type).tenBits || (withoutLone && !recordAccepted_[r])) continue;
        const int64_t week = eraFromClock() ? LatestGPSWeek(static_cast<uint32_t>(rec.Week), rec.Sow, apr_)
                                            : ResolveGPSWeek(static_cast<uint32_t>(rec.Week), rec.Sow, era_);
        gps.push_back(common::WeekTime(common::GpsOrigin(), week, int64_t{rec.Sow}));
      }
      if (!gps.empty()) {
        std::nth_element(gps.begin(), gps.begin() + static_cast<ptrdiff_t>(gps.size() / 2), gps.end());
        gloEra_ = gps[gps.size() / 2];
        gloEraLatest_ = false;
      }
    }
  }
  bool eraFactsAccepted() const {
    for (const Fact& fa : facts_) {
      const bool full = fa.kind == Kind::Msg1013 ||
                        (fa.kind == Kind::Kepler && !weekCount(f_.Records[fa.src].Type).tenBits) ||
                        (fa.kind == Kind::Glonass && f_.Records[fa.src].N4 != 0);
      if (full && fa.accepted) return true;
    }
    return false;
  }
  bool eraFromClock() const { return !eraFromFacts_ && !aprGiven_; }

  // ---- what each record states, and the facts of the run ----

  void readFacts() {
    cand_.assign(f_.Records.size(), Candidates());
    for (size_t r = 0; r < f_.Records.size(); ++r) cand_[r] = candidatesOf(f_.Records[r]);
    facts_.clear();
    for (size_t i = 0; i < f_.Dates.size(); ++i) {
      const DateMsg& d = f_.Dates[i];
      facts_.push_back({gpsOfUtc(d.Date), d.Seq, d.Seq, static_cast<uint32_t>(i), d.File, Kind::Msg1013});
    }
    for (size_t r = 0; r < f_.Records.size(); ++r) {
      const EphRecord& rec = f_.Records[r];
      if (!cand_[r].fact) continue;
      facts_.push_back({cand_[r].c0, rec.FirstSeq, rec.LastSeq, static_cast<uint32_t>(r), rec.File,
                        rec.Glonass() ? Kind::Glonass : Kind::Kepler});
    }
    std::stable_sort(facts_.begin(), facts_.end(), [](const Fact& a, const Fact& b) { return a.seq < b.seq; });
    checkFacts();
    dateAccepted_.assign(f_.Dates.size(), false);
    recordAccepted_.assign(f_.Records.size(), true);
    for (const Fact& fa : facts_) {
      if (fa.kind == Kind::Msg1013) {
        dateAccepted_[fa.src] = fa.accepted;
      } else {
        recordAccepted_[fa.src] = fa.accepted;
      }
    }
  }

  Candidates candidatesOf(const EphRecord& rec) const {
    Candidates c;
    if (rec.Glonass()) {
      if (rec.Week == 0) return c;  // no day
      int n4 = rec.N4;
      if (eraFromFacts_) {
        const int n = nearestInterval(rec.Week, rec.Sow, utcOfGps(era_));
        c.n4Overruled = n4 != 0 && n4 != n;
        n4 = n;
      } else if (n4 == 0) {
        n4 = gloEraLatest_ ? latestInterval(rec.Week, rec.Sow, apr_)
                           : nearestInterval(rec.Week, rec.Sow, utcOfGps(gloEra_));
      }
      c.c0 = gpsOfUtc(gloStated(n4, rec.Week, rec.Sow));
      c.weekStart = c.c0;
      c.fact = c.dated = true;
      return c;
    }
    const WeekCount wc = weekCount(rec.Type);
    int64_t week = rec.Week;
    if (wc.tenBits) {
      week = eraFromClock() ? LatestGPSWeek(static_cast<uint32_t>(rec.Week), rec.Sow, apr_)
                            : ResolveGPSWeek(static_cast<uint32_t>(rec.Week), rec.Sow, era_);
    }
    c.weekStart = common::WeekTime(wc.origin, week, int64_t{0}).Add(wc.toGps);
    const Duration sow = kSecond * rec.Sow;
    c.c0 = c.weekStart.Add(sow);
    if (sow < kEdge) {
      c.alt = c.c0.Add(kWeek);
    } else if (sow > kWeek - kEdge) {
      c.alt = c.c0.Add(-kWeek);
    }
    c.fact = !c.alt;
    c.dated = true;
    return c;
  }

  // A fact against most of the facts around it in the stream (those that agree among
  // themselves) is set aside; one against as many, when they are of a more trusted kind. Only
  // facts of one stretch of a file are set beside each other: sessions days apart, or files of
  // other days, each state their own dates.
  void checkFacts() {
    // The items set beside each other: the facts, and the Keplerian records near the week's
    // edge (checked by none), at the clock time in the week they name.
    struct Item {
      Time t;
      uint32_t seq;
      int trust;
      int64_t fact;  // index in facts_, -1 for a record near the edge
    };
    std::map<std::pair<uint16_t, int64_t>, std::vector<Item>> segments;
    auto segmentOf = [&](uint32_t seq, uint16_t file, Time t) {
      const auto at = stretchAt(seq, file, t);
      return std::make_pair(file, at ? static_cast<int64_t>(at->first) : int64_t{-1});
    };
    for (size_t i = 0; i < facts_.size(); ++i) {
      const Fact& fa = facts_[i];
      segments[segmentOf(fa.seq, fa.file, fa.t)].push_back(
          {fa.t, fa.seq, static_cast<int>(fa.kind), static_cast<int64_t>(i)});
    }
    for (size_t r = 0; r < f_.Records.size(); ++r) {
      const Candidates& c = cand_[r];
      if (!c.dated || c.fact) continue;
      const EphRecord& rec = f_.Records[r];
      segments[segmentOf(rec.FirstSeq, rec.File, c.c0)].push_back(
          {c.c0, rec.FirstSeq, static_cast<int>(Kind::Kepler), -1});
    }
    std::vector<size_t> against;
    for (auto& [key, list] : segments) {
      std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.seq < b.seq; });
      const size_t n = list.size();
      for (size_t li = 0; li < n; ++li) {
        const Item& it = list[li];
        if (it.fact < 0) continue;
        const size_t lo = li >= kNeighbours ? li - kNeighbours : 0, hi = std::min(n, li + kNeighbours + 1);
        int with = 1, trustFor = it.trust;
        against.clear();
        for (size_t lj = lo; lj < hi; ++lj) {
          if (lj == li) continue;
          const Item& other = list[lj];
          // A record near the edge lies most likely in the week it names: it stands for a
          // fact that agrees with that week, against one that does not.
          if (other.t.Sub(it.t).Abs() <= kAgree) {
            ++with;
            trustFor = std::max(trustFor, other.trust);
          } else {
            against.push_back(lj);
          }
        }
        // The largest group of those against it that agree among themselves.
        int most = 0, trustAgainst = -1;
        for (size_t a : against) {
          int together = 0, trust = -1;
          for (size_t b : against) {
            if (list[a].t.Sub(list[b].t).Abs() <= kAgree) {
              ++together;
              trust = std::max(trust, list[b].trust);
            }
          }
          if (together > most || (together == most && trust > trustAgainst)) most = together, trustAgainst = trust;
        }
        facts_[static_cast<size_t>(it.fact)].accepted = !(most > with || (most == with && trustAgainst > trustFor));
      }
    }
  }

  // The facts set aside, named.
  void sayLoneFacts() const {
    for (const Fact& fa : facts_) {
      if (!fa.accepted) sayLone(fa);
    }
  }
  // Names a fact set aside: a 1013 or a Keplerian record (a GLONASS day is named where its
  // record is dated).
  void sayLone(const Fact& fa) const {
    if (fa.kind == Kind::Glonass) return;
    const InputFacts& in = f_.Files[fa.file];
    logger::InputFile scope(in.Path);
    if (fa.kind == Kind::Msg1013) {
      const DateMsg& d = f_.Dates[fa.src];
      logger::Warnf(
          "%s: message 1013 at offset %d states %v, far from the dates the messages around it state; it dates "
          "nothing\n",
          in.Path, d.Offset, d.Date);
    } else {
      const EphRecord& rec = f_.Records[fa.src];
      logger::Warnf(
          "%s: message %d at offset %d states %s at %v, far from the dates the messages around it state; it dates "
          "nothing else\n",
          in.Path, rec.Type, rec.Offset, common::MakePRN(rec.Sys(), rec.Num).String(), shownTime(fa));
    }
  }

  // A fact's time as its message states it: UTC for a 1013 and GLONASS, the system's own time
  // for a Keplerian clock time.
  Time shownTime(const Fact& fa) const {
    switch (fa.kind) {
      case Kind::Msg1013: return f_.Dates[fa.src].Date;
      case Kind::Glonass: return utcOfGps(fa.t);
      case Kind::Kepler: return fa.t.Add(-weekCount(f_.Records[fa.src].Type).toGps);
    }
    return fa.t;
  }

  // ---- observation epochs ----

  // An epoch's time within its stretch, before the shifts; once the epochs are settled, its time.
  Time rel(size_t i) const { return fromNs(out_.EpochNs[i]); }

  // Epochs in stretches, each time known up to its stretch's shift.
  void buildStretches() {
    // Where the first epoch is put first: anywhere (the shifts move it), but where the leap
    // seconds of GLONASS times are those of the run.
    const Time p0 = era_;
    bool prevDayOnly = false;
    for (size_t i = 0; i < f_.Epochs.size(); ++i) {
      const msm7Header h = f_.Epochs[i].TagHeader();
      const bool dayOnly = h.Sys == common::kSysGLO && h.GloDay == 7;
      bool starts = i == 0;
      Time t;
      if (starts) {
        t = EpochTime(h, p0);
      } else {
        const Time prev = rel(i - 1);
        const Time t1 = EpochTime(h, prev);
        Duration step = t1.Sub(prev);
        // A time of day alone says nothing of the day between it and its neighbour.
        if (dayOnly || prevDayOnly) step = fold(step, kDay);
        starts = step.Abs() > kStretchGap;
        t = starts ? t1 : prev.Add(step);
      }
      if (starts) {
        stretches_.emplace_back();
        stretches_.back().first = i;
      }
      Stretch& s = stretches_.back();
      out_.EpochNs[i] = toNs(t);
      s.last = i;
      // The first epoch that names its day of week puts the stretch's days: those before it,
      // days left open, follow it.
      if (!s.weekKnown && !dayOnly) {
        const Duration days = kDay * nearestMultiple(EpochTime(h, t).Sub(t), kDay);
        for (size_t k = s.first; k <= i; ++k) out_.EpochNs[k] += days.Nanoseconds();
        s.weekKnown = true;
      }
      prevDayOnly = dayOnly;
    }
  }
  size_t stretchOf(size_t epoch) const {
    const auto it = std::upper_bound(stretches_.begin(), stretches_.end(), epoch,
                                     [](size_t e, const Stretch& s) { return e < s.first; });
    return static_cast<size_t>(it - stretches_.begin()) - 1;
  }
  // The last epoch before message seq and the first after it, in file (-1 for none).
  std::pair<int64_t, int64_t> epochsAround(uint32_t seq, uint16_t file) const {
    const auto& e = f_.Epochs;
    const auto it = std::lower_bound(e.begin(), e.end(), seq, [](const EpochMsg& m, uint32_t s) { return m.Seq < s; });
    int64_t before = -1, after = -1;
    if (it != e.begin() && (it - 1)->File == file) before = (it - 1) - e.begin();
    auto next = it;
    if (next != e.end() && next->Seq == seq) ++next;
    if (next != e.end() && next->File == file) after = next - e.begin();
    return {before, after};
  }

  // The stretch that a time stated at message seq speaks of (the one it lies in, or of the two
  // it lies between the one whose time of week it fits), and the epoch there; none without
  // epochs in its file.
  std::optional<std::pair<size_t, size_t>> stretchAt(uint32_t seq, uint16_t file, Time when) const {
    const auto [before, after] = epochsAround(seq, file);
    int64_t ei = before >= 0 ? before : after;
    if (ei < 0) return std::nullopt;
    auto misfit = [&](int64_t k) {
      return fold(when.Sub(rel(static_cast<size_t>(k))), stretches_[stretchOf(static_cast<size_t>(k))].Q()).Abs();
    };
    if (before >= 0 && after >= 0 && stretchOf(static_cast<size_t>(before)) != stretchOf(static_cast<size_t>(after)) &&
        misfit(after) < misfit(before)) {
      ei = after;
    }
    return std::make_pair(stretchOf(static_cast<size_t>(ei)), static_cast<size_t>(ei));
  }

  void collectVotes() {
    if (stretches_.empty()) return;
    // The facts sent while a stretch was recorded: the first copy and the last of each.
    for (const Fact& fa : facts_) {
      if (!fa.accepted) continue;
      std::optional<size_t> voted;
      for (const uint32_t seq : {fa.seq, fa.lastSeq}) {
        const auto at = stretchAt(seq, fa.file, fa.t);
        if (!at || at->first == voted) continue;
        voted = at->first;
        Stretch& s = stretches_[at->first];
        s.votes.push_back({VoteClass::Fact, nearestMultiple(fa.t.Sub(rel(at->second)), s.Q()), seq, fa.kind, fa.t,
                           &fa - facts_.data()});
      }
    }
    // Keplerian records near the week's edge sent while a stretch was recorded: in the week
    // they name, at the epoch's time of week.
    for (size_t r = 0; r < f_.Records.size(); ++r) {
      const Candidates& c = cand_[r];
      if (!c.dated || c.fact || f_.Records[r].Glonass()) continue;
      const EphRecord& rec = f_.Records[r];
      const auto at = stretchAt(rec.FirstSeq, rec.File, c.c0);
      if (!at) continue;
      Stretch& s = stretches_[at->first];
      const Time p = rel(at->second);
      if (!s.weekKnown || fold(c.c0.Sub(p), kWeek).Abs() > kFresh) continue;
      const Time sent = c.weekStart.Add(posMod(p.Sub(c.weekStart), kWeek));
      s.votes.push_back({VoteClass::Sending, nearestMultiple(sent.Sub(p), kWeek), rec.FirstSeq, Kind::Kepler, c.c0});
    }
    // Stretches with few facts of their own: the facts of other files whose times fit their
    // time of week (ephemerides and observations logged to two files).
    std::vector<std::vector<size_t>> factsOfFile(f_.Files.size());
    for (size_t i = 0; i < facts_.size(); ++i) {
      if (facts_[i].accepted) factsOfFile[facts_[i].file].push_back(i);
    }
    std::vector<std::vector<uint32_t>> edgeOfFile(f_.Files.size());
    for (size_t r = 0; r < f_.Records.size(); ++r) {
      if (cand_[r].dated && !cand_[r].fact) edgeOfFile[f_.Records[r].File].push_back(static_cast<uint32_t>(r));
    }
    for (Stretch& s : stretches_) {
      const auto own =
          std::count_if(s.votes.begin(), s.votes.end(), [](const Vote& v) { return v.cls == VoteClass::Fact; });
      if (own >= kOwnFacts) continue;
      const uint16_t file = f_.Epochs[s.first].File;
      const Time a = rel(s.first), b = rel(s.last);
      const Time mid = a.Add(b.Sub(a) / 2);
      for (size_t fi = 0; fi < factsOfFile.size(); ++fi) {
        if (fi == file) continue;
        const auto& list = factsOfFile[fi];
        // At most a few thousand of a file's facts, spread over it: enough to find the weeks.
        const size_t step = std::max<size_t>(1, list.size() / 2048);
        for (size_t j = 0; j < list.size(); j += step) {
          const Fact& fa = facts_[list[j]];
          const int64_t k = nearestMultiple(fa.t.Sub(mid), s.Q());
          const Time t = fa.t.Add(-(s.Q() * k));
          const Duration off = t < a ? a.Sub(t) : t > b ? t.Sub(b) : Duration();
          // Where it lies in the stretch, in its times (the fact's time less the shift).
          if (off <= kFresh) s.votes.push_back({VoteClass::OtherFile, k, fa.seq, fa.kind, t});
        }
      }
      for (size_t fi = 0; fi < edgeOfFile.size(); ++fi) {
        if (fi == file) continue;
        for (const uint32_t r : edgeOfFile[fi]) {
          const Time c0 = cand_[r].c0;
          const int64_t k = nearestMultiple(c0.Sub(mid), s.Q());
          const Time t = c0.Add(-(s.Q() * k));
          const Duration off = t < a ? a.Sub(t) : t > b ? t.Sub(b) : Duration();
          if (off <= kFresh) s.votes.push_back({VoteClass::OtherEdge, k, f_.Records[r].FirstSeq, Kind::Kepler, t});
        }
      }
    }
  }

  // A stretch whose facts name two weeks, each in a run of facts of its own, holds two sessions
  // a whole number of weeks apart at the same time of week: it is cut where the later run
  // begins, or at an epoch that does not follow the one before it of its system, between them.
  void splitStretches() {
    std::vector<Stretch> out;
    for (Stretch& s : stretches_) {
      // Its own facts and the records near the week's edge sent while it was recorded, in the
      // order they came.
      std::vector<Vote> facts;
      bool own = false;
      for (const Vote& v : s.votes) {
        if (v.cls == VoteClass::Fact || v.cls == VoteClass::Sending) facts.push_back(v);
        own = own || v.cls == VoteClass::Fact;
      }
      std::stable_sort(facts.begin(), facts.end(), [](const Vote& a, const Vote& b) { return a.seq < b.seq; });
      if (!own) facts.clear();
      if (facts.empty()) {
        // Only facts of other files: cut where they name another week, midway between those
        // of either week, in the stretch's times.
        std::vector<size_t> cuts = otherFileCuts(s);
        if (!cuts.empty()) {
          splitAt(s, cuts, out);
          continue;
        }
      }
      // Runs of votes for one shift, those of two votes or more.
      struct Run {
        int64_t k;
        uint32_t from, to;  // seqs
        int n;
        const Vote* first;
      };
      std::vector<Run> runs;
      for (const Vote& v : facts) {
        if (!runs.empty() && runs.back().k == v.k) {
          runs.back().to = v.seq, ++runs.back().n;
        } else {
          runs.push_back({v.k, v.seq, v.seq, 1, &v});
        }
      }
      std::erase_if(runs, [](const Run& r) { return r.n < 2; });
      std::vector<size_t> cuts;  // first epochs of the new stretches
      for (size_t r = 1; r < runs.size(); ++r) {
        if (runs[r].k == runs[r - 1].k) continue;
        if (const auto cut = cutBetween(s, runs[r - 1].to, *runs[r].first)) {
          if (cuts.empty() || *cut > cuts.back()) cuts.push_back(*cut);
        }
      }
      if (cuts.empty()) {
        out.push_back(std::move(s));
        continue;
      }
      splitAt(s, cuts, out);
    }
    stretches_ = std::move(out);
  }

  // Of the weeks the facts of other files name for a stretch, the one whose facts cover its
  // times best: the least time between the first of them and its first epoch and between the
  // last and its last (two sessions of like times of week in one file each take their own);
  // of equals, the one named most. None without such facts.
  std::optional<int64_t> bestCovering(const Stretch& s, int* named = nullptr) const {
    struct Cover {
      Time first, last;
      int n = 0;
    };
    std::map<int64_t, Cover> weeks;
    for (const Vote& v : s.votes) {
      if (v.cls != VoteClass::OtherFile) continue;
      auto [it, added] = weeks.try_emplace(v.k, Cover{v.t, v.t, 0});
      it->second.first = std::min(it->second.first, v.t);
      it->second.last = std::max(it->second.last, v.t);
      ++it->second.n;
    }
    const Time a = rel(s.first), b = rel(s.last);
    std::optional<int64_t> best;
    Duration bestMiss;
    int bestN = 0;
    for (const auto& [k, c] : weeks) {
      const Duration miss = c.first.Sub(a).Abs() + c.last.Sub(b).Abs();
      if (!best || miss < bestMiss || (miss == bestMiss && c.n > bestN)) best = k, bestMiss = miss, bestN = c.n;
    }
    if (named) *named = bestN;
    return best;
  }

  // The pieces of s that start at cuts (ascending epochs), with the votes of each: the facts
  // sent while it was recorded, and those of other files that fit its times.
  void splitAt(const Stretch& s, std::vector<size_t> cuts, std::vector<Stretch>& out) const {
    size_t from = s.first;
    cuts.push_back(s.last + 1);
    for (size_t cut : cuts) {
      Stretch piece;
      piece.first = from, piece.last = cut - 1, piece.weekKnown = s.weekKnown;
      const uint32_t lo = f_.Epochs[from].Seq, hi = cut <= s.last ? f_.Epochs[cut].Seq : UINT32_MAX;
      const Time a = rel(from), b = rel(cut - 1);
      for (const Vote& v : s.votes) {
        if (v.cls == VoteClass::OtherFile || v.cls == VoteClass::OtherEdge) {
          const bool in = (from == s.first || v.t >= a) && (cut > s.last || v.t <= b);
          if (in) piece.votes.push_back(v);
        } else if ((from == s.first || v.seq >= lo) && (cut > s.last || v.seq < hi)) {
          piece.votes.push_back(v);
        }
      }
      out.push_back(std::move(piece));
      from = cut;
    }
  }

  // Where the facts of other files cut a stretch: where they name weeks one after the other in
  // the stretch's times, each by two facts or more, those of a later week beginning later (they
  // may overlap by hours: records are sent hours before or after their clock times). A cut lies
  // where the later week's first clock time lies, less the hours between the stretch's first
  // epoch and the first clock time of its first week (the records' lead, alike in either
  // session).
  std::vector<size_t> otherFileCuts(const Stretch& s) const {
    std::map<int64_t, std::pair<Time, Time>> span;  // week -> first and last of its facts
    std::map<int64_t, int> count;
    for (const Vote& v : s.votes) {
      if (v.cls != VoteClass::OtherFile && v.cls != VoteClass::OtherEdge) continue;
      auto [it, added] = span.try_emplace(v.k, v.t, v.t);
      if (!added) it->second = {std::min(it->second.first, v.t), std::max(it->second.second, v.t)};
      ++count[v.k];
    }
    std::vector<std::pair<Time, Time>> weeks;
    for (const auto& [k, sp] : span) {
      if (count[k] >= 2) weeks.push_back(sp);
    }
    if (weeks.size() < 2) return {};
    std::sort(weeks.begin(), weeks.end());
    for (size_t w = 1; w < weeks.size(); ++w) {
      if (weeks[w].first.Sub(weeks[w - 1].second) < -kFresh || weeks[w].second <= weeks[w - 1].second) return {};
    }
    Duration lead = weeks[0].first.Sub(rel(s.first));
    lead = std::clamp(lead, -kFresh, kFresh);
    std::vector<size_t> cuts;
    for (size_t w = 1; w < weeks.size(); ++w) {
      const Time at = weeks[w].first.Add(-lead);
      for (size_t i = cuts.empty() ? s.first + 1 : cuts.back() + 1; i <= s.last; ++i) {
        if (rel(i) >= at) {
          cuts.push_back(i);
          break;
        }
      }
    }
    return cuts;
  }

  // Where a stretch is cut between the fact at seq lastOld and the first fact of the later
  // week: where a file ends between them; at the first epoch between them that does not come
  // after the one before it of its system (a time of week that starts again); else, where that
  // fact is a 1013 (an instant),
  // at the first epoch between them at or after it; else at the first epoch after it (a session
  // begins with the facts it sends). None when that leaves a piece empty.
  std::optional<size_t> cutBetween(const Stretch& s, uint32_t lastOld, const Vote& first) const {
    const uint32_t firstNew = first.seq;
    std::map<char, int64_t> lastOf;
    std::optional<size_t> cut, atInstant;
    for (size_t i = s.first; i <= s.last; ++i) {
      const EpochMsg& e = f_.Epochs[i];
      // A file that ends there: the sessions are the files.
      if (i > s.first && e.File != f_.Epochs[i - 1].File && f_.Epochs[i - 1].Seq >= lastOld && e.Seq <= firstNew) {
        cut = i;
        break;
      }
      if (e.Seq > lastOld && e.Seq < firstNew && i > s.first) {
        const auto it = lastOf.find(e.Sys);
        if (it != lastOf.end() && out_.EpochNs[i] <= it->second) {
          cut = i;
          break;
        }
        if (!atInstant && first.kind == Kind::Msg1013 && rel(i).Add(s.Q() * first.k) >= first.t.Add(-kSecond)) {
          atInstant = i;
        }
      }
      if (e.Seq > firstNew) {
        cut = atInstant ? *atInstant : i;
        break;
      }
      lastOf[e.Sys] = out_.EpochNs[i];
    }
    if (!cut || *cut <= s.first || *cut > s.last) return std::nullopt;
    return cut;
  }

  // The first date the stream states outright, in run order, with its time as stated (for
  // messages) and in GPS time; or the first epoch of a stretch placed by records sent with it.
  // Once the epochs are settled.
  std::optional<std::pair<Time, Time>> firstStated() const {
    for (const Fact& fa : facts_) {
      if (fa.accepted) return std::make_pair(shownTime(fa), fa.t);
    }
    for (const Stretch& s : stretches_) {
      if (s.shift && s.byEvidence) return std::make_pair(rel(s.first), rel(s.first));
    }
    return std::nullopt;
  }

  // Where an epoch goes with its stretch's shift, before the epochs are settled.
  Time placedTime(size_t ei) const {
    const Stretch& s = stretches_[stretchOf(ei)];
    return rel(ei).Add(s.Q() * *s.shift);
  }
  // The distance of t from the date given, zero within it.
  Duration offGiven(Time t) const {
    if (t < given_.From) return t.Sub(given_.From);
    if (t > given_.Until) return t.Sub(given_.Until);
    return {};
  }
  // Where a stretch goes without evidence of its own: after the placed stretch before it, else
  // before the one after it, else at the first date the run states, else by the date given,
  // else in the week (or day) before the clock.
  int64_t fallback(size_t si, const std::optional<Time>& runDate) const {
    const Stretch& s = stretches_[si];
    for (size_t j = si; j-- > 0;) {
      if (stretches_[j].shift) return nearestMultiple(placedTime(stretches_[j].last).Sub(rel(s.first)), s.Q());
    }
    for (size_t j = si + 1; j < stretches_.size(); ++j) {
      if (stretches_[j].shift) return nearestMultiple(placedTime(stretches_[j].first).Sub(rel(s.last)), s.Q());
    }
    const Time p = rel(s.first);
    if (runDate) return nearestMultiple(runDate->Sub(p), s.Q());
    if (aprGiven_) {
      // Nearest the date given: inside the day it names.
      const int64_t k0 = nearestMultiple(given_.From.Add(given_.Until.Sub(given_.From) / 2).Sub(p), s.Q());
      int64_t best = k0;
      for (int64_t k : {k0 - 1, k0 + 1}) {
        if (offGiven(p.Add(s.Q() * k)).Abs() < offGiven(p.Add(s.Q() * best)).Abs()) best = k;
      }
      return best;
    }
    return nearestMultiple(apr_.Add(-(s.weekKnown ? kHalfWeek : kDay / 2)).Sub(p), s.Q());
  }

  void placeStretches() {
    std::optional<Time> runDate;
    for (const Fact& fa : facts_) {
      if (fa.accepted) {
        runDate = fa.t;
        break;
      }
    }
    for (Stretch& s : stretches_) {
      // Facts of its own; where it has few, the week the facts of other files cover it best
      // (where two or more of them name it); else the weeks its records were sent in; else the
      // facts of other files alone.
      std::optional<int64_t> k;
      const auto own =
          std::count_if(s.votes.begin(), s.votes.end(), [](const Vote& v) { return v.cls == VoteClass::Fact; });
      if (own > 0 && own < kOwnFacts) {
        int n = 0;
        if (const auto kc = bestCovering(s, &n); kc && n >= 2) k = kc, s.byOtherFiles = true;
      }
      if (!k) k = decide(s.votes, VoteClass::Fact);
      if (!k) k = decide(s.votes, VoteClass::Sending);
      if (!k) {
        k = bestCovering(s);
        s.byOtherFiles = k.has_value();
      }
      if (k) s.shift = k, s.byEvidence = true;
      // Its own facts that name another week move nothing: set aside, and named.
      for (const Vote& v : s.votes) {
        if (!k || v.cls != VoteClass::Fact || v.k == *k || v.fact < 0) continue;
        Fact& fa = facts_[static_cast<size_t>(v.fact)];
        if (!fa.accepted) continue;
        fa.accepted = false;
        (fa.kind == Kind::Msg1013 ? dateAccepted_ : recordAccepted_)[fa.src] = false;
        sayLone(fa);
      }
    }
    // A log is written in time order: of the weeks the facts of other files name for a stretch,
    // not one that puts it before the stretch of its file before it.
    for (size_t si = 1; si < stretches_.size(); ++si) {
      Stretch& s = stretches_[si];
      const Stretch& p = stretches_[si - 1];
      if (!s.byOtherFiles || !p.shift || f_.Epochs[p.last].File != f_.Epochs[s.first].File) continue;
      const Time prevEnd = placedTime(p.last);
      if (placedTime(s.first) > prevEnd) continue;
      std::optional<int64_t> best;
      for (const Vote& v : s.votes) {
        if (v.cls != VoteClass::OtherFile || rel(s.first).Add(s.Q() * v.k) <= prevEnd) continue;
        if (!best || v.k < *best) best = v.k;
      }
      if (best) s.shift = best;
    }
    for (size_t si = 0; si < stretches_.size(); ++si) {
      if (!stretches_[si].shift) stretches_[si].shift = fallback(si, runDate);
    }
    // Read now, recorded before now: a run the clock alone dates that would run past it goes
    // back by whole weeks.
    if (!aprGiven_ && !anyStated() && !f_.Epochs.empty()) {
      Time latest = placedTime(0);
      for (size_t k = 1; k < f_.Epochs.size(); ++k) latest = std::max(latest, placedTime(k));
      if (latest > apr_) {
        const int64_t weeks = (latest.Sub(apr_) + kWeek - kNanosecond) / kWeek;
        for (Stretch& s : stretches_) *s.shift -= s.weekKnown ? weeks : 7 * weeks;
      }
    }
  }

  // Each epoch from the one before it in its stretch, the first from its stretch's place.
  void settleEpochs() {
    for (const Stretch& s : stretches_) {
      Time prev = placedTime(s.first);
      for (size_t k = s.first; k <= s.last; ++k) {
        prev = EpochTime(f_.Epochs[k].TagHeader(), prev);
        out_.EpochNs[k] = toNs(prev);
      }
    }
  }

  // With the date given fixed: the epochs as the messages come from it.
  void epochsFromGiven() {
    Time ref = apr_;
    for (size_t i = 0; i < f_.Epochs.size(); ++i) {
      ref = EpochTime(f_.Epochs[i].TagHeader(), ref);
      out_.EpochNs[i] = toNs(ref);
    }
  }

  // A 1013, a Keplerian record or a GLONASS day: the stream dates itself.
  bool anyStated() const {
    if (!f_.Dates.empty()) return true;
    for (const EphRecord& r : f_.Records) {
      if (!r.Glonass() || r.Week != 0) return true;
    }
    return false;
  }

  void sayWhatDatesTheRun() const {
    if (aprGiven_ && stated_ && offGiven(stated_->second).Abs() > kHalfWeek) {
      if (fix_) {
        logger::Warnf(
            "a priori date %v is more than half a week from the date the data state, %v: kept as "
            "--fixaprdate asks\n",
            apr_, stated_->first);
      } else {
        logger::Warnf(
            "a priori date %v is more than half a week from the date the data state, %v: the data's "
            "date is used\n",
            apr_, stated_->first);
      }
    }
    if (aprGiven_ || anyStated()) return;
    if (!f_.Epochs.empty() || !f_.Records.empty()) {
      logger::Warnf("no date in the data and no --aprdate: the week is taken from the clock, the last one before %v\n",
                    apr_.Truncate(kSecond));
    }
  }

  // ---- records that state no date of their own ----

  // What dates a record where the stream does not: the date given, else the day before the
  // clock (a GLONASS time of day).
  Reference weak() const {
    if (aprGiven_) return given_;
    const Time t = apr_.Add(-(kDay / 2));
    return {t, t, DateSource::Clock};
  }

  // When a GLONASS message of tb and tk was sent, beside its clock time t: tk is the Moscow time
  // of day of its frame.
  static Time sentAt(int tb, uint16_t tk, Time t) {
    const int64_t tkSod = static_cast<int64_t>(tk >> 7) * 3600 + static_cast<int64_t>(tk & 0x7F) * 30;
    return t.Add(fold(kSecond * (tkSod - static_cast<int64_t>(tb) * 900), kDay));
  }

  // The stretch (by its place in time) whose span t lies in or nearest; -1 without stretches.
  int64_t spanOf(Time t) const {
    const int64_t ns = toNs(t);
    int64_t best = -1, bestOff = INT64_MAX;
    for (size_t i = 0; i < spans_.size(); ++i) {
      const auto [a, b] = spans_[i];
      const int64_t off = ns < a ? a - ns : ns > b ? ns - b : 0;
      if (off < bestOff) best = static_cast<int64_t>(i), bestOff = off;
    }
    return best;
  }

  // How far t lies from the spans of the stretches, zero within one.
  Duration offSpans(Time t) const {
    const int64_t ns = toNs(t);
    int64_t best = INT64_MAX;
    for (const auto& [a, b] : spans_) {
      best = std::min(best, ns < a ? a - ns : ns > b ? ns - b : 0);
    }
    return Duration(best);
  }

  // How a reference measures a candidate: from the evidence on both sides, the nearer of them
  // (never the days between, where a pause lies); from a date given, its span; from the run's
  // epochs, the nearest of them.
  Duration distance(const Reference& r, Time t) const {
    if (r.Run) {
      const int64_t ns = toNs(t);
      const auto it = std::lower_bound(runEpochs_.begin(), runEpochs_.end(), ns);
      int64_t best = INT64_MAX;
      if (it != runEpochs_.end()) best = *it - ns;
      if (it != runEpochs_.begin()) best = std::min(best, ns - *(it - 1));
      return Duration(best);
    }
    if (r.Src == DateSource::Given) {
      if (t < r.From) return r.From.Sub(t);
      if (t > r.Until) return t.Sub(r.Until);
      return {};
    }
    return std::min(t.Sub(r.From).Abs(), t.Sub(r.Until).Abs());
  }

  // The reference of a record at message seq of file: the epochs and 1013 dates around it in
  // the file, the one before and the one after (named by the nearer); else the facts of the
  // file nearest it (factsNear); else the epochs of the whole run (observations logged to
  // another file); else the date given or the clock.
  Reference referenceAt(uint16_t file, uint32_t seq) const {
    struct Anchor {
      uint32_t seq;
      Time t;
      DateSource src;
    };
    std::optional<Anchor> prev, next;
    const auto [eb, ea] = epochsAround(seq, file);
    if (eb >= 0) prev = Anchor{f_.Epochs[eb].Seq, fromNs(out_.EpochNs[eb]), DateSource::Epochs};
    if (ea >= 0) next = Anchor{f_.Epochs[ea].Seq, fromNs(out_.EpochNs[ea]), DateSource::Epochs};
    {
      const auto& d = f_.Dates;
      auto it = std::lower_bound(d.begin(), d.end(), seq, [](const DateMsg& m, uint32_t s) { return m.Seq < s; });
      for (auto j = it; j != d.begin();) {
        --j;
        if (j->File != file) break;
        if (!dateAccepted_[static_cast<size_t>(j - d.begin())]) continue;
        if (!prev || j->Seq > prev->seq) prev = Anchor{j->Seq, j->Date, DateSource::Message1013};
        break;
      }
      for (auto j = it; j != d.end() && j->File == file; ++j) {
        if (j->Seq == seq || !dateAccepted_[static_cast<size_t>(j - d.begin())]) continue;
        if (!next || j->Seq < next->seq) next = Anchor{j->Seq, j->Date, DateSource::Message1013};
        break;
      }
    }
    if (prev && next) {
      // Across a pause of more than half a day, the facts sent between the two tell which side
      // the message is of.
      if (next->t.Sub(prev->t).Abs() > kAgree) {
        if (const auto r = factsNear(file, seq, prev->seq + 1, next->seq)) return *r;
      }
      const DateSource src = seq - prev->seq <= next->seq - seq ? prev->src : next->src;
      return {std::min(prev->t, next->t), std::max(prev->t, next->t), src};
    }
    if (prev || next) {
      const Anchor& a = prev ? *prev : *next;
      return {a.t, a.t, a.src};
    }
    if (const auto r = factsNear(file, seq)) return *r;
    if (!runEpochs_.empty()) return {fromNs(runEpochs_.front()), fromNs(runEpochs_.back()), DateSource::Epochs, true};
    return weak();
  }

  // The facts of file on each side of message seq. Where the nearest on either side agree,
  // their time; else on each side the run of facts that agree with the nearest, in reading
  // order, where it holds two or more, else of the nearest on that side the most that lie
  // within half a day of each other (the latest of equals: no broadcast comes from the future):
  // their middle; the span from the one side's to the other's. None without facts; only the
  // facts from from up to before to (reading order) where given.
  std::optional<Reference> factsNear(uint16_t file, uint32_t seq, uint32_t from = 0, uint32_t to = UINT32_MAX) const {
    const auto& list = factsOfFile_[file];
    if (list.empty()) return std::nullopt;
    auto seqOf = [&](size_t j) { return facts_[list[j]].seq; };
    auto timeOf = [&](size_t j) { return shownTime(facts_[list[j]]); };
    const size_t at = static_cast<size_t>(
        std::lower_bound(list.begin(), list.end(), seq, [&](size_t i, uint32_t s) { return facts_[i].seq < s; }) -
        list.begin());
    size_t after = at;
    while (after < list.size() && seqOf(after) == seq) ++after;
    // The facts on one side, nearest first.
    std::vector<size_t> before, next;
    for (size_t j = at; j-- > 0 && before.size() < kWindow && seqOf(j) >= from;) before.push_back(j);
    for (size_t j = after; j < list.size() && next.size() < kWindow && seqOf(j) < to; ++j) next.push_back(j);
    if (before.empty() && next.empty()) return std::nullopt;
    if (!before.empty() && !next.empty() && timeOf(before[0]).Sub(timeOf(next[0])).Abs() <= kAgree) {
      const Time t = std::min(timeOf(before[0]), timeOf(next[0]));
      const Time mid = t.Add(timeOf(before[0]).Sub(timeOf(next[0])).Abs() / 2);
      return Reference{mid, mid, DateSource::Ephemerides};
    }
    auto side = [&](const std::vector<size_t>& js) -> std::optional<Time> {
      if (js.empty()) return std::nullopt;
      std::vector<Time> run;
      for (size_t j : js) {
        if (timeOf(j).Sub(timeOf(js[0])).Abs() > kAgree) break;
        run.push_back(timeOf(j));
      }
      if (run.size() < 2) {
        run.clear();
        std::vector<Time> near;
        for (size_t j : js) near.push_back(timeOf(j));
        std::sort(near.begin(), near.end());
        size_t bestFrom = 0, bestTo = 0;
        for (size_t a = 0, b = 0; a < near.size(); ++a) {
          while (b < near.size() && near[b].Sub(near[a]) <= kAgree) ++b;
          if (b - a >= bestTo - bestFrom) bestFrom = a, bestTo = b;
        }
        run.assign(near.begin() + static_cast<ptrdiff_t>(bestFrom), near.begin() + static_cast<ptrdiff_t>(bestTo));
      }
      std::sort(run.begin(), run.end());
      return run[run.size() / 2];
    };
    const std::optional<Time> a = side(before), b = side(next);
    const Time lo = a ? *a : *b, hi = b ? *b : *a;
    return Reference{std::min(lo, hi), std::max(lo, hi), DateSource::Ephemerides};
  }

  // For each record near the week's edge: the time it and the records near the edge nearest it
  // in its file (reading order) lie around, for a record whose reference speaks for neither of
  // its candidates. Each may lie
  // in the week it names or the one beside; the time most of them lie within half a day of
  // wins, of equals the one that asks the fewest hours of them between the clock time and the
  // week they name (a record is sent in the week it names, within hours of its clock time),
  // then the later.
  void clusterEdgeRecords() {
    std::vector<std::vector<uint32_t>> byFile(f_.Files.size());
    for (size_t r = 0; r < f_.Records.size(); ++r) {
      const Candidates& c = cand_[r];
      const EphRecord& rec = f_.Records[r];
      if (!c.dated || c.fact) continue;
      byFile[rec.File].push_back(static_cast<uint32_t>(r));
    }
    struct Cand {
      Time t;
      Duration outside;
    };
    std::vector<Cand> cs;
    for (const auto& recs : byFile) {
      for (size_t i = 0; i < recs.size(); ++i) {
        const size_t lo = i >= kWindow / 2 ? i - kWindow / 2 : 0, hi = std::min(recs.size(), lo + kWindow + 1);
        cs.clear();
        for (size_t j = lo; j < hi; ++j) {
          const Candidates& c = cand_[recs[j]];
          for (const Time t : {c.c0, *c.alt}) cs.push_back({t, outsideWeek(c, t)});
        }
        std::sort(cs.begin(), cs.end(), [](const Cand& a, const Cand& b) { return a.t < b.t; });
        size_t bestN = 0, from = 0, to = 0;
        Duration bestOut, sum;
        Time best;
        for (size_t k = 0; k < cs.size(); ++k) {
          while (to < cs.size() && cs[to].t.Sub(cs[k].t) <= kAgree) sum += cs[to++].outside;
          while (cs[k].t.Sub(cs[from].t) > kAgree) sum -= cs[from++].outside;
          const size_t n = to - from;
          if (n > bestN || (n == bestN && sum <= bestOut)) bestN = n, bestOut = sum, best = cs[k].t;
        }
        edgeCluster_[recs[i]] = best;
      }
    }
  }

  // How far t lies outside the week c names: the least time between its sending (in that
  // week) and its clock time.
  static Duration outsideWeek(const Candidates& c, Time t) {
    const Time end = c.weekStart.Add(kWeek);
    return t < c.weekStart ? c.weekStart.Sub(t) : t > end ? t.Sub(end) : Duration();
  }
  // The candidate of c nearest the reference; where the two lie about as near (evidence on both
  // sides of a pause), the one nearer the week the message names.
  Time nearestCandidate(const Candidates& c, const Reference& ref) const {
    if (!c.alt) return c.c0;
    const Duration d0 = distance(ref, c.c0), d1 = distance(ref, *c.alt);
    if ((d0 - d1).Abs() < kAgree) {
      const Duration o0 = outsideWeek(c, c.c0), o1 = outsideWeek(c, *c.alt);
      if (o0 != o1) return o1 < o0 ? *c.alt : c.c0;
    }
    return d1 < d0 ? *c.alt : c.c0;
  }

  // tb on the day nearest the reference (UTC; the Moscow day of tb need not be the UTC day of
  // the reference near midnight). From evidence on both sides of a pause, where the days nearest
  // either side lie about as near, the later side's: a session begins by sending the records
  // it holds. From the run's epochs, of the days within an hour of one, the first not before
  // after (the copy of the file before it, less an hour: records come in time order), else the
  // first. Given after otherwise, the first day not before it less an hour.
  Time nearestDay(int tb, const Reference& ref, std::optional<Time> after = std::nullopt,
                  std::optional<uint16_t> tk = std::nullopt, int64_t current = -1) const {
    const Duration inDay = kSecond * (static_cast<int64_t>(tb) * 900 - common::kGlonassAheadOfUtcSec);
    auto on = [&](Time day) { return day.Truncate(kDay).Add(inDay); };
    if (ref.Run) {
      auto sent = [&](Time t) { return tk ? sentAt(tb, *tk, t) : t; };
      std::optional<Time> best, covered, stay, next;
      Duration bestOff;
      for (Time d = ref.From.Add(-kDay * 2); d <= ref.Until.Add(kDay * 2); d = d.Add(kDay)) {
        const Time t = on(d);
        const Duration off = distance(ref, t);
        if (!best || off < bestOff) best = t, bestOff = off;
        if (off > kStretchGap) continue;
        if (!covered) covered = t;
        if (!after || t < after->Add(-kHour)) continue;
        const int64_t span = spanOf(sent(t));
        if (span == current && !stay) stay = t;
        if (span > current && !next) next = t;
      }
      // The copies of a file come in time order: the day in the session of the copy before it,
      // or, where that would have it sent after that session's last epoch, in the next session
      // if it was sent nearer that one's epochs.
      if (stay && next) {
        const bool over = toNs(sent(*stay)) > spans_[static_cast<size_t>(current)].second;
        return over && offSpans(sent(*next)) < offSpans(sent(*stay)) ? *next : *stay;
      }
      if (stay || next) return stay ? *stay : *next;
      if (covered && !after) return *covered;
      if (after) {
        // None within the epochs after the copy before: the day nearest that copy.
        Time t = on(*after);
        for (int d : {-1, 1}) {
          if (on(after->Add(kDay * d)).Sub(*after).Abs() < t.Sub(*after).Abs()) t = on(after->Add(kDay * d));
        }
        return t;
      }
      return *best;
    }
    auto nearestTo = [&](const Reference& r) {
      const Time mid = r.From.Add(r.Until.Sub(r.From) / 2);
      std::optional<Time> best;
      Duration bestOff, bestMid;
      for (const Time a : {r.From, r.Until}) {
        for (int d = -2; d <= 2; ++d) {
          const Time t = on(a.Add(kDay * d));
          const Duration off = distance(r, t), toMid = t.Sub(mid).Abs();
          if (!best || off < bestOff || (off == bestOff && toMid < bestMid)) best = t, bestOff = off, bestMid = toMid;
        }
      }
      return std::make_pair(*best, bestOff);
    };
    if (after) {
      // The first day not before the copy before, less an hour.
      const Time t = on(*after);
      return t >= after->Add(-kHour) ? t : on(after->Add(kDay));
    }
    if (ref.Src != DateSource::Given && ref.Until.Sub(ref.From) > kAgree) {
      const auto [t0, d0] = nearestTo({ref.From, ref.From, ref.Src});
      const auto [t1, d1] = nearestTo({ref.Until, ref.Until, ref.Src});
      return d0 + kHour < d1 ? t0 : t1;
    }
    return nearestTo(ref).first;
  }

  // What the reference of a GLONASS record rests on, in the warning that says it is used.
  static std::string_view assumes(DateSource src) {
    switch (src) {
      case DateSource::Ephemerides: return "Assumes the current date from other recent ephemerides.";
      case DateSource::Epochs: return "Assumes the date of the observation epochs around it.";
      case DateSource::Message1013: return "Assumes the date of the 1013 message around it.";
      case DateSource::Given: return "Assumes the date given by --aprdate.";
      case DateSource::Clock: return "Assumes the date of the computer's clock.";
    }
    return "";
  }
  // The second warning of a GLONASS record dated by its reference: what it was.
  static void sayAssumed(const Reference& ref, Time toc) {
    // A date given names its own instant; evidence on both sides the side nearest.
    Time shown = ref.From;
    if (ref.Src != DateSource::Given && toc.Sub(ref.Until).Abs() < toc.Sub(ref.From).Abs()) shown = ref.Until;
    logger::Warnf("%s aprDate: %v\n", assumes(ref.Src), shown);
  }

  void resolveRecords() {
    factsOfFile_.assign(f_.Files.size(), {});
    for (size_t i = 0; i < facts_.size(); ++i) {
      if (facts_[i].accepted) factsOfFile_[facts_[i].file].push_back(i);
    }
    anchoredFile_.assign(f_.Files.size(), false);
    for (const EpochMsg& e : f_.Epochs) anchoredFile_[e.File] = true;
    for (size_t i = 0; i < f_.Dates.size(); ++i) {
      if (dateAccepted_[i]) anchoredFile_[f_.Dates[i].File] = true;
    }
    clusterEdgeRecords();
    runEpochs_ = out_.EpochNs;
    std::sort(runEpochs_.begin(), runEpochs_.end());
    for (const Stretch& st : stretches_) spans_.emplace_back(out_.EpochNs[st.first], out_.EpochNs[st.last]);
    std::sort(spans_.begin(), spans_.end());

    for (size_t r = 0; r < f_.Records.size(); ++r) {
      const EphRecord& rec = f_.Records[r];
      const Candidates& c = cand_[r];
      if (!c.dated || rec.Glonass()) continue;
      {
        Time t = c.c0;
        if (!c.fact) {
          Reference ref = referenceAt(rec.File, rec.FirstSeq);
          const bool far = std::min(distance(ref, c.c0), distance(ref, *c.alt)) > kAgree;
          const auto it = edgeCluster_.find(static_cast<uint32_t>(r));
          if (it != edgeCluster_.end() && (far || ref.Src == DateSource::Clock || ref.Src == DateSource::Given)) {
            ref = {it->second, it->second, DateSource::Ephemerides};
          }
          t = nearestCandidate(c, ref);
          out_.RecordRefs[static_cast<uint32_t>(r)] = ref;
        }
        out_.RecordToc[r] = t.Add(-weekCount(rec.Type).toGps);
      }
    }
    // The Keplerian records near the week's edge, dated now, date the GLONASS records around
    // them as the facts do.
    for (size_t r = 0; r < f_.Records.size(); ++r) {
      const EphRecord& rec = f_.Records[r];
      const Candidates& c = cand_[r];
      if (rec.Glonass() || !c.dated || c.fact) continue;
      Fact fa{out_.RecordToc[r].Add(weekCount(rec.Type).toGps),
              rec.FirstSeq,
              rec.LastSeq,
              static_cast<uint32_t>(r),
              rec.File,
              Kind::Kepler};
      facts_.push_back(fa);
      auto& list = factsOfFile_[rec.File];
      list.insert(
          std::upper_bound(list.begin(), list.end(), fa.seq, [&](uint32_t sq, size_t i) { return sq < facts_[i].seq; }),
          facts_.size() - 1);
    }

    for (size_t r = 0; r < f_.Records.size(); ++r) {
      const EphRecord& rec = f_.Records[r];
      const Candidates& c = cand_[r];
      if (!c.dated || !rec.Glonass()) continue;  // a GLONASS record without its day: its copies below
      const Time stated = rec.N4 != 0 ? gloStated(rec.N4, rec.Week, rec.Sow) : utcOfGps(c.c0);
      if (recordAccepted_[r]) {
        out_.RecordToc[r] = utcOfGps(c.c0);
        if (c.n4Overruled) {
          logger::Warnf("GLONASS date parameters (Nt and N4) of %s give %v, far from the reference date.\n",
                        common::MakePRN(common::kSysGLO, rec.Num).String(), stated);
        }
        continue;
      }
      const Reference ref = referenceAt(rec.File, rec.FirstSeq);
      const Time t = nearestDay(rec.Sow, ref);
      out_.RecordToc[r] = t;
      out_.RecordRefs[static_cast<uint32_t>(r)] = ref;
      logger::Warnf("GLONASS date parameters (Nt and N4) of %s give %v, far from the reference date.\n",
                    common::MakePRN(common::kSysGLO, rec.Num).String(), stated);
      sayAssumed(ref, t);
    }

    // Copies of GLONASS records without their day, each dated where it lies; said once for
    // each day a record takes.
    std::unordered_map<uint32_t, Time> said;
    std::vector<std::optional<Time>> lastOfFile(f_.Files.size());  // dated by the run's epochs
    std::vector<int64_t> spanOfFile(f_.Files.size(), -1);          // ... the session it was sent in
    for (size_t i = 0; i < f_.DayLess.size(); ++i) {
      const DayLessCopy& copy = f_.DayLess[i];
      const EphRecord& rec = f_.Records[copy.Record];
      const Reference ref = referenceAt(copy.File, copy.Seq);
      // Where nothing in its file dates it, the copies of a file follow each other.
      const bool chained = ref.Run || ref.Src == DateSource::Given || ref.Src == DateSource::Clock;
      const Time t =
          nearestDay(rec.Sow, ref, chained ? lastOfFile[copy.File] : std::nullopt, rec.Tk, spanOfFile[copy.File]);
      if (chained) {
        lastOfFile[copy.File] = std::max(t, lastOfFile[copy.File].value_or(t));
        spanOfFile[copy.File] = std::max(spanOfFile[copy.File], spanOf(sentAt(rec.Sow, rec.Tk, t)));
      }
      out_.DayLessToc[i] = t;
      out_.DayLessRefs[i] = ref;
      const auto it = said.find(copy.Record);
      if (it != said.end() && it->second == t) continue;
      said[copy.Record] = t;
      logger::Warnf("GLONASS date parameters (Nt and N4) are not provided.\n");
      sayAssumed(ref, t);
    }
  }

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
  std::vector<Stretch> stretches_;
  std::vector<std::vector<size_t>> factsOfFile_;    // accepted, by seq
  std::vector<bool> anchoredFile_;                  // a file with epochs or accepted 1013 dates
  std::unordered_map<uint32_t, Time> edgeCluster_;  // by record
  std::vector<int64_t> runEpochs_;                  // every epoch of the run, ascending (ns)
  std::vector<std::pair<int64_t, int64_t>> spans_;  // first and last epoch of each stretch (ns)
  std::optional<std::pair<Time, Time>> stated_;     // as stated, and in GPS time
  RunDates out_;
};

}  // namespace

Time RunDates::Epoch(size_t i) const { return fromNs(EpochNs[i]); }

RunDates SettleDates(const RunFacts& facts, Time apr, bool aprGiven, bool fixAprDate) {
  return Dating(facts, apr, aprGiven, fixAprDate).Settle();
}

}  // namespace kavro::rtcm3
