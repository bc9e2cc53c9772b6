#include "rtcm3/run_dates.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>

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

// A dated message of a file in reading order: an MSM7 message, a 1013 date or an ephemeris.
struct Node {
  enum Kind : uint8_t { Msm, Date1013, Eph };
  Kind kind;
  uint32_t file;
  uint32_t index;  // of the MSM7 message or the ephemeris in its file
  Time date;       // of a 1013 (UTC)
};

std::vector<Node> nodesOf(const std::vector<FileContent>& files) {
  std::vector<Node> out;
  for (size_t fi = 0; fi < files.size(); ++fi) {
    const FileContent& f = files[fi];
    const uint32_t file = static_cast<uint32_t>(fi);
    size_t m = 0;
    auto msmsTo = [&](size_t upto) {
      for (; m < upto && m < f.MSMs.size(); ++m) out.push_back({Node::Msm, file, static_cast<uint32_t>(m), Time()});
    };
    for (const DateEvent& ev : f.Dates) {
      msmsTo(ev.MSMs);
      if (ev.Eph < 0) {
        out.push_back({Node::Date1013, file, 0, ev.Date});
      } else {
        out.push_back({Node::Eph, file, static_cast<uint32_t>(ev.Eph), Time()});
      }
    }
    msmsTo(f.MSMs.size());
  }
  return out;
}

// An MSM7 message that makes an epoch.
struct Epoch {
  size_t node;
  msm7Header h;  // its time fields alone
  bool dayOnly;  // a GLONASS time of day whose day of week is not given
  Time prov;     // its time within its stretch, up to the stretch's shift
};

// What places a stretch, strongest first.
enum VoteClass : int { kBy1013 = 0, kByFreshRecord = 1, kByGlonassDay = 2, kByOldRecord = 3 };
struct Vote {
  VoteClass cls;
  int64_t k;  // the stretch's shift
};

// Consecutive epochs without a gap; its epochs are known up to a whole number of weeks (of
// days where none names its day of week).
struct Stretch {
  size_t first = 0, last = 0;  // epochs
  bool weekKnown = false;
  std::vector<Vote> votes;
  std::optional<int64_t> shift;  // placed: its epochs lie at prov + shift × Q()
  bool byEvidence = false;       // placed by a 1013 or records sent while it was recorded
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

// The clock time of a Keplerian record (GPS time) from its stated week, the 10-bit GPS and QZSS
// week in the era fullWeek gives.
struct KeplerClock {
  Time c0;        // GPS time
  int64_t week;   // full week in the system's own count
  bool bds;       // BeiDou time runs 14 s behind GPS time
  double sow;
};

template <class FullWeek>
KeplerClock keplerClock(const StatedWeek& sw, FullWeek fullWeek) {
  KeplerClock k;
  k.week = sw.TenBits ? fullWeek(sw) : sw.Week;
  k.bds = sw.Origin == common::BeiDouOrigin();
  k.sow = sw.Sow;
  k.c0 = common::WeekTime(sw.Origin, k.week, DurationFromSeconds(sw.Sow));
  if (k.bds) k.c0 = k.c0.Add(kBDTBehindGPS);
  return k;
}

// The reference an ephemeris takes.
struct Reference {
  Time from, until;
  DateSource src;
};

void setReference(RTCMEphemeris& e, const Reference& r) {
  e.AprDate = r.from;
  e.AprUntil = r.until;
  e.AprSource = r.src;
}

// The time the Keplerian records near a place in a file date it at: among the clock times
// of the records (and, for those within a day of a week's edge, the same time a week on or
// back, as the week named is that of sending), the one most records lie within half a day of,
// then most within half a week of, the later of equals; the middle of the records within half
// a day of it.
struct Kepler {
  size_t node;
  Time c0;
  std::optional<Time> alt;  // the clock time in the neighbouring week, near a week's edge
};

std::optional<Time> recordsDate(const std::vector<Kepler>& recs, size_t node) {
  if (recs.empty()) return std::nullopt;
  // The records nearest node in reading order.
  size_t hi = static_cast<size_t>(
      std::lower_bound(recs.begin(), recs.end(), node, [](const Kepler& k, size_t n) { return k.node < n; }) -
      recs.begin());
  size_t lo = hi;
  while (hi - lo < kWindow && (lo > 0 || hi < recs.size())) {
    if (lo == 0) {
      ++hi;
    } else if (hi == recs.size()) {
      --lo;
    } else if (node - recs[lo - 1].node <= recs[hi].node - node) {
      --lo;
    } else {
      ++hi;
    }
  }
  auto nearest = [](const Kepler& k, Time c) {
    Time t = k.c0;
    if (k.alt && k.alt->Sub(c).Abs() < t.Sub(c).Abs()) t = *k.alt;
    return t;
  };
  std::optional<Time> best;
  int bestNear = -1, bestWeek = -1;
  for (size_t i = lo; i < hi; ++i) {
    for (const std::optional<Time>& c : {std::optional<Time>(recs[i].c0), recs[i].alt}) {
      if (!c) continue;
      int nearCount = 0, weekCount = 0;
      for (size_t j = lo; j < hi; ++j) {
        nearCount += nearest(recs[j], *c).Sub(*c).Abs() <= kGroup;
        weekCount += recs[j].c0.Sub(*c).Abs() <= kHalfWeek;
      }
      if (nearCount > bestNear || (nearCount == bestNear && (weekCount > bestWeek ||
                                                             (weekCount == bestWeek && *c > *best)))) {
        best = c, bestNear = nearCount, bestWeek = weekCount;
      }
    }
  }
  std::vector<Time> near;
  for (size_t j = lo; j < hi; ++j) {
    const Time t = nearest(recs[j], *best);
    if (t.Sub(*best).Abs() <= kGroup) near.push_back(t);
  }
  std::sort(near.begin(), near.end());
  return near[near.size() / 2];
}

// The middle of the times.
Time middle(std::vector<Time> ts) {
  std::sort(ts.begin(), ts.end());
  return ts[ts.size() / 2];
}

}  // namespace

std::vector<std::optional<Time>> RunDates::AllEpochs() const {
  std::vector<std::optional<Time>> out;
  for (const auto& f : Epochs) out.insert(out.end(), f.begin(), f.end());
  return out;
}

RunDates SettleAprioriDate(std::vector<FileContent>& files, Time apr, bool aprGiven, bool fixAprDate) {
  const std::vector<Node> nodes = nodesOf(files);
  RunDates out;
  out.Epochs.resize(files.size());
  for (size_t fi = 0; fi < files.size(); ++fi) out.Epochs[fi].resize(files[fi].MSMs.size());

  // ---- what the date given names, and what the clock does ----
  // A date given at 00:00:00 names the whole day; the clock, the week up to it (a stream read
  // now was recorded before now).
  const bool givenDay = aprGiven && apr.Truncate(kDay) == apr;
  const Reference given{apr, givenDay ? apr.Add(kDay - kNanosecond) : apr, DateSource::Given};
  auto offGiven = [&](Time t) { return t < given.from ? t.Sub(given.from) : t > given.until ? t.Sub(given.until) : Duration(); };

  // ---- the era of 10-bit GPS and QZSS weeks ----
  std::optional<Time> eraDate;
  for (const auto& f : files) {
    if ((eraDate = FirstStatedDate(f))) break;
  }
  // A Galileo or BeiDou week or a 1013 names it; else the date given; else the era of the first
  // GPS week that is not after the clock (no broadcast comes from the future).
  if (!eraDate && aprGiven) eraDate = apr;
  for (size_t fi = 0; !eraDate && fi < files.size(); ++fi) eraDate = FirstGPSDate(files[fi], apr);
  auto fullWeek = [&](const StatedWeek& sw) -> int64_t {
    return ResolveGPSWeek(static_cast<uint32_t>(sw.Week), sw.Sow, eraDate.value_or(apr));
  };

  // ---- stretches of epochs, each known up to its shift ----
  std::vector<Epoch> epochs;
  std::vector<Stretch> stretches;
  std::vector<int64_t> epochOfNode(nodes.size(), -1);
  {
    // Where the first epoch is placed first: anywhere (the shifts move it), but where the
    // leap seconds of GLONASS times are those of the run.
    const Time p0 = eraDate ? *eraDate : apr;
    msm7Header h;
    for (size_t g = 0; g < nodes.size(); ++g) {
      const Node& n = nodes[g];
      if (n.kind != Node::Msm) continue;
      files[n.file].MSMs.DecodeHeader(n.index, h);
      if (!HasEpoch(h)) continue;
      Epoch e{g, msm7Header(), h.Sys == common::kSysGLO && h.GloDay == 7, Time()};
      e.h.Sys = h.Sys, e.h.Tow = h.Tow, e.h.GloDay = h.GloDay, e.h.GloTod = h.GloTod;
      Time t;
      bool fresh = epochs.empty();
      if (!fresh) {
        const Epoch& p = epochs.back();
        const Time t1 = EpochTime(e.h, p.prov);
        Duration step = t1.Sub(p.prov);
        // A time of day alone says nothing of the day between it and its neighbour.
        if (e.dayOnly || p.dayOnly) step = fold(step, kDay);
        fresh = step.Abs() > kStretchGap;
        t = fresh ? t1 : p.prov.Add(step);
      } else {
        t = EpochTime(e.h, p0);
      }
      if (fresh) {
        stretches.emplace_back();
        stretches.back().first = epochs.size();
      }
      Stretch& s = stretches.back();
      e.prov = t;
      epochOfNode[g] = static_cast<int64_t>(epochs.size());
      epochs.push_back(e);
      s.last = epochs.size() - 1;
      // The first epoch that names its day of week puts the stretch's days: those before it,
      // days left open, follow it.
      if (!s.weekKnown && !e.dayOnly) {
        const Duration days = kDay * nearestMultiple(EpochTime(e.h, t).Sub(t), kDay);
        for (size_t k = s.first; k <= s.last; ++k) epochs[k].prov = epochs[k].prov.Add(days);
        s.weekKnown = true;
      }
    }
  }
  std::vector<size_t> stretchOf(epochs.size());
  for (size_t si = 0; si < stretches.size(); ++si) {
    for (size_t k = stretches[si].first; k <= stretches[si].last; ++k) stretchOf[k] = si;
  }

  // ---- the evidence of each stretch ----
  // The epochs before and after each message in its own file.
  std::vector<int64_t> before(nodes.size(), -1), after(nodes.size(), -1);
  {
    int64_t last = -1;
    for (size_t g = 0; g < nodes.size(); ++g) {
      if (g > 0 && nodes[g].file != nodes[g - 1].file) last = -1;
      before[g] = last;
      if (epochOfNode[g] >= 0) last = epochOfNode[g];
    }
    last = -1;
    for (size_t g = nodes.size(); g-- > 0;) {
      if (g + 1 < nodes.size() && nodes[g].file != nodes[g + 1].file) last = -1;
      after[g] = last;
      if (epochOfNode[g] >= 0) last = epochOfNode[g];
    }
  }
  bool anyStated = false;  // a 1013 or a Keplerian record anywhere: the stream dates itself
  for (size_t g = 0; g < nodes.size(); ++g) {
    const Node& n = nodes[g];
    if (n.kind == Node::Msm) continue;
    // The evidence's time (GPS time) and how it votes for a stretch of epoch index ei.
    std::optional<Time> when;
    std::function<Vote(size_t)> vote;
    if (n.kind == Node::Date1013) {
      anyStated = true;
      when = gpsOfUtc(n.date);
      vote = [&](size_t ei) {
        return Vote{kBy1013, nearestMultiple(when->Sub(epochs[ei].prov), stretches[stretchOf[ei]].Q())};
      };
    } else {
      const RTCMEphemeris& e = *files[n.file].Ephs[n.index];
      if (const auto sw = e.Stated()) {
        anyStated = true;
        const KeplerClock kc = keplerClock(*sw, fullWeek);
        when = kc.c0;
        vote = [&, kc, sw](size_t ei) {
          const Time p = epochs[ei].prov;
          const Stretch& s = stretches[stretchOf[ei]];
          if (!s.weekKnown) return Vote{kByOldRecord, nearestMultiple(kc.c0.Sub(p), kDay)};
          // Sent while the stretch was recorded: in the week it names, at the epoch's time of
          // week (in the record's own time scale).
          if (fold(kc.c0.Sub(p), kWeek).Abs() <= kFresh) {
            const Time pSys = kc.bds ? p.Add(-kBDTBehindGPS) : p;
            Time sent = common::WeekTime(sw->Origin, kc.week, common::WeekAndSeconds(sw->Origin, pSys).intoWeek);
            if (kc.bds) sent = sent.Add(kBDTBehindGPS);
            return Vote{kByFreshRecord, nearestMultiple(sent.Sub(p), kWeek)};
          }
          return Vote{kByOldRecord, nearestMultiple(kc.c0.Sub(p), kWeek)};
        };
      } else if (e.MsgType() == 1020) {
        if (const auto stated = static_cast<const msg1020&>(e).StatedToc()) {
          when = gpsOfUtc(*stated);
          vote = [&](size_t ei) {
            const Stretch& s = stretches[stretchOf[ei]];
            return Vote{kByGlonassDay, nearestMultiple(when->Sub(epochs[ei].prov), s.Q())};
          };
        }
      }
    }
    if (!when) continue;
    // The stretch it lies in, or between two, the one its time fits.
    int64_t ei = before[g] >= 0 ? before[g] : after[g];
    if (ei < 0) continue;
    if (before[g] >= 0 && after[g] >= 0 && stretchOf[before[g]] != stretchOf[after[g]]) {
      auto misfit = [&](int64_t k) {
        return fold(when->Sub(epochs[k].prov), stretches[stretchOf[k]].Q()).Abs();
      };
      if (misfit(after[g]) < misfit(before[g])) ei = after[g];
    }
    stretches[stretchOf[ei]].votes.push_back(vote(static_cast<size_t>(ei)));
  }

  // ---- where nothing else dates a record: the records near it ----
  // A file with epochs or 1013 dates dates its records by them.
  std::vector<bool> anchored(files.size(), false);
  for (size_t g = 0; g < nodes.size(); ++g) {
    if (nodes[g].kind == Node::Date1013 || epochOfNode[g] >= 0) anchored[nodes[g].file] = true;
  }
  std::vector<std::vector<Kepler>> keplers(files.size());
  for (size_t g = 0; g < nodes.size(); ++g) {
    const Node& n = nodes[g];
    if (n.kind != Node::Eph) continue;
    const auto sw = files[n.file].Ephs[n.index]->Stated();
    if (!sw) continue;
    const KeplerClock kc = keplerClock(*sw, fullWeek);
    Kepler k{g, kc.c0, std::nullopt};
    const double week = static_cast<double>(common::kSecondsPerWeek), day = static_cast<double>(common::kSecondsPerDay);
    if (kc.sow < day) k.alt = kc.c0.Add(kWeek);
    if (kc.sow >= week - day) k.alt = kc.c0.Add(-kWeek);
    keplers[n.file].push_back(k);
  }

  // The first date the stream states outright, in reading order: a 1013, the records of a file
  // without epochs or 1013 dates; and, once placed, the epochs of a stretch its own records or
  // 1013 dates place.
  auto firstStated = [&](const std::vector<Time>* placed) -> std::optional<Time> {
    for (size_t g = 0; g < nodes.size(); ++g) {
      const Node& n = nodes[g];
      if (n.kind == Node::Date1013) return n.date;
      if (n.kind == Node::Eph && !anchored[n.file] && files[n.file].Ephs[n.index]->Stated()) {
        return recordsDate(keplers[n.file], g);
      }
      if (placed && epochOfNode[g] >= 0 && stretches[stretchOf[epochOfNode[g]]].byEvidence) {
        return (*placed)[epochOfNode[g]];
      }
    }
    return std::nullopt;
  };
  const std::optional<Time> runDate = firstStated(nullptr);

  // ---- each stretch placed ----
  const bool fromClock = !aprGiven && !anyStated;
  auto place = [&](Stretch& s, int64_t k, bool byEvidence) {
    s.shift = k;
    s.byEvidence = byEvidence;
  };
  for (Stretch& s : stretches) {
    if (auto k = decide(s.votes, kBy1013)) {
      place(s, *k, true);
    } else if ((k = decide(s.votes, kByFreshRecord))) {
      place(s, *k, true);
    }
  }
  auto placedTime = [&](size_t ei) {
    const Stretch& s = stretches[stretchOf[ei]];
    return epochs[ei].prov.Add(s.Q() * *s.shift);
  };
  // Where the stretch goes without evidence of its own: after the placed stretch before it,
  // else before the one after it, else at the first date the run states, else by the date
  // given or the clock.
  auto fallback = [&](size_t si) {
    const Stretch& s = stretches[si];
    for (size_t j = si; j-- > 0;) {
      if (stretches[j].shift) {
        return nearestMultiple(placedTime(stretches[j].last).Sub(epochs[s.first].prov), s.Q());
      }
    }
    for (size_t j = si + 1; j < stretches.size(); ++j) {
      if (stretches[j].shift) {
        return nearestMultiple(placedTime(stretches[j].first).Sub(epochs[s.last].prov), s.Q());
      }
    }
    const Time p = epochs[s.first].prov;
    if (runDate) return nearestMultiple(runDate->Sub(p), s.Q());
    if (aprGiven) {
      // The shift that puts the first epoch nearest the date given, inside the day it names.
      const int64_t k0 = nearestMultiple(given.from.Add(given.until.Sub(given.from) / 2).Sub(p), s.Q());
      int64_t best = k0;
      for (int64_t k : {k0 - 1, k0 + 1}) {
        if (offGiven(p.Add(s.Q() * k)).Abs() < offGiven(p.Add(s.Q() * best)).Abs()) best = k;
      }
      return best;
    }
    // The clock: the week (or day) before it.
    return nearestMultiple(apr.Add(-(s.weekKnown ? kHalfWeek : kDay / 2)).Sub(p), s.Q());
  };
  for (size_t si = 0; si < stretches.size(); ++si) {
    Stretch& s = stretches[si];
    if (s.shift) continue;
    const int64_t kf = fallback(si);
    const auto kg = decide(s.votes, kByGlonassDay);
    if (kg && (s.Q() * (*kg - kf)).Abs() <= kHalfWeek) {
      place(s, *kg, false);
    } else if (const auto ko = decide(s.votes, kByOldRecord)) {
      place(s, *ko, false);
    } else {
      place(s, kf, false);
    }
  }
  // Read now, recorded before now: a run the clock alone dates that would run past it goes back
  // by whole weeks.
  if (fromClock && !epochs.empty()) {
    Time latest = placedTime(0);
    for (size_t k = 1; k < epochs.size(); ++k) latest = std::max(latest, placedTime(k));
    if (latest > apr) {
      const int64_t weeks = (latest.Sub(apr) + kWeek - kNanosecond) / kWeek;
      for (Stretch& s : stretches) *s.shift -= s.weekKnown ? weeks : 7 * weeks;
    }
  }

  // ---- the epochs: each from the one before it in its stretch ----
  std::vector<Time> final(epochs.size());
  for (const Stretch& s : stretches) {
    for (size_t k = s.first; k <= s.last; ++k) {
      final[k] = EpochTime(epochs[k].h, k == s.first ? placedTime(k) : final[k - 1]);
    }
  }
  for (size_t k = 0; k < epochs.size(); ++k) {
    const Node& n = nodes[epochs[k].node];
    out.Epochs[n.file][n.index] = final[k];
  }
  const std::optional<Time> stated = firstStated(&final);

  // ---- a date given far from the stream's own ----
  if (aprGiven && stated && offGiven(*stated).Abs() > kHalfWeek) {
    if (fixAprDate) {
      logger::Warnf("a priori date %v is more than half a week from the date the data state, %v: kept as "
                    "--fixaprdate asks\n",
                    apr, *stated);
    } else {
      logger::Warnf("a priori date %v is more than half a week from the date the data state, %v: the data's "
                    "date is used\n",
                    apr, *stated);
    }
  }
  if (aprGiven && fixAprDate) {
    // The epochs as the messages come, from the date given.
    EpochChain chain(apr);
    msm7Header h;
    for (const Node& n : nodes) {
      if (n.kind != Node::Msm) continue;
      files[n.file].MSMs.DecodeHeader(n.index, h);
      out.Epochs[n.file][n.index] = chain.Next(h);
    }
    for (size_t k = 0; k < epochs.size(); ++k) {
      const Node& n = nodes[epochs[k].node];
      final[k] = *out.Epochs[n.file][n.index];
    }
  }

  bool glonass = false;
  for (const auto& f : files) {
    for (const auto& e : f.Ephs) glonass = glonass || e->MsgType() == 1020;
  }
  if (fromClock && (!epochs.empty() || glonass)) {
    logger::Warnf("no date in the data and no --aprdate: the week is taken from the clock, the last one before %v\n",
                  apr.Truncate(kSecond));
  }

  // ---- the ephemerides ----
  // What dates the run where its own time does not: given, else the clock's (the day before it
  // for a GLONASS time of day).
  const Reference weak = aprGiven ? given : Reference{apr.Add(-(kDay / 2)), apr.Add(-(kDay / 2)), DateSource::Clock};
  // The epochs and 1013 dates of each file in reading order.
  struct Anchor {
    size_t node;
    Time t;
    DateSource src;
  };
  std::vector<std::vector<Anchor>> anchors(files.size());
  for (size_t g = 0; g < nodes.size(); ++g) {
    const Node& n = nodes[g];
    if (n.kind == Node::Date1013) {
      anchors[n.file].push_back({g, n.date, DateSource::Message1013});
    } else if (epochOfNode[g] >= 0) {
      anchors[n.file].push_back({g, final[epochOfNode[g]], DateSource::Epochs});
    }
  }
  // GLONASS days stated within half a week of the weak reference, for a file with nothing else.
  std::vector<std::vector<std::pair<size_t, Time>>> gloDays(files.size());
  for (size_t g = 0; g < nodes.size(); ++g) {
    const Node& n = nodes[g];
    if (n.kind != Node::Eph || files[n.file].Ephs[n.index]->MsgType() != 1020) continue;
    const auto s = static_cast<const msg1020&>(*files[n.file].Ephs[n.index]).StatedToc();
    const Time w = weak.src == DateSource::Clock ? weak.from : given.from;
    if (s && (weak.src == DateSource::Clock ? s->Sub(w) : offGiven(*s)).Abs() <= kHalfWeek) {
      gloDays[n.file].push_back({g, *s});
    }
  }
  for (size_t g = 0; g < nodes.size(); ++g) {
    const Node& n = nodes[g];
    if (n.kind != Node::Eph) continue;
    RTCMEphemeris& e = *files[n.file].Ephs[n.index];
    const auto& an = anchors[n.file];
    if (!an.empty()) {
      // The span between the epochs or 1013 dates before and after it; the nearer one names it.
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
    } else if (const auto d = recordsDate(keplers[n.file], g)) {
      setReference(e, {*d, *d, DateSource::Ephemerides});
    } else if (!gloDays[n.file].empty()) {
      // The day the other GLONASS records near it state.
      const auto& gd = gloDays[n.file];
      std::vector<Time> near;
      auto it = std::lower_bound(gd.begin(), gd.end(), g, [](const auto& p, size_t x) { return p.first < x; });
      for (auto j = it; j != gd.end() && near.size() < kWindow / 2; ++j) near.push_back(j->second);
      for (auto j = it; j != gd.begin() && near.size() < kWindow; --j) near.push_back((j - 1)->second);
      const Time m = middle(near);
      setReference(e, {m, m, DateSource::Ephemerides});
    } else {
      setReference(e, weak);
    }
  }

  out.Date = !epochs.empty() ? final[0] : stated ? *stated : weak.from;
  return out;
}

}  // namespace kavro::rtcm3
