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
// A Keplerian record whose clock time of week lies this near the epochs' was sent while they
// were recorded: the week it names is theirs. GPS sends a set up to two hours before its clock
// time, Galileo and BeiDou some hours after theirs.
constexpr Duration kFresh = kHour * 6;
// The clock times of records sent at one time lie within this of each other.
constexpr Duration kGroup = kHour * 12;
// The Keplerian records nearest a record in its file that date it where nothing else does.
constexpr size_t kWindow = 8;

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

// GPS time of a UTC time: the leap seconds of that date added.
Time gpsOfUtc(Time utc) { return utc.Add(kSecond * utils::GPSLeapSec(utc)); }

// A dated message in run order: an MSM7 message, a 1013 date or an ephemeris of a file.
struct Node {
  enum Kind : uint8_t { Msm, Date1013, Eph };
  Kind kind;
  uint32_t file;
  uint32_t index;  // the MSM7 message, the file's date event (1013) or the ephemeris
};

// An MSM7 message that makes an epoch, with what its time tag says.
struct Epoch {
  uint32_t node;
  char sys;
  int8_t gloDay;
  int64_t tow, gloTod;
  Time t;  // its time within its stretch, up to the stretch's shift; once settled, its epoch

  bool DayOnly() const { return sys == 'R' && gloDay == 7; }
  msm7Header Header() const {
    msm7Header h;
    h.Sys = common::SatSys(sys), h.Tow = tow, h.GloDay = gloDay, h.GloTod = gloTod;
    return h;
  }
};

// What places a stretch, strongest first.
enum VoteClass : uint8_t { kBy1013, kByFreshRecord, kByGlonassDay, kByOldRecord };
struct Vote {
  VoteClass cls;
  int64_t k;  // the stretch's shift
};

// Consecutive epochs without a gap; their times are known up to a whole number of weeks (of
// days where none names its day of week).
struct Stretch {
  size_t first = 0, last = 0;  // epochs
  bool weekKnown = false;
  std::vector<Vote> votes;
  std::optional<int64_t> shift;  // placed: its epochs lie at t + shift × Q()
  bool byEvidence = false;       // placed by 1013 dates or records sent while it was recorded
  Duration Q() const { return weekKnown ? kWeek : kDay; }
};

// The shift most votes of class cls agree on (the first of equals); none without such votes.
std::optional<int64_t> decide(const std::vector<Vote>& votes, VoteClass cls) {
  std::map<int64_t, int> count;
  std::optional<int64_t> best;
  for (const Vote& v : votes) {
    if (v.cls != cls) continue;
    const int n = ++count[v.k];
    if (!best || n > count[*best]) best = v.k;
  }
  return best;
}

// The clock time of a Keplerian record in GPS time and the full week it names.
struct KeplerClock {
  Time c0;
  int64_t week;  // in the system's own count
  bool bds;      // BeiDou time runs 14 s behind GPS time
};

// A Keplerian record of a file, for the records' own dates: its clock time (GPS time) and, for
// one within a day of a week's edge, the same time in the neighbouring week (the week a record
// names is that of sending).
struct Kepler {
  size_t node;
  Time c0;
  std::optional<Time> alt;
};

// The time the Keplerian records nearest node in reading order date it at: among their clock
// times, the one most of them lie within half a day of (each in its week or the neighbouring
// one), then the one most of those away from a week's edge lie within half a week of, the later
// of equals; the middle of those within half a day of it. A broadcast days old or one false
// record does not move it; records all near a week's edge are taken as sent before it.
Time recordsDate(const std::vector<Kepler>& recs, size_t node) {
  size_t hi = static_cast<size_t>(
      std::lower_bound(recs.begin(), recs.end(), node, [](const Kepler& k, size_t n) { return k.node < n; }) -
      recs.begin());
  size_t lo = hi;
  while (hi - lo < kWindow && (lo > 0 || hi < recs.size())) {
    if (lo == 0) {
      ++hi;
    } else if (hi == recs.size() || node - recs[lo - 1].node <= recs[hi].node - node) {
      --lo;
    } else {
      ++hi;
    }
  }
  auto nearestOf = [](const Kepler& k, Time c) {
    return k.alt && k.alt->Sub(c).Abs() < k.c0.Sub(c).Abs() ? *k.alt : k.c0;
  };
  Time best;
  int bestNear = -1, bestWeek = -1;
  for (size_t i = lo; i < hi; ++i) {
    for (const std::optional<Time>& c : {std::optional<Time>(recs[i].c0), recs[i].alt}) {
      if (!c) continue;
      int nearCount = 0, weekCount = 0;
      for (size_t j = lo; j < hi; ++j) {
        nearCount += nearestOf(recs[j], *c).Sub(*c).Abs() <= kGroup;
        weekCount += !recs[j].alt && recs[j].c0.Sub(*c).Abs() <= kHalfWeek;
      }
      if (nearCount > bestNear ||
          (nearCount == bestNear && (weekCount > bestWeek || (weekCount == bestWeek && *c > best)))) {
        best = *c, bestNear = nearCount, bestWeek = weekCount;
      }
    }
  }
  std::vector<Time> near;
  for (size_t j = lo; j < hi; ++j) {
    const Time t = nearestOf(recs[j], best);
    if (t.Sub(best).Abs() <= kGroup) near.push_back(t);
  }
  std::sort(near.begin(), near.end());
  return near[near.size() / 2];
}

// The reference an ephemeris takes.
struct Reference {
  Time from, until;
  DateSource src;
};

// The distance of t from the span of r, zero within it.
Duration offSpan(const Reference& r, Time t) {
  if (t < r.from) return t.Sub(r.from);
  if (t > r.until) return t.Sub(r.until);
  return {};
}

// The dating of one run, step by step.
class Dating {
 public:
  Dating(std::vector<FileContent>& files, Time apr, bool aprGiven, bool fixAprDate)
      : files_(files), apr_(apr), aprGiven_(aprGiven), fix_(aprGiven && fixAprDate) {
    // A date given at 00:00:00 names the whole day.
    const Time until = aprGiven && apr.Truncate(kDay) == apr ? apr.Add(kDay - kNanosecond) : apr;
    given_ = {apr, until, DateSource::Given};
  }

  RunDates Settle() {
    readNodes();
    settleEra();
    buildStretches();
    collectRecords();
    collectVotes();
    placeStretches();
    settleEpochs();
    RunDates out = epochsOut();
    sayWhatDatesTheRun();
    dateEphemerides();
    out.Date = !epochs_.empty() ? epochs_.front().t : stated_ ? *stated_ : weak().from;
    return out;
  }

 private:
  // The distance of t from the date given, zero within it.
  Duration offGiven(Time t) const { return offSpan(given_, t); }
  // What dates a record where the stream does not: the date given, else the day before the
  // clock (a GLONASS time of day).
  Reference weak() const {
    if (aprGiven_) return given_;
    const Time t = apr_.Add(-(kDay / 2));
    return {t, t, DateSource::Clock};
  }

  void readNodes() {
    for (size_t fi = 0; fi < files_.size(); ++fi) {
      const FileContent& f = files_[fi];
      const uint32_t file = static_cast<uint32_t>(fi);
      size_t m = 0;
      auto msmsTo = [&](size_t upto) {
        for (; m < upto && m < f.MSMs.size(); ++m) nodes_.push_back({Node::Msm, file, static_cast<uint32_t>(m)});
      };
      for (size_t d = 0; d < f.Dates.size(); ++d) {
        const DateEvent& ev = f.Dates[d];
        msmsTo(ev.MSMs);
        if (ev.Eph < 0) {
          nodes_.push_back({Node::Date1013, file, static_cast<uint32_t>(d)});
          anyStated_ = true;
        } else {
          nodes_.push_back({Node::Eph, file, static_cast<uint32_t>(ev.Eph)});
        }
      }
      msmsTo(f.MSMs.size());
    }
  }
  Time date1013(const Node& n) const { return files_[n.file].Dates[n.index].Date; }
  RTCMEphemeris& eph(const Node& n) const { return *files_[n.file].Ephs[n.index]; }

  // The era of 10-bit GPS and QZSS weeks: the one a 1013, a Galileo or a BeiDou week names; else
  // that of the date given; else that of the first GPS week that is not after the clock (no
  // broadcast comes from the future).
  void settleEra() {
    for (size_t fi = 0; !era_ && fi < files_.size(); ++fi) era_ = FirstStatedDate(files_[fi]);
    if (!era_ && aprGiven_) era_ = apr_;
    for (size_t fi = 0; !era_ && fi < files_.size(); ++fi) era_ = FirstGPSDate(files_[fi], apr_);
  }
  KeplerClock clockOf(const StatedWeek& sw) const {
    KeplerClock k;
    k.week = sw.TenBits ? ResolveGPSWeek(static_cast<uint32_t>(sw.Week), sw.Sow, era_.value_or(apr_)) : sw.Week;
    k.bds = sw.Origin == common::BeiDouOrigin();
    k.c0 = common::WeekTime(sw.Origin, k.week, DurationFromSeconds(sw.Sow));
    if (k.bds) k.c0 = k.c0.Add(kBDTBehindGPS);
    return k;
  }

  // Epochs in stretches, each time known up to its stretch's shift.
  void buildStretches() {
    // Where the first epoch is put first: anywhere (the shifts move it), but where the leap
    // seconds of GLONASS times are those of the run.
    const Time p0 = era_.value_or(apr_);
    msm7Header h;
    for (size_t g = 0; g < nodes_.size(); ++g) {
      const Node& n = nodes_[g];
      if (n.kind != Node::Msm) continue;
      files_[n.file].MSMs.DecodeHeader(n.index, h);
      if (!HasEpoch(h)) continue;
      Epoch e{static_cast<uint32_t>(g), h.Sys.Char(), static_cast<int8_t>(h.GloDay), h.Tow, h.GloTod, Time()};
      bool starts = epochs_.empty();
      if (starts) {
        e.t = EpochTime(e.Header(), p0);
      } else {
        const Epoch& p = epochs_.back();
        const Time t1 = EpochTime(e.Header(), p.t);
        Duration step = t1.Sub(p.t);
        // A time of day alone says nothing of the day between it and its neighbour.
        if (e.DayOnly() || p.DayOnly()) step = fold(step, kDay);
        starts = step.Abs() > kStretchGap;
        e.t = starts ? t1 : p.t.Add(step);
      }
      if (starts) {
        stretches_.emplace_back();
        stretches_.back().first = epochs_.size();
      }
      Stretch& s = stretches_.back();
      epochs_.push_back(e);
      s.last = epochs_.size() - 1;
      // The first epoch that names its day of week puts the stretch's days: those before it,
      // days left open, follow it.
      if (!s.weekKnown && !e.DayOnly()) {
        const Duration days = kDay * nearestMultiple(EpochTime(e.Header(), e.t).Sub(e.t), kDay);
        for (size_t k = s.first; k <= s.last; ++k) epochs_[k].t = epochs_[k].t.Add(days);
        s.weekKnown = true;
      }
    }
    stretchOf_.resize(epochs_.size());
    for (size_t si = 0; si < stretches_.size(); ++si) {
      for (size_t k = stretches_[si].first; k <= stretches_[si].last; ++k) stretchOf_[k] = si;
    }
  }
  // The last epoch before node g and the first after it, in g's own file (-1 for none).
  std::pair<int64_t, int64_t> epochsAround(size_t g) const {
    const auto it =
        std::lower_bound(epochs_.begin(), epochs_.end(), g, [](const Epoch& e, size_t x) { return e.node < x; });
    const uint32_t file = nodes_[g].file;
    int64_t before = -1, after = -1;
    if (it != epochs_.begin() && nodes_[(it - 1)->node].file == file) before = (it - 1) - epochs_.begin();
    auto next = it;
    if (next != epochs_.end() && next->node == g) ++next;
    if (next != epochs_.end() && nodes_[next->node].file == file) after = next - epochs_.begin();
    return {before, after};
  }

  // The Keplerian records of each file, and which files have epochs or 1013 dates to date
  // their records by.
  void collectRecords() {
    anchored_.assign(files_.size(), false);
    keplers_.resize(files_.size());
    for (const Epoch& e : epochs_) anchored_[nodes_[e.node].file] = true;
    for (size_t g = 0; g < nodes_.size(); ++g) {
      const Node& n = nodes_[g];
      if (n.kind == Node::Date1013) anchored_[n.file] = true;
      if (n.kind != Node::Eph) continue;
      const auto sw = eph(n).Stated();
      if (!sw) continue;
      anyStated_ = true;
      const Time c0 = clockOf(*sw).c0;
      Kepler k{g, c0, std::nullopt};
      if (const int edge = NeighbourWeek(sw->Sow)) k.alt = c0.Add(kWeek * edge);
      keplers_[n.file].push_back(k);
    }
  }
  bool datedByRecords(const Node& n) const {
    return n.kind == Node::Eph && !anchored_[n.file] && eph(n).Stated().has_value();
  }

  // What each 1013 and ephemeris says of the stretch it lies in, or of the one of the two it
  // lies between whose time it fits.
  void collectVotes() {
    for (size_t g = 0; g < nodes_.size(); ++g) {
      const Node& n = nodes_[g];
      if (n.kind == Node::Msm) continue;
      // The time the message names (GPS time), and what it says of the stretch at epoch ei.
      std::optional<Time> when;
      std::optional<KeplerClock> kc;
      std::optional<StatedWeek> sw;
      VoteClass cls = kBy1013;
      if (n.kind == Node::Date1013) {
        when = gpsOfUtc(date1013(n));
      } else if ((sw = eph(n).Stated())) {
        kc = clockOf(*sw);
        when = kc->c0;
      } else if (eph(n).MsgType() == 1020) {
        if (const auto s = static_cast<const msg1020&>(eph(n)).StatedToc()) when = gpsOfUtc(*s);
        cls = kByGlonassDay;
      }
      if (!when) continue;
      const auto [before, after] = epochsAround(g);
      int64_t ei = before >= 0 ? before : after;
      if (ei < 0) continue;
      auto misfit = [&](int64_t k) { return fold(when->Sub(epochs_[k].t), stretches_[stretchOf_[k]].Q()).Abs(); };
      if (before >= 0 && after >= 0 && stretchOf_[before] != stretchOf_[after] && misfit(after) < misfit(before)) {
        ei = after;
      }
      Stretch& s = stretches_[stretchOf_[ei]];
      const Time p = epochs_[ei].t;
      Vote v{cls, nearestMultiple(when->Sub(p), s.Q())};
      if (kc) {
        v.cls = kByOldRecord;
        // Sent while the stretch was recorded: in the week it names, at the epoch's time of
        // week (in the record's own time scale).
        if (s.weekKnown && fold(kc->c0.Sub(p), kWeek).Abs() <= kFresh) {
          const Time pSys = kc->bds ? p.Add(-kBDTBehindGPS) : p;
          Time sent = common::WeekTime(sw->Origin, kc->week, common::WeekAndSeconds(sw->Origin, pSys).intoWeek);
          if (kc->bds) sent = sent.Add(kBDTBehindGPS);
          v = {kByFreshRecord, nearestMultiple(sent.Sub(p), kWeek)};
        }
      }
      s.votes.push_back(v);
    }
  }

  // The first date the stream states outright: a 1013 first, else the records of a file
  // without epochs or 1013 dates, in reading order; and, once the stretches are placed, the
  // epochs of the first that records sent with it place.
  std::optional<Time> firstStated() const {
    for (const Node& n : nodes_) {
      if (n.kind == Node::Date1013) return date1013(n);
    }
    for (size_t g = 0; g < nodes_.size(); ++g) {
      if (datedByRecords(nodes_[g])) return recordsDate(keplers_[nodes_[g].file], g);
    }
    for (const Epoch& e : epochs_) {
      const Stretch& s = stretches_[stretchOf_[&e - epochs_.data()]];
      if (s.shift && s.byEvidence) return e.t;
    }
    return std::nullopt;
  }

  Time placedTime(size_t ei) const {
    const Stretch& s = stretches_[stretchOf_[ei]];
    return epochs_[ei].t.Add(s.Q() * *s.shift);
  }
  // Where a stretch goes without evidence of its own: after the placed stretch before it, else
  // before the one after it, else at the first date the run states, else by the date given,
  // else in the week (or day) before the clock.
  int64_t fallback(size_t si, const std::optional<Time>& runDate) const {
    const Stretch& s = stretches_[si];
    for (size_t j = si; j-- > 0;) {
      if (stretches_[j].shift) return nearestMultiple(placedTime(stretches_[j].last).Sub(epochs_[s.first].t), s.Q());
    }
    for (size_t j = si + 1; j < stretches_.size(); ++j) {
      if (stretches_[j].shift) return nearestMultiple(placedTime(stretches_[j].first).Sub(epochs_[s.last].t), s.Q());
    }
    const Time p = epochs_[s.first].t;
    if (runDate) return nearestMultiple(runDate->Sub(p), s.Q());
    if (aprGiven_) {
      // Nearest the date given: inside the day it names.
      const int64_t k0 = nearestMultiple(given_.from.Add(given_.until.Sub(given_.from) / 2).Sub(p), s.Q());
      int64_t best = k0;
      for (int64_t k : {k0 - 1, k0 + 1}) {
        if (offGiven(p.Add(s.Q() * k)).Abs() < offGiven(p.Add(s.Q() * best)).Abs()) best = k;
      }
      return best;
    }
    return nearestMultiple(apr_.Add(-(s.weekKnown ? kHalfWeek : kDay / 2)).Sub(p), s.Q());
  }

  void placeStretches() {
    const std::optional<Time> runDate = firstStated();
    for (Stretch& s : stretches_) {
      std::optional<int64_t> k = decide(s.votes, kBy1013);
      if (!k) k = decide(s.votes, kByFreshRecord);
      if (k) s.shift = k, s.byEvidence = true;
    }
    for (size_t si = 0; si < stretches_.size(); ++si) {
      Stretch& s = stretches_[si];
      if (s.shift) continue;
      // A GLONASS day settles the day, never the week; an older record's date is the stream's
      // own, the neighbours' only continuity.
      const int64_t kf = fallback(si, runDate);
      const auto kg = decide(s.votes, kByGlonassDay);
      if (kg && (s.Q() * (*kg - kf)).Abs() <= kHalfWeek) {
        s.shift = kg;
      } else if (const auto ko = decide(s.votes, kByOldRecord)) {
        s.shift = ko;
      } else {
        s.shift = kf;
      }
    }
    // Read now, recorded before now: a run the clock alone dates that would run past it goes
    // back by whole weeks.
    if (!aprGiven_ && !anyStated_ && !epochs_.empty()) {
      Time latest = placedTime(0);
      for (size_t k = 1; k < epochs_.size(); ++k) latest = std::max(latest, placedTime(k));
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
        prev = EpochTime(epochs_[k].Header(), prev);
        epochs_[k].t = prev;
      }
    }
    stated_ = firstStated();
  }

  // The epochs written: as settled, or with the date given fixed, as the messages come from
  // it. The ephemerides keep the dates the stream's evidence gives them either way.
  RunDates epochsOut() const {
    RunDates out;
    size_t total = 0;
    for (const auto& f : files_) {
      out.FileStart.push_back(total);
      total += f.MSMs.size();
    }
    out.Epochs.resize(total);
    if (fix_) {
      EpochChain chain(apr_);
      msm7Header h;
      for (const Node& n : nodes_) {
        if (n.kind != Node::Msm) continue;
        files_[n.file].MSMs.DecodeHeader(n.index, h);
        out.Epochs[out.FileStart[n.file] + n.index] = chain.Next(h);
      }
      return out;
    }
    for (const Epoch& e : epochs_) {
      const Node& n = nodes_[e.node];
      out.Epochs[out.FileStart[n.file] + n.index] = e.t;
    }
    return out;
  }

  void sayWhatDatesTheRun() const {
    if (aprGiven_ && stated_ && offGiven(*stated_).Abs() > kHalfWeek) {
      if (fix_) {
        logger::Warnf(
            "a priori date %v is more than half a week from the date the data state, %v: kept as "
            "--fixaprdate asks\n",
            apr_, *stated_);
      } else {
        logger::Warnf(
            "a priori date %v is more than half a week from the date the data state, %v: the data's "
            "date is used\n",
            apr_, *stated_);
      }
    }
    if (aprGiven_ || anyStated_) return;
    bool glonass = false;
    for (const auto& f : files_) {
      for (const auto& e : f.Ephs) glonass = glonass || e->MsgType() == 1020;
    }
    if (!epochs_.empty() || glonass) {
      logger::Warnf("no date in the data and no --aprdate: the week is taken from the clock, the last one before %v\n",
                    apr_.Truncate(kSecond));
    }
  }

  static void setReference(RTCMEphemeris& e, const Reference& r) {
    e.AprDate = r.from;
    e.AprUntil = r.until;
    e.AprSource = r.src;
  }

  // Each ephemeris's reference: the epochs and 1013 dates around it in its file, the span
  // between the one before and the one after, named by the nearer; else the Keplerian records
  // near it; else the days other GLONASS records of its file state (within half a week of the
  // date given or the clock); else the date given or the clock.
  void dateEphemerides() {
    struct Anchor {
      size_t node;
      Time t;
      DateSource src;
    };
    std::vector<std::vector<Anchor>> anchors(files_.size());
    std::vector<std::vector<std::pair<size_t, Time>>> gloDays(files_.size());
    const Reference w = weak();
    size_t k = 0;
    for (size_t g = 0; g < nodes_.size(); ++g) {
      const Node& n = nodes_[g];
      if (n.kind == Node::Date1013) {
        anchors[n.file].push_back({g, date1013(n), DateSource::Message1013});
      } else if (k < epochs_.size() && epochs_[k].node == g) {
        anchors[n.file].push_back({g, epochs_[k++].t, DateSource::Epochs});
      } else if (n.kind == Node::Eph && eph(n).MsgType() == 1020) {
        const auto s = static_cast<const msg1020&>(eph(n)).StatedToc();
        if (s && offSpan(w, *s).Abs() <= kHalfWeek) gloDays[n.file].push_back({g, *s});
      }
    }
    for (size_t g = 0; g < nodes_.size(); ++g) {
      const Node& n = nodes_[g];
      if (n.kind != Node::Eph) continue;
      RTCMEphemeris& e = eph(n);
      const auto& an = anchors[n.file];
      if (!an.empty()) {
        const auto it = std::lower_bound(an.begin(), an.end(), g, [](const Anchor& a, size_t x) { return a.node < x; });
        const Anchor* prev = it == an.begin() ? nullptr : &*(it - 1);
        const Anchor* next = it == an.end() ? nullptr : &*it;
        if (prev && next) {
          const DateSource src = g - prev->node <= next->node - g ? prev->src : next->src;
          setReference(e, {std::min(prev->t, next->t), std::max(prev->t, next->t), src});
        } else {
          const Anchor* a = prev ? prev : next;
          setReference(e, {a->t, a->t, a->src});
        }
      } else if (!keplers_[n.file].empty()) {
        const Time d = recordsDate(keplers_[n.file], g);
        setReference(e, {d, d, DateSource::Ephemerides});
      } else if (const auto& gd = gloDays[n.file]; !gd.empty()) {
        // The middle of the days the GLONASS records nearest it state.
        auto it = std::lower_bound(gd.begin(), gd.end(), g, [](const auto& p, size_t x) { return p.first < x; });
        std::vector<Time> near;
        for (auto j = it; j != gd.end() && near.size() < kWindow / 2; ++j) near.push_back(j->second);
        for (auto j = it; j != gd.begin() && near.size() < kWindow; --j) near.push_back((j - 1)->second);
        std::sort(near.begin(), near.end());
        setReference(e, {near[near.size() / 2], near[near.size() / 2], DateSource::Ephemerides});
      } else {
        setReference(e, w);
      }
    }
  }

  std::vector<FileContent>& files_;
  const Time apr_;
  const bool aprGiven_, fix_;
  Reference given_;
  std::vector<Node> nodes_;
  std::optional<Time> era_;
  std::vector<Epoch> epochs_;  // in run order
  std::vector<Stretch> stretches_;
  std::vector<size_t> stretchOf_;  // of each epoch
  std::vector<bool> anchored_;     // of each file
  std::vector<std::vector<Kepler>> keplers_;
  bool anyStated_ = false;  // a 1013 or a Keplerian record: the stream dates itself
  std::optional<Time> stated_;
};

}  // namespace

std::span<const std::optional<Time>> RunDates::Of(size_t file) const {
  const size_t from = FileStart[file], to = file + 1 < FileStart.size() ? FileStart[file + 1] : Epochs.size();
  return std::span<const std::optional<Time>>(Epochs).subspan(from, to - from);
}

RunDates SettleAprioriDate(std::vector<FileContent>& files, Time apr, bool aprGiven, bool fixAprDate) {
  return Dating(files, apr, aprGiven, fixAprDate).Settle();
}

}  // namespace kavro::rtcm3
