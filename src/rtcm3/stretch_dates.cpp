#include "rtcm3/dating.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "common/log.h"
#include "rtcm3/obs_convert.h"

// The observation epochs of a run: stretches placed by the facts sent while they were recorded.

namespace kavro::rtcm3 {
namespace dating {
namespace {

// The facts of its own a stretch holds: those sent while it was recorded.
std::ptrdiff_t ownFacts(const Stretch& s) {
  return std::count_if(s.votes.begin(), s.votes.end(), [](const Vote& v) { return v.cls == VoteClass::Fact; });
}

// The clock times near the week's edge a file's Keplerian sets have been read at so far, with
// their bodies: a satellite sends one set for a clock time. Only there may a record near the edge
// be read, so only those are kept.
class SetsRead {
 public:
  void Add(const EphRecord& rec, Time t) {
    if (rec.Body == 0 || !nearWeekEdge(t, kEdge + kMinute)) return;
    held_.try_emplace({rec.Type, rec.Num, toNs(t)}, rec.Body);
  }
  // Whether another set of the record's satellite (another body) was read at t.
  bool Taken(const EphRecord& rec, Time t) const {
    if (rec.Body == 0) return false;
    const auto it = held_.find({rec.Type, rec.Num, toNs(t)});
    return it != held_.end() && it->second != rec.Body;
  }

 private:
  std::map<std::tuple<uint16_t, uint8_t, int64_t>, uint64_t> held_;  // type, satellite, time -> body
};

}  // namespace

Time Dating::rel(size_t i) const { return fromNs(out_.EpochNs[i]); }

void Dating::buildStretches() {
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
    out_.EpochNs.Set(i, toNs(t));
    s.last = i;
    // The first epoch that names its day of week puts the stretch's days: those before it,
    // days left open, follow it.
    if (!s.weekKnown && !dayOnly) {
      const Duration days = kDay * nearestMultiple(EpochTime(h, t).Sub(t), kDay);
      for (size_t k = s.first; k <= i; ++k) out_.EpochNs.Set(k, out_.EpochNs[k] + days.Nanoseconds());
      s.weekKnown = true;
    }
    prevDayOnly = dayOnly;
  }
}

size_t Dating::stretchOf(size_t epoch) const {
  const auto it = std::upper_bound(stretches_.begin(), stretches_.end(), epoch,
                                   [](size_t e, const Stretch& s) { return e < s.first; });
  return static_cast<size_t>(it - stretches_.begin()) - 1;
}

std::pair<int64_t, int64_t> Dating::epochsAround(uint32_t seq, uint16_t file) const {
  const auto& e = f_.Epochs;
  const auto it = e.begin() + static_cast<std::ptrdiff_t>(e.LowerBoundSeq(seq));
  int64_t before = -1, after = -1;
  if (it != e.begin() && (*(it - 1)).File == file) before = (it - 1) - e.begin();
  auto next = it;
  if (next != e.end() && (*next).Seq == seq) ++next;
  if (next != e.end() && (*next).File == file) after = next - e.begin();
  return {before, after};
}

std::optional<std::pair<size_t, size_t>> Dating::stretchAt(uint32_t seq, uint16_t file, Time when) const {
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

void Dating::collectVotes() {
  if (stretches_.empty()) return;
  stretchSystems_.assign(stretches_.size(), 0);
  for (size_t si = 0; si < stretches_.size(); ++si) {
    for (size_t i = stretches_[si].first; i <= stretches_[si].last; ++i) {
      stretchSystems_[si] |= 1u << ((f_.Epochs[i].Sys - 'A') & 31);
    }
  }
  factOwner_.assign(facts_.size(), {-1, 0});
  // The facts sent while a stretch was recorded: the first copy and the last of each.
  for (Fact& fa : facts_) {
    if (!fa.accepted) continue;
    std::optional<size_t> voted;
    for (const uint32_t seq : {fa.seq, fa.lastSeq}) {
      const auto at = stretchAt(seq, fa.file, fa.t);
      if (!at || at->first == voted) continue;
      Stretch& s = stretches_[at->first];
      // A time of week far from the epochs' around it was not sent while they were recorded
      // (a file holding a lone epoch amid the ephemerides of days). A date sent amid the
      // epochs states their instant: one that misses it by days moves nothing, and is named.
      if (fold(fa.t.Sub(rel(at->second)), s.Q()).Abs() > kAgree) {
        if (fa.kind == Kind::Msg1013 && seq > f_.Epochs[s.first].Seq && seq < f_.Epochs[s.last].Seq) {
          fa.accepted = false;
          dateAccepted_[fa.src] = false;
          sayLone(fa);
          break;
        }
        continue;
      }
      const int64_t k = nearestMultiple(fa.t.Sub(rel(at->second)), s.Q());
      if (!voted) factOwner_[static_cast<size_t>(&fa - facts_.data())] = {static_cast<int64_t>(at->first), k};
      voted = at->first;
      s.votes.push_back({VoteClass::Fact, k, seq, fa.kind, fa.t, &fa - facts_.data()});
    }
  }
  // Keplerian records near the week's edge sent while a stretch was recorded. Each offers two
  // readings: sent in the week it names (what a receiver puts on the wire), at the epoch's time
  // of week; or its clock time in that week (what a stream re-encoded from RINEX navigation data
  // carries, RINEX giving the week of the clock time), the epoch within hours of it. Where the
  // two place the stretch alike, a whole vote; else half a vote each. A stretch that leaves its
  // day of week open (GLONASS day 7) is placed by the day of each of the record's two clock
  // times. A record sent hours after its clock time (a set re-sent after its successor took
  // over, kStale) or far before it votes for nothing.
  // The latest clock time of each satellite's sets first read amid a stretch, by time of week:
  // a set first read an hour or more older than one already read there is a set re-sent after
  // its successor took over (a receiver or caster re-sending what it had), whatever its
  // sending time says, and votes for nothing.
  std::map<std::tuple<size_t, uint16_t, uint8_t>, Time> latestSet;  // stretch, message, satellite
  for (size_t r = 0; r < f_.Records.size(); ++r) {
    const Candidates& c = cand_[r];
    if (!c.dated || f_.Records[r].Glonass()) continue;
    const EphRecord& rec = f_.Records[r];
    const auto at = stretchAt(rec.FirstSeq, rec.File, c.c0);
    if (!at) continue;
    Stretch& s = stretches_[at->first];
    const auto [latest, first] = latestSet.try_emplace({at->first, rec.Type, rec.Num}, c.c0);
    const bool older = !first && fold(c.c0.Sub(latest->second), kWeek) <= -kHour;
    if (!first && fold(c.c0.Sub(latest->second), kWeek) > Duration()) latest->second = c.c0;
    if (c.fact || older) continue;
    const Duration ahead = fold(c.c0.Sub(rel(at->second)), s.Q());
    if (ahead.Abs() > kFresh || ahead < -kStaleReach) continue;
    // Sent hours after its clock time: it only bounds the stretch (to the weeks where its epochs
    // follow one of its readings), where the stretch's time of day leaves days open, not even that.
    const bool late = ahead < -kStale;
    if (late && !s.weekKnown) continue;
    if (!s.weekKnown) {
      const Time p = rel(at->second);
      const int64_t k = nearestMultiple(c.c0.Sub(p), kDay);
      std::optional<int64_t> k2;
      if (c.alt) k2 = nearestMultiple(c.alt->Sub(p), kDay);
      s.votes.push_back({VoteClass::Sending, k, rec.FirstSeq, Kind::Kepler, c.c0, -1, k2});
      continue;
    }
    auto shiftAt = [&](size_t ei) {
      const Time p = rel(ei);
      return nearestMultiple(c.weekStart.Add(posMod(p.Sub(c.weekStart), kWeek)).Sub(p), kWeek);
    };
    // It was sent between the epochs around it: where they lie on either side of the week's
    // edge (a BeiDou week starts 14 s after GPS's), it names the week of the one after it, as
    // the records a session holds are sent as it begins, before its first epoch.
    const auto after = epochsAround(rec.FirstSeq, rec.File).second;
    const bool later = after >= 0 && stretchOf(static_cast<size_t>(after)) == at->first;
    const size_t ei = later ? static_cast<size_t>(after) : at->second;
    int64_t k = shiftAt(ei);
    const int64_t kClock = nearestMultiple(c.c0.Sub(rel(ei)), kWeek);
    std::optional<int64_t> k2;
    if (late) {
      // Its epochs lie hours after its clock time, read in the week it names or the one beside:
      // of those two weeks, the one where the epochs lie in the week it names first.
      std::optional<int64_t> kAlt;
      if (c.alt) kAlt = kClock + nearestMultiple(c.alt->Sub(c.c0), kWeek);
      if (k != kClock && k != kAlt) k = kClock;
      k2 = k == kClock ? kAlt : std::optional<int64_t>(kClock);
      s.late.push_back({VoteClass::Sending, k, rec.FirstSeq, Kind::Kepler, c.c0, -1, k2});
      continue;
    }
    if (kClock != k) k2 = kClock;
    s.votes.push_back({VoteClass::Sending, k, rec.FirstSeq, Kind::Kepler, c.c0, -1, k2});
  }
  // The facts of other files whose times fit a stretch's time of week (ephemerides and
  // observations logged to two files): votes of a stretch with few facts of its own, kept apart
  // for one with more.
  std::vector<std::vector<size_t>> factsOfFile(f_.Files.size());
  for (size_t i = 0; i < facts_.size(); ++i) {
    if (facts_[i].accepted) factsOfFile[facts_[i].file].push_back(i);
  }
  std::vector<std::vector<uint32_t>> edgeOfFile(f_.Files.size());
  for (size_t r = 0; r < f_.Records.size(); ++r) {
    if (cand_[r].dated && !cand_[r].fact) edgeOfFile[f_.Records[r].File].push_back(static_cast<uint32_t>(r));
  }
  // Each record near the edge read as collectVotes states: in the week it names, unless the
  // latest time read before it in its file or another set of its satellite read there moves it;
  // a stray sets no time for those after it.
  std::vector<Time> edgeRead(f_.Records.size());
  for (size_t fi = 0; fi < edgeOfFile.size(); ++fi) {
    std::optional<Time> latest;
    SetsRead sets;
    size_t j = 0;
    const auto& list = factsOfFile[fi];
    const auto& edge = edgeOfFile[fi];
    for (size_t e = 0; e < edge.size(); ++e) {
      const uint32_t r = edge[e];
      const EphRecord& rec = f_.Records[r];
      for (; j < list.size() && facts_[list[j]].seq < rec.FirstSeq; ++j) {
        const Fact& fa = facts_[list[j]];
        if (!latest || fa.t > *latest) latest = fa.t;
        if (fa.kind == Kind::Kepler) sets.Add(f_.Records[fa.src], fa.t);
      }
      const Candidates& c = cand_[r];
      Time x = c.c0;
      if (latest && c.alt && x < latest->Add(-kAgree) && *c.alt >= latest->Add(-kAgree)) x = *c.alt;
      if (c.alt) {
        const Time other = x == c.c0 ? *c.alt : c.c0;
        if (sets.Taken(rec, x) && !sets.Taken(rec, other)) x = other;
      }
      edgeRead[r] = x;
      sets.Add(rec, x);
      // A stray: both its readings far from the latest time read before it and from the times
      // the next item of its file, a fact or a record near the edge, may lie at.
      auto near = [&](Time t) { return c.c0.Sub(t).Abs() <= kAgree || (c.alt && c.alt->Sub(t).Abs() <= kAgree); };
      const bool factNext =
          j < list.size() && (e + 1 == edge.size() || facts_[list[j]].seq < f_.Records[edge[e + 1]].FirstSeq);
      const bool hasNext = factNext || e + 1 < edge.size();
      bool nearNext = false;
      if (factNext) {
        nearNext = near(facts_[list[j]].t);
      } else if (hasNext) {
        const Candidates& n = cand_[edge[e + 1]];
        nearNext = near(n.c0) || (n.alt && near(*n.alt));
      }
      const bool stray = hasNext && !nearNext && !(latest && near(*latest));
      if (!stray && (!latest || x > *latest)) latest = x;
    }
  }
  // Each file's sample, taken where a stretch first asks for it.
  std::vector<std::optional<std::vector<size_t>>> sampled(f_.Files.size());
  // s: stretch si, or a copy of its epochs that keeps the votes apart.
  auto otherFiles = [&](Stretch& s, size_t si) {
    // Its own files: those that hold its epochs (a session split over files). Their facts and
    // records are read as sent while it was recorded, not again as another file's.
    std::vector<bool> ownFile(f_.Files.size(), false);
    for (size_t i = s.first; i <= s.last; ++i) ownFile[f_.Epochs[i].File] = true;
    const Time a = rel(s.first), b = rel(s.last);
    const Time mid = a.Add(b.Sub(a) / 2);
    if (b.Sub(a) > s.Q() - kFresh * 2) {
      walkOtherFiles(s, si, ownFile, factsOfFile, edgeOfFile);
      return;
    }
    for (size_t fi = 0; fi < factsOfFile.size(); ++fi) {
      if (ownFile[fi]) continue;
      if (!sampled[fi]) sampled[fi] = sampleFacts(factsOfFile[fi]);
      for (const size_t i : *sampled[fi]) {
        const Fact& fa = facts_[i];
        const int64_t k = nearestMultiple(fa.t.Sub(mid), s.Q());
        const Time t = fa.t.Add(-(s.Q() * k));
        const Duration off = t < a ? a.Sub(t) : t > b ? t.Sub(b) : Duration();
        // Where it lies in the stretch, in its times (the fact's time less the shift).
        if (off <= kFresh && !outOfOrderWithOwner(si, k, i))
          s.votes.push_back({VoteClass::OtherFile, k, fa.seq, fa.kind, t});
      }
    }
    for (size_t fi = 0; fi < edgeOfFile.size(); ++fi) {
      if (ownFile[fi]) continue;
      for (const uint32_t r : edgeOfFile[fi]) {
        const Time c0 = edgeRead[r];
        const int64_t k = nearestMultiple(c0.Sub(mid), s.Q());
        const Time t = c0.Add(-(s.Q() * k));
        const Duration off = t < a ? a.Sub(t) : t > b ? t.Sub(b) : Duration();
        // Its other reading, a week from this one: read in another file, the record bounds the
        // stretch to the two weeks (edgeWeek).
        const Candidates& c = cand_[r];
        std::optional<int64_t> k2;
        if (c.alt) k2 = k + nearestMultiple((c0 == c.c0 ? *c.alt : c.c0).Sub(c0), s.Q());
        if (off <= kFresh) s.votes.push_back({VoteClass::OtherEdge, k, f_.Records[r].FirstSeq, Kind::Kepler, t, -1, k2});
      }
    }
  };
  for (size_t si = 0; si < stretches_.size(); ++si) {
    Stretch& s = stretches_[si];
    if (ownFacts(s) < kOwnFacts) {
      otherFiles(s, si);
      continue;
    }
    // A stretch with facts of its own keeps those of other files apart: they only cut it where
    // its own cover part of its times (splitStretches).
    Stretch apart;
    apart.first = s.first, apart.last = s.last, apart.weekKnown = s.weekKnown;
    otherFiles(apart, si);
    s.others = std::move(apart.votes);
    s.othersWalked = apart.walked;
  }
}

bool Dating::outOfOrderWithOwner(size_t si, int64_t k, size_t i) const {
  const auto [owner, ko] = factOwner_[i];
  if (owner < 0) return false;
  const size_t oi = static_cast<size_t>(owner);
  if (oi == si || (stretchSystems_[oi] & stretchSystems_[si]) == 0) return false;
  const Stretch &s = stretches_[si], &o = stretches_[oi];
  if (si < oi) return rel(s.last).Add(s.Q() * k) > rel(o.first).Add(o.Q() * ko).Add(kStretchGap);
  return rel(s.first).Add(s.Q() * k) < rel(o.last).Add(o.Q() * ko).Add(-kStretchGap);
}

std::vector<size_t> Dating::sampleFacts(const std::vector<size_t>& list) const {
  if (list.size() <= kSampledFacts) return list;
  std::vector<size_t> byTime = list;
  std::stable_sort(byTime.begin(), byTime.end(), [&](size_t x, size_t y) { return facts_[x].t < facts_[y].t; });
  const Duration span = facts_[byTime.back()].t.Sub(facts_[byTime.front()].t);
  std::vector<size_t> out;
  for (Duration b = kSecond;; b = b * 2) {
    out.clear();
    Time lastKept;
    for (size_t j = 0; j < byTime.size(); ++j) {
      const Time t = facts_[byTime[j]].t;
      const bool first = j == 0 || t.Sub(facts_[byTime[j - 1]].t) > b;
      const bool last = j + 1 == byTime.size() || facts_[byTime[j + 1]].t.Sub(t) > b;
      if (first || last || t.Sub(lastKept) >= b) {
        out.push_back(byTime[j]);
        lastKept = t;
      }
    }
    // Past half the span, a run holds the whole of it and few are kept.
    if (out.size() <= kSampledFacts || b > span / 2) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Dating::walkOtherFiles(Stretch& s, size_t si, const std::vector<bool>& ownFile,
                            const std::vector<std::vector<size_t>>& factsOfFile,
                            const std::vector<std::vector<uint32_t>>& edgeOfFile) const {
  s.walked = false;
  const Time a = rel(s.first), b = rel(s.last);
  std::vector<size_t> facts;
  for (size_t fi = 0; fi < factsOfFile.size(); ++fi) {
    if (ownFile[fi]) continue;
    // Every one: where a week begins is found to the record.
    facts.insert(facts.end(), factsOfFile[fi].begin(), factsOfFile[fi].end());
  }
  if (facts.empty()) return;
  std::stable_sort(facts.begin(), facts.end(), [&](size_t x, size_t y) { return facts_[x].t < facts_[y].t; });
  const Duration q = s.Q();
  // Every shift that puts a fact in the stretch.
  std::vector<int64_t> starts;
  for (const size_t i : facts) {
    const Time t = facts_[i].t;
    int64_t k = nearestMultiple(t.Sub(a), q) + 1;
    for (; t.Add(-(q * k)) <= b.Add(kFresh); --k) {
      if (t.Add(-(q * k)) >= a.Add(-kFresh) && (starts.empty() || starts.back() != k) &&
          !outOfOrderWithOwner(si, k, i)) {
        starts.push_back(k);
      }
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // From each start, in time order: the facts before the stretch are passed over; then each
  // fact goes where it follows the one before it, in the same week or, after a pause in the
  // facts, a later one whose times follow on (a time of week that the epochs wrap without a
  // pause); the first that fits nowhere ends the walk.
  std::vector<std::pair<size_t, int64_t>> best, placed;
  Duration bestOff;
  for (const int64_t k0 : starts) {
    placed.clear();
    int64_t k = k0;
    Time prev;
    for (const size_t i : facts) {
      const Time t = facts_[i].t;
      if (placed.empty()) {
        const Time p = t.Add(-(q * k));
        if (p < a.Add(-kFresh) || outOfOrderWithOwner(si, k, i)) continue;
        if (p > b.Add(kFresh)) break;
        placed.emplace_back(i, k);
        prev = p;
        continue;
      }
      const Time from = std::max(a, prev).Add(-kFresh);
      int64_t kk = nearestMultiple(t.Sub(from), q) + 1;
      while (t.Add(-(q * kk)) < from) --kk;
      const Time p = t.Add(-(q * kk));
      if (kk < k || p > b.Add(kFresh)) break;
      if (outOfOrderWithOwner(si, kk, i)) continue;
      placed.emplace_back(i, kk);
      k = kk, prev = p;
    }
    if (placed.empty()) continue;
    const Duration off = facts_[placed[0].first].t.Add(-(q * placed[0].second)).Sub(a).Abs();
    if (placed.size() > best.size() || (placed.size() == best.size() && off < bestOff)) best = placed, bestOff = off;
  }
  for (const auto& [i, k] : best) {
    const Fact& fa = facts_[i];
    s.votes.push_back({VoteClass::OtherFile, k, fa.seq, fa.kind, fa.t.Add(-(q * k))});
  }
  if (best.empty()) return;
  // Records near the week's edge, in the order sent: of its two times, the one nearer the fact
  // or record placed before it in its file, or the fact after it, in that one's week.
  std::vector<std::pair<std::pair<uint16_t, uint32_t>, size_t>> sent;  // (file, seq) -> placed
  for (size_t j = 0; j < best.size(); ++j) sent.push_back({{facts_[best[j].first].file, facts_[best[j].first].seq}, j});
  std::sort(sent.begin(), sent.end());
  for (size_t fi = 0; fi < edgeOfFile.size(); ++fi) {
    if (ownFile[fi]) continue;
    std::vector<uint32_t> edge = edgeOfFile[fi];
    std::sort(edge.begin(), edge.end(),
              [&](uint32_t x, uint32_t y) { return f_.Records[x].FirstSeq < f_.Records[y].FirstSeq; });
    std::optional<std::pair<uint32_t, std::pair<Time, int64_t>>> lastEdge;  // seq, time and week
    SetsRead sets;
    size_t j = 0;
    const auto& list = factsOfFile[fi];
    for (const uint32_t r : edge) {
      const Candidates& c = cand_[r];
      const EphRecord& rec = f_.Records[r];
      const uint32_t seq = rec.FirstSeq;
      for (; j < list.size() && facts_[list[j]].seq < seq; ++j) {
        if (facts_[list[j]].kind == Kind::Kepler) sets.Add(f_.Records[facts_[list[j]].src], facts_[list[j]].t);
      }
      const auto it = std::upper_bound(sent.begin(), sent.end(),
                                       std::make_pair(std::make_pair(static_cast<uint16_t>(fi), seq), SIZE_MAX));
      const size_t after = static_cast<size_t>(it - sent.begin());
      std::vector<std::pair<Time, int64_t>> around;
      if (after > 0 && sent[after - 1].first.first == fi) {
        const auto& [i, k] = best[sent[after - 1].second];
        if (!lastEdge || facts_[i].seq > lastEdge->first) around.push_back({facts_[i].t, k});
      }
      if (lastEdge && around.empty()) around.push_back(lastEdge->second);
      if (after < sent.size() && sent[after].first.first == fi) {
        const auto& [i, k] = best[sent[after].second];
        around.push_back({facts_[i].t, k});
      }
      std::optional<std::pair<Duration, std::pair<Time, int64_t>>> pick;
      for (const auto& [t, k] : around) {
        for (const std::optional<Time>& x : {std::optional<Time>(c.c0), c.alt}) {
          if (!x) continue;
          const Duration d = x->Sub(t).Abs();
          if (!pick || d < pick->first) pick = {d, {*x, k}};
        }
      }
      if (!pick) continue;
      // Where another set of its satellite was read at that time in its file, the other reading,
      // in the week beside.
      if (c.alt && s.weekKnown) {
        auto& [x, k] = pick->second;
        const Time other = x == c.c0 ? *c.alt : c.c0;
        if (sets.Taken(rec, x) && !sets.Taken(rec, other)) k += nearestMultiple(other.Sub(x), q), x = other;
      }
      sets.Add(rec, pick->second.first);
      lastEdge = {seq, pick->second};
      const auto [x, k] = pick->second;
      const Time t = x.Add(-(q * k));
      const Duration out = t < a ? a.Sub(t) : t > b ? t.Sub(b) : Duration();
      if (out <= kFresh) s.votes.push_back({VoteClass::OtherEdge, k, seq, Kind::Kepler, t});
    }
  }
  s.walked = true;
}

void Dating::splitStretches() {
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
    // A record whose two readings place the stretch in two weeks takes the one of the votes
    // around it that have one reading (before and after it, where they agree; where they do
    // not, the week it names: it stands where one session ends and the next begins); with
    // neither among them, it cuts nothing.
    {
      std::vector<Vote> read;
      std::optional<int64_t> before;
      for (size_t i = 0; i < facts.size(); ++i) {
        const Vote& v = facts[i];
        if (!v.k2) {
          before = v.k;
          read.push_back(v);
          continue;
        }
        std::optional<int64_t> after;
        for (size_t j = i + 1; j < facts.size() && !after; ++j) {
          if (!facts[j].k2) after = facts[j].k;
        }
        auto fits = [&](std::optional<int64_t> k) { return k && (*k == v.k || *k == *v.k2); };
        std::optional<int64_t> k;
        if (fits(before) && fits(after)) {
          k = *before == *after ? *before : v.k;
        } else if (fits(before) || fits(after)) {
          k = fits(before) ? before : after;
        }
        if (!k) continue;
        Vote one = v;
        one.k = *k;
        one.k2.reset();
        read.push_back(one);
      }
      facts = std::move(read);
    }
    if (!own) facts.clear();
    if (ownFacts(s) < kOwnFacts) {
      // Few facts of its own (none, or a lone 1013): cut where the facts of other files name
      // another week, in the stretch's times.
      std::vector<std::optional<int64_t>> weeks;
      std::vector<size_t> cuts = otherFileCuts(s, &weeks);
      if (!cuts.empty()) {
        const size_t at = out.size();
        splitAt(s, cuts, out);
        for (size_t p = 0; p < weeks.size(); ++p) out[at + p].cutWeek = weeks[p];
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
    std::vector<size_t> cuts;      // first epochs of the new stretches
    std::vector<uint32_t> begins;  // ... and the first message of each
    for (size_t r = 1; r < runs.size(); ++r) {
      if (runs[r].k == runs[r - 1].k) continue;
      if (const auto cut = cutBetween(s, runs[r - 1].to, *runs[r].first)) {
        if (cuts.empty() || *cut > cuts.back()) {
          cuts.push_back(*cut);
          begins.push_back(std::min(f_.Epochs[*cut].Seq, runs[r].from));
        }
      }
    }
    if (cuts.empty()) {
      if (!cutWhereOwnFactsEnd(s, out)) out.push_back(std::move(s));
      continue;
    }
    splitAt(s, cuts, out, begins);
  }
  stretches_ = std::move(out);
}

bool Dating::cutWhereOwnFactsEnd(const Stretch& s, std::vector<Stretch>& out) const {
  if (s.others.empty()) return false;
  Stretch all = s;
  all.others.clear();
  all.votes.insert(all.votes.end(), s.others.begin(), s.others.end());
  all.walked = s.othersWalked;
  std::vector<std::optional<int64_t>> weeks;
  const std::vector<size_t> cuts = otherFileCuts(all, &weeks);
  if (cuts.empty()) return false;
  std::vector<Stretch> pieces;
  if (all.walked) {
    // Walked, the pieces are placed by the facts that cover them best.
    splitAt(all, cuts, pieces);
    weeks.assign(pieces.size(), std::nullopt);
    for (size_t p = 0; p < pieces.size(); ++p) {
      int named = 0;
      const auto k = bestCovering(pieces[p], &named);
      if (named >= 2) weeks[p] = k;
    }
    pieces.clear();
  }
  if (weeks.size() != cuts.size() + 1) return false;
  std::vector<const Vote*> own;
  for (const Vote& v : s.votes) {
    if (v.cls == VoteClass::Fact) own.push_back(&v);
  }
  std::stable_sort(own.begin(), own.end(), [](const Vote* x, const Vote* y) { return x->seq < y->seq; });
  // A piece's own facts begin with those of its week sent after the epoch before its first: a
  // session sends its dates as it starts.
  std::vector<uint32_t> begins;
  for (size_t p = 0; p < cuts.size(); ++p) {
    uint32_t b = f_.Epochs[cuts[p]].Seq;
    const uint32_t after = f_.Epochs[cuts[p] - 1].Seq;
    if (const auto later = weeks[p + 1]) {
      auto it = std::lower_bound(own.begin(), own.end(), b, [](const Vote* v, uint32_t seq) { return v->seq < seq; });
      while (it != own.begin() && (*(it - 1))->k == *later && (*(it - 1))->seq > after) b = (*--it)->seq;
    }
    begins.push_back(b);
  }
  splitAt(all, cuts, pieces, begins);
  // At least one piece is dated by other files' facts alone; each with fewer facts of its own
  // than that takes their week, as a stretch with few of its own does.
  bool bare = false;
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (ownFacts(pieces[p]) >= kOwnFacts) {
      if (weeks[p] && *weeks[p] != *decide(pieces[p].votes, VoteClass::Fact)) return false;
    } else if (!weeks[p]) {
      return false;
    } else {
      bare = true;
    }
    if (!all.walked) pieces[p].cutWeek = weeks[p];
  }
  if (!bare) return false;
  for (Stretch& piece : pieces) out.push_back(std::move(piece));
  return true;
}

std::optional<int64_t> Dating::bestCovering(const Stretch& s, int* named) const {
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

void Dating::splitAt(const Stretch& s, std::vector<size_t> cuts, std::vector<Stretch>& out,
                     const std::vector<uint32_t>& begins) const {
  size_t from = s.first;
  cuts.push_back(s.last + 1);
  for (size_t p = 0; p < cuts.size(); ++p) {
    const size_t cut = cuts[p];
    Stretch piece;
    piece.first = from, piece.last = cut - 1, piece.weekKnown = s.weekKnown;
    auto beginOf = [&](size_t q) { return q < begins.size() ? begins[q] : f_.Epochs[cuts[q]].Seq; };
    const uint32_t lo = p > 0 ? beginOf(p - 1) : 0, hi = cut <= s.last ? beginOf(p) : UINT32_MAX;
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

std::vector<size_t> Dating::otherFileCuts(const Stretch& s, std::vector<std::optional<int64_t>>* pieceWeeks) const {
  struct Week {
    Time first, last;
    int64_t k;
  };
  auto weeksOf = [&](bool withEdge) {
    std::map<int64_t, std::pair<Time, Time>> span;  // week -> first and last of its facts
    std::map<int64_t, int> count;
    for (const Vote& v : s.votes) {
      if (v.cls != VoteClass::OtherFile && (!withEdge || v.cls != VoteClass::OtherEdge)) continue;
      auto [it, added] = span.try_emplace(v.k, v.t, v.t);
      if (!added) it->second = {std::min(it->second.first, v.t), std::max(it->second.second, v.t)};
      ++count[v.k];
    }
    std::vector<Week> weeks;
    for (const auto& [k, sp] : span) {
      if (count[k] >= 2) weeks.push_back({sp.first, sp.second, k});
    }
    return weeks;
  };
  // Records near the week's edge, read in the week they name, help only where the facts name
  // fewer than two weeks: a record sent across the edge names the week beside its clock time's.
  // Walked against the facts (the walk has placed them), they count from the first, and the
  // pieces are placed by their own votes. Pieces cut otherwise take the week of the facts that
  // begin them; where records near the edge helped, only a piece within whose times two or more
  // of them name that week (a record sent across the edge may name the week beside its clock
  // time's, and a piece before it has none of its own).
  std::vector<Week> weeks = weeksOf(s.walked);
  if (s.walked) pieceWeeks = nullptr;
  const bool byEdge = weeks.size() < 2;
  if (byEdge) weeks = weeksOf(true);
  if (weeks.size() < 2) return {};
  std::sort(weeks.begin(), weeks.end(),
            [](const Week& a, const Week& b) { return std::tie(a.first, a.last, a.k) < std::tie(b.first, b.last, b.k); });
  for (size_t w = 1; w < weeks.size(); ++w) {
    if (weeks[w].first.Sub(weeks[w - 1].last) < -kFresh || weeks[w].last <= weeks[w - 1].last) return {};
    // The epochs of a file come in time order: a later piece lies in a later week.
    if (weeks[w].k <= weeks[w - 1].k) return {};
  }
  Duration lead = weeks[0].first.Sub(rel(s.first));
  lead = std::clamp(lead, -kFresh, kFresh);
  // Clock times within kEdge of the week's edge are no facts: a stretch whose first records
  // lie there has its first fact hours late, and its lead is that of its first record of any
  // kind, unless the later week begins at the edge too (its first fact as late).
  auto nearEdge = [](Time t) { return nearWeekEdge(t, kEdge); };
  // Whether [from, to) meets the hours around an edge.
  auto meetsEdge = [&](Time from, Time to) {
    if (nearEdge(from)) return true;
    const Duration tow = posMod(from.Sub(common::GpsOrigin()), kWeek);
    return from.Add(kWeek - kEdge - tow) < to;
  };
  std::optional<Duration> leadAll;
  if (meetsEdge(rel(s.first), weeks[0].first)) {
    Time firstAny = weeks[0].first;
    for (const Vote& v : s.votes) {
      if (v.cls == VoteClass::OtherFile || v.cls == VoteClass::OtherEdge) firstAny = std::min(firstAny, v.t);
    }
    leadAll = std::clamp(firstAny.Sub(rel(s.first)), -kFresh, kFresh);
  }
  std::vector<size_t> cuts;
  if (pieceWeeks) *pieceWeeks = {weeks[0].k};
  for (size_t w = 1; w < weeks.size(); ++w) {
    // The later week's first fact is as late only where records near the edge come before it,
    // after the earlier week's facts: else that fact is the later session's first record.
    const bool edgeBefore = std::any_of(s.votes.begin(), s.votes.end(), [&](const Vote& v) {
      return v.cls == VoteClass::OtherEdge && v.t > weeks[w - 1].last && v.t < weeks[w].first;
    });
    const bool laterAtEdge = leadAll && edgeBefore && nearEdge(weeks[w].first.Add(-*leadAll).Add(-kEdge));
    Time first = weeks[w].first;
    if (!laterAtEdge) {
      // That first record: the records near the edge just before its first fact that name its
      // week, back to a time where only records of the earlier week lie (a session that begins
      // within the edge's hours; where it begins at the time of week the earlier ended, both
      // state the clock times between).
      std::vector<const Vote*> edge;
      for (const Vote& v : s.votes) {
        if (v.cls == VoteClass::OtherEdge && v.t > weeks[w - 1].last && v.t < weeks[w].first) edge.push_back(&v);
      }
      std::sort(edge.begin(), edge.end(), [](const Vote* x, const Vote* y) { return x->t > y->t; });
      for (size_t j = 0; j < edge.size();) {
        size_t e = j;
        bool named = false;
        for (; e < edge.size() && edge[e]->t == edge[j]->t; ++e) named = named || edge[e]->k == weeks[w].k;
        if (!named) break;
        first = edge[j]->t;
        j = e;
      }
    }
    const Time at = first.Add(-(leadAll && !laterAtEdge ? *leadAll : lead));
    for (size_t i = cuts.empty() ? s.first + 1 : cuts.back() + 1; i <= s.last; ++i) {
      if (rel(i) >= at) {
        cuts.push_back(i);
        if (pieceWeeks) pieceWeeks->push_back(weeks[w].k);
        break;
      }
    }
  }
  if (byEdge && pieceWeeks) {
    for (size_t p = 0; p < pieceWeeks->size(); ++p) {
      const Time a = rel(p == 0 ? s.first : cuts[p - 1]), b = rel(p < cuts.size() ? cuts[p] - 1 : s.last);
      const auto named = std::count_if(s.votes.begin(), s.votes.end(), [&](const Vote& v) {
        return (v.cls == VoteClass::OtherFile || v.cls == VoteClass::OtherEdge) && v.k == (*pieceWeeks)[p] &&
               v.t >= a && v.t <= b;
      });
      if (named < 2) (*pieceWeeks)[p].reset();
    }
  }
  return cuts;
}

std::optional<size_t> Dating::cutBetween(const Stretch& s, uint32_t lastOld, const Vote& first) const {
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

std::optional<std::pair<Time, Time>> Dating::firstStated() const {
  for (const Fact& fa : facts_) {
    if (fa.accepted) return std::make_pair(shownTime(fa), fa.t);
  }
  for (const Stretch& s : stretches_) {
    if (s.shift && s.byEvidence) return std::make_pair(rel(s.first), rel(s.first));
  }
  return std::nullopt;
}

Time Dating::placedTime(size_t ei) const {
  const Stretch& s = stretches_[stretchOf(ei)];
  return rel(ei).Add(s.Q() * *s.shift);
}

Duration Dating::offGiven(Time t) const {
  if (t < given_.From) return t.Sub(given_.From);
  if (t > given_.Until) return t.Sub(given_.Until);
  return {};
}

int64_t Dating::fallback(size_t si, const std::optional<Time>& runDate, bool* byGivenDate) const {
  const Stretch& s = stretches_[si];
  // A log is read in time order: a stretch that would start well before the one before it ends
  // (a time of week that starts again) lies in the next week (or day), one that would end well
  // after the one after it starts in the week before.
  for (size_t j = si; j-- > 0;) {
    if (!stretches_[j].shift) continue;
    const Time prevEnd = placedTime(stretches_[j].last);
    int64_t k = nearestMultiple(prevEnd.Sub(rel(s.first)), s.Q());
    if (rel(s.first).Add(s.Q() * k) < prevEnd.Add(-kStretchGap)) ++k;
    return k;
  }
  const Time p = rel(s.first);
  for (size_t j = si + 1; j < stretches_.size(); ++j) {
    if (!stretches_[j].shift) continue;
    const Time nextStart = placedTime(stretches_[j].first);
    int64_t k = nearestMultiple(nextStart.Sub(rel(s.last)), s.Q());
    if (rel(s.last).Add(s.Q() * k) > nextStart.Add(kStretchGap)) --k;
    // The first stretch: where a date is given, by that date (it pins the log's start, and the
    // pause before the next stretch may be longer than its times of week show), unless that
    // puts it after the next.
    if (!aprGiven_) return k;
    const int64_t given = byGiven(si);
    if (given > k) return k;
    if (byGivenDate) *byGivenDate = true;
    return given;
  }
  int64_t k;
  if (runDate) {
    k = nearestMultiple(runDate->Sub(p), s.Q());
  } else if (aprGiven_) {
    k = byGiven(si);
  } else {
    k = nearestMultiple(apr_.Add(-(s.weekKnown ? kHalfWeek : kDay / 2)).Sub(p), s.Q());
  }
  // Records sent late amid it narrow it to the weeks of their readings: a date stated elsewhere,
  // the date given or the clock's chooses among those, and where it names none of them the
  // readings decide, the epochs in the week a record names first.
  if (s.late.empty()) return k;
  const bool bound = std::any_of(s.late.begin(), s.late.end(), [&](const Vote& v) { return v.k == k || v.k2 == k; });
  return bound ? k : *decide(s.late, VoteClass::Sending);
}

int64_t Dating::byGiven(size_t si) const {
  const Stretch& s = stretches_[si];
  const Time p = rel(s.first);
  // The date given pins the log's start, and a log may run for days before its first epoch:
  // where copies of GLONASS records without their day come before it in its file, each on the
  // first day not before the one before it less an hour, nearest the last of them.
  std::optional<Time> reached;
  const EpochMsg& e = f_.Epochs[s.first];
  for (const DayLessCopy& copy : f_.DayLess) {
    if (copy.File != e.File || copy.Seq >= e.Seq) continue;
    const Time t = nearestDay(f_.Records[copy.Record].Sow, given_, reached);
    reached = std::max(t, reached.value_or(t));
  }
  if (reached) return nearestMultiple(gpsOfUtc(*reached).Sub(p), s.Q());
  // Else nearest the date given: inside the day it names.
  const int64_t k0 = nearestMultiple(given_.From.Add(given_.Until.Sub(given_.From) / 2).Sub(p), s.Q());
  int64_t best = k0;
  for (int64_t k : {k0 - 1, k0 + 1}) {
    if (offGiven(p.Add(s.Q() * k)).Abs() < offGiven(p.Add(s.Q() * best)).Abs()) best = k;
  }
  return best;
}

std::optional<int64_t> Dating::nearestFacts(const Stretch& s) const {
  std::vector<Vote> inside;
  // The nearest on each side of the facts, and of the records near the edge (the week they
  // were sent in).
  const Vote *before = nullptr, *after = nullptr, *sentBefore = nullptr, *sentAfter = nullptr;
  std::optional<int64_t> one, sentOne;
  bool split = false, sentSplit = false, sentInside = false;
  const uint32_t firstSeq = f_.Epochs[s.first].Seq, lastSeq = f_.Epochs[s.last].Seq;
  for (const Vote& v : s.votes) {
    if (v.cls != VoteClass::Fact && v.cls != VoteClass::Sending) continue;
    const bool fact = v.cls == VoteClass::Fact;
    const Vote*& b = fact ? before : sentBefore;
    const Vote*& a = fact ? after : sentAfter;
    if (v.seq < firstSeq && (!b || v.seq > b->seq)) b = &v;
    if (v.seq > lastSeq && (!a || v.seq < a->seq)) a = &v;
    if (!fact) {
      sentSplit = sentSplit || (sentOne && v.k != *sentOne);
      sentOne = v.k;
      sentInside = sentInside || (v.seq >= firstSeq && v.seq <= lastSeq);
      continue;
    }
    split = split || (one && v.k != *one);
    one = v.k;
    if (v.seq >= firstSeq && v.seq <= lastSeq) inside.push_back(v);
  }
  // Without facts, the same of the records near the edge, where none was sent amid its epochs.
  if (!split && (one || !sentSplit || sentInside)) return std::nullopt;
  if (!inside.empty()) return decide(inside, VoteClass::Fact);
  if (before && after && before->k != after->k) {
    // The facts on either side name two weeks: the records near the edge sent nearer on a side
    // stand between it and its fact (another session's, further on in the stream).
    if (sentBefore && sentBefore->seq > before->seq) before = sentBefore;
    if (sentAfter && sentAfter->seq < after->seq) after = sentAfter;
  }
  if (!before) before = sentBefore;
  if (!after) after = sentAfter;
  if (before && after) return before->k == after->k ? std::optional<int64_t>(before->k) : std::nullopt;
  return std::nullopt;
}

std::optional<int64_t> Dating::edgeWeek(const Stretch& s, std::optional<Time> notBefore, bool earliest) const {
  std::map<int64_t, int> named;  // week -> the records that name it
  for (const Vote& v : s.votes) {
    if (v.cls != VoteClass::OtherEdge || (notBefore && rel(s.first).Add(s.Q() * v.k) <= *notBefore)) continue;
    ++named[v.k];
  }
  std::optional<int64_t> best;
  int most = 1;
  bool tie = false;
  for (const auto& [k, n] : named) {
    if (n > most) {
      best = k, most = n, tie = false;
    } else if (n == most && best) {
      tie = true;
    }
  }
  if (tie && earliest) {
    for (const auto& [k, n] : named) {
      if (n == most) return k;
    }
  }
  if (!tie) return best;
  // As many name each of two weeks (sets for Sunday sent on Saturday name the week that is
  // ending, those sent on Sunday the next): each record may lie in the week it names or the one
  // beside, and the week most of them may lie in is theirs, the one a record names counting
  // twice; of equals, none.
  std::map<int64_t, int> weighed;
  for (const Vote& v : s.votes) {
    if (v.cls != VoteClass::OtherEdge || (notBefore && rel(s.first).Add(s.Q() * v.k) <= *notBefore)) continue;
    weighed[v.k] += 2;
    if (v.k2 && !(notBefore && rel(s.first).Add(s.Q() * *v.k2) <= *notBefore)) ++weighed[*v.k2];
  }
  best.reset();
  most = 0;
  tie = false;
  for (const auto& [k, n] : weighed) {
    if (n > most) {
      best = k, most = n, tie = false;
    } else if (n == most) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

void Dating::placeStretches() {
  std::optional<Time> runDate;
  for (const Fact& fa : facts_) {
    if (fa.accepted) {
      runDate = fa.t;
      break;
    }
  }
  for (Stretch& s : stretches_) {
    // Facts of its own; where it has few, the week of the facts of other files that begin it
    // where they cut it, else the week they cover it best (where two or more of them name it);
    // else the weeks its records were sent in; else the facts of other files alone; else the
    // records near the week's edge of other files.
    std::optional<int64_t> k;
    const auto own = ownFacts(s);
    if (own > 0 && own < kOwnFacts) {
      int n = 0;
      if (s.cutWeek) {
        k = s.cutWeek, s.byOtherFiles = true;
      } else if (const auto kc = bestCovering(s, &n); kc && n >= 2) {
        k = kc, s.byOtherFiles = true;
      } else if (n == 0) {
        // No fact of other files fits its times, but records near the week's edge do: read in
        // the week they name, as in one file, those of one week outnumbering its own facts
        // outweigh them.
        const auto ownK = decide(s.votes, VoteClass::Fact);
        const auto agree = std::count_if(s.votes.begin(), s.votes.end(),
                                         [&](const Vote& v) { return v.cls == VoteClass::Fact && v.k == *ownK; });
        std::map<int64_t, long> named;  // week -> the edge records of other files that name it
        for (const Vote& v : s.votes) {
          if (v.cls == VoteClass::OtherEdge) ++named[v.k];
        }
        long most = 0;
        for (const auto& [kk, m] : named) {
          if (kk != *ownK && m >= 2 && m > agree && m > most) k = kk, most = m;
        }
        if (k) s.byOtherFiles = true;
      }
    }
    if (!k) k = nearestFacts(s);
    if (!k) k = decide(s.votes, VoteClass::Fact);
    if (!k) {
      k = decide(s.votes, VoteClass::Sending);
      // Records whose readings weigh two weeks alike bound the stretch to those two: the date
      // given chooses where it names one of them. (A date another session states does not: the
      // sessions may lie a week apart.)
      if (aprGiven_ && k) {
        const auto tied = tiedShifts(s.votes, VoteClass::Sending);
        const int64_t given = byGiven(static_cast<size_t>(&s - stretches_.data()));
        if (std::find(tied.begin(), tied.end(), given) != tied.end()) k = given;
      }
    }
    if (!k) {
      k = s.cutWeek ? s.cutWeek : bestCovering(s);
      s.byOtherFiles = k.has_value();
    }
    if (!k) {
      // Not before the stretch of its file before it, where that is placed.
      std::optional<Time> notBefore;
      const size_t si = static_cast<size_t>(&s - stretches_.data());
      if (si > 0 && stretches_[si - 1].shift && f_.Epochs[stretches_[si - 1].last].File == f_.Epochs[s.first].File) {
        notBefore = placedTime(stretches_[si - 1].last);
      }
      const bool later =
          si + 1 < stretches_.size() && f_.Epochs[stretches_[si + 1].first].File == f_.Epochs[s.last].File;
      k = edgeWeek(s, notBefore, later);
    }
    if (k) s.shift = k, s.byEvidence = true;
    // Its own facts that name another week, sent while its epochs were, move nothing: set
    // aside, and named. One sent between two stretches may be the other's (two sessions a whole
    // number of weeks apart).
    const uint32_t firstSeq = f_.Epochs[s.first].Seq, lastSeq = f_.Epochs[s.last].Seq;
    for (const Vote& v : s.votes) {
      if (!k || v.cls != VoteClass::Fact || v.k == *k || v.fact < 0) continue;
      if (v.seq < firstSeq || v.seq > lastSeq) continue;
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
    if (!stretches_[si].shift) stretches_[si].shift = fallback(si, runDate, &startGiven_);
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

void Dating::settleEpochs() {
  for (const Stretch& s : stretches_) {
    Time prev = placedTime(s.first);
    for (size_t k = s.first; k <= s.last; ++k) {
      prev = EpochTime(f_.Epochs[k].TagHeader(), prev);
      out_.EpochNs.Set(k, toNs(prev));
    }
  }
}

void Dating::epochsFromGiven() {
  Time ref = apr_;
  for (size_t i = 0; i < f_.Epochs.size(); ++i) {
    ref = EpochTime(f_.Epochs[i].TagHeader(), ref);
    out_.EpochNs.Set(i, toNs(ref));
  }
}

bool Dating::anyStated() const {
  if (!f_.Dates.empty()) return true;
  for (const EphRecord& r : f_.Records) {
    if (!r.Glonass() || r.Week != 0) return true;
  }
  return false;
}

void Dating::sayWhatDatesTheRun() const {
  // Where the date given places the log's start, it does not yield to the dates of later sessions.
  if (aprGiven_ && stated_ && offGiven(stated_->second).Abs() > kHalfWeek && (fix_ || !startGiven_)) {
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

}  // namespace dating

}  // namespace kavro::rtcm3
