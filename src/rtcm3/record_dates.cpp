#include "rtcm3/dating.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "common/log.h"

// The records of a run that state no date of their own, dated by the evidence around them.

namespace kavro::rtcm3 {
namespace dating {

Reference Dating::weak() const {
  if (aprGiven_) return given_;
  const Time t = apr_.Add(-(kDay / 2));
  return {t, t, DateSource::Clock};
}

Time Dating::sentAt(int tb, uint16_t tk, Time t) {
  const int64_t tkSod = static_cast<int64_t>(tk >> 7) * 3600 + static_cast<int64_t>(tk & 0x7F) * 30;
  return gpsOfUtc(t.Add(fold(kSecond * (tkSod - static_cast<int64_t>(tb) * 900), kDay)));
}

bool Dating::oneInstant() const { return !f_.Epochs.empty() && runFirst_ == runLast_; }

int64_t Dating::nextDue(size_t span) const {
  return spans_[span].second + std::max<int64_t>(0, spanSteps_[span] - (kSecond * 30).Nanoseconds());
}

int64_t Dating::spanOf(Time t) const {
  const int64_t ns = toNs(t);
  int64_t best = -1, bestOff = INT64_MAX;
  for (size_t i = 0; i < spans_.size(); ++i) {
    const auto [a, b] = spans_[i];
    const int64_t off = ns < a ? a - ns : ns > b ? ns - b : 0;
    if (off < bestOff) best = static_cast<int64_t>(i), bestOff = off;
  }
  return best;
}

Duration Dating::offSpans(Time t) const {
  const int64_t ns = toNs(t);
  int64_t best = INT64_MAX;
  for (const auto& [a, b] : spans_) {
    best = std::min(best, ns < a ? a - ns : ns > b ? ns - b : 0);
  }
  return Duration(best);
}

Duration Dating::distance(const Reference& r, Time t) const {
  if (r.Run) {
    const int64_t ns = toNs(t);
    // The epoch nearest t of each stretch: where its epochs come in time order, found in them;
    // else in their sorted copy.
    int64_t best = INT64_MAX;
    for (const RunPart& part : runParts_) {
      if (ns <= part.lo || ns >= part.hi) {
        best = std::min(best, ns <= part.lo ? part.lo - ns : ns - part.hi);
        continue;
      }
      auto nearest = [&](const EpochTimes& v, size_t from, size_t to) {
        const size_t at = v.LowerBound(from, to, ns);
        if (at != to) best = std::min(best, v[at] - ns);
        if (at != from) best = std::min(best, ns - v[at - 1]);
      };
      if (part.sorted < 0) {
        nearest(out_.EpochNs, part.first, part.last + 1);
      } else {
        const EpochTimes& v = sortedParts_[static_cast<size_t>(part.sorted)];
        nearest(v, 0, v.size());
      }
    }
    return Duration(best);
  }
  if (r.Src == DateSource::Given) {
    if (t < r.From) return r.From.Sub(t);
    if (t > r.Until) return t.Sub(r.Until);
    return {};
  }
  return std::min(t.Sub(r.From).Abs(), t.Sub(r.Until).Abs());
}

Reference Dating::referenceAt(uint16_t file, uint32_t seq) const {
  struct Anchor {
    uint32_t seq;
    Time t;
    DateSource src;
  };
  std::optional<Anchor> prev, next;
  const auto [eb, ea] = epochsAround(seq, file);
  // An epoch alone in its stretch (one instant) is one message: where most of the facts of the
  // file nearest the record, two or more, lie far from it, it does not date the record; nor
  // where two or more facts of the file are sent between the two, nor in a file without facts
  // (the run's epochs date its records then, in the order they come).
  auto anchors = [&](int64_t e) {
    const Stretch& st = stretches_[stretchOf(static_cast<size_t>(e))];
    if (out_.EpochNs[st.first] != out_.EpochNs[st.last]) return true;
    const Time at = fromNs(out_.EpochNs[e]);
    const auto& list = factsOfFile_[file];
    if (list.empty()) return false;
    const auto mid = factFrom(file, seq);
    const uint32_t es = f_.Epochs[e].Seq;
    const auto between = factFrom(file, std::min(es, seq) + 1);
    if (list.end() - between >= 2 && facts_[*(between + 1)].seq < std::max(es, seq)) return false;
    int far = 0, near = 0;
    auto count = [&](size_t i) { ++(facts_[i].t.Sub(at).Abs() > kAgree ? far : near); };
    for (auto j = mid; j != list.begin() && mid - j < static_cast<std::ptrdiff_t>(kWindow);) count(*--j);
    for (auto j = mid; j != list.end() && j - mid < static_cast<std::ptrdiff_t>(kWindow); ++j) count(*j);
    return far < 2 || far <= near;
  };
  if (eb >= 0 && anchors(eb)) prev = Anchor{f_.Epochs[eb].Seq, fromNs(out_.EpochNs[eb]), DateSource::Epochs};
  if (ea >= 0 && anchors(ea)) next = Anchor{f_.Epochs[ea].Seq, fromNs(out_.EpochNs[ea]), DateSource::Epochs};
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
      if (auto r = factsNear(file, seq, prev->seq + 1, next->seq)) {
        // Where no fact is sent between the epoch or date before and the message, the side
        // before is known by that epoch or date alone: a session goes on sending the records it
        // holds for a while after its last epoch, before the next session's first facts.
        const auto& list = factsOfFile_[file];
        const auto it = factFrom(file, prev->seq + 1);
        if (it == list.end() || facts_[*it].seq >= seq) r->From = std::min(prev->t, r->From);
        return *r;
      }
    }
    const DateSource src = seq - prev->seq <= next->seq - seq ? prev->src : next->src;
    return {std::min(prev->t, next->t), std::max(prev->t, next->t), src};
  }
  if (prev || next) {
    const Anchor& a = prev ? *prev : *next;
    return {a.t, a.t, a.src};
  }
  if (const auto r = factsNear(file, seq)) return *r;
  if (!f_.Epochs.empty()) return {fromNs(runFirst_), fromNs(runLast_), DateSource::Epochs, true};
  return weak();
}

std::vector<size_t>::const_iterator Dating::factFrom(uint16_t file, uint32_t seq) const {
  const auto& list = factsOfFile_[file];
  return std::lower_bound(list.begin(), list.end(), seq, [&](size_t i, uint32_t s) { return facts_[i].seq < s; });
}

std::optional<Reference> Dating::factsNear(uint16_t file, uint32_t seq, uint32_t from, uint32_t to) const {
  const auto& list = factsOfFile_[file];
  if (list.empty()) return std::nullopt;
  auto seqOf = [&](size_t j) { return facts_[list[j]].seq; };
  auto timeOf = [&](size_t j) { return shownTime(facts_[list[j]]); };
  const size_t at = static_cast<size_t>(factFrom(file, seq) - list.begin());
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

void Dating::clusterEdgeRecords() {
  std::vector<std::vector<uint32_t>> byFile(f_.Files.size());
  for (size_t r = 0; r < f_.Records.size(); ++r) {
    const Candidates& c = cand_[r];
    const EphRecord& rec = f_.Records[r];
    if (!c.dated || c.fact) continue;
    byFile[rec.File].push_back(static_cast<uint32_t>(r));
  }
  struct Cand {
    Time t;
    Duration late, outside;
  };
  std::vector<Cand> cs;
  std::vector<size_t> counts;  // of cs: the candidates within kAgree after each
  // The time most candidates of some records lie within half a day of, with their count; tied:
  // another time as far from it holds as many.
  struct Densest {
    Time t;
    size_t n = 0;
    bool tied = false;
  };
  for (size_t file = 0; file < byFile.size(); ++file) {
    const auto& recs = byFile[file];
    const auto& facts = factsOfFile_[file];
    // A fact of the file sent between records a and b (reading order) far from both times
    // record i may lie at: they belong to other sessions, and i's window ends there.
    auto parted = [&](size_t a, size_t b, const Candidates& ci) {
      const uint32_t from = f_.Records[recs[a]].FirstSeq, to = f_.Records[recs[b]].FirstSeq;
      auto it = std::upper_bound(facts.begin(), facts.end(), from,
                                 [&](uint32_t sq, size_t fi) { return sq < facts_[fi].seq; });
      for (; it != facts.end() && facts_[*it].seq < to; ++it) {
        const Time t = facts_[*it].t;
        if (t.Sub(ci.c0).Abs() > kAgree && t.Sub(*ci.alt).Abs() > kAgree) return true;
      }
      return false;
    };
    // The places j with a fact of the file sent between records j - 1 and j: only there can a
    // window or a run of records end (a run is walked from each record whose window is tied, so
    // the places between are skipped).
    std::vector<size_t> gaps;
    for (size_t j = 1; j < recs.size(); ++j) {
      const uint32_t from = f_.Records[recs[j - 1]].FirstSeq;
      auto it = std::upper_bound(facts.begin(), facts.end(), from,
                                 [&](uint32_t sq, size_t fi) { return sq < facts_[fi].seq; });
      if (it != facts.end() && facts_[*it].seq < f_.Records[recs[j]].FirstSeq) gaps.push_back(j);
    }
    // By the run of records (first, end) and the week they name.
    std::map<std::tuple<size_t, size_t, int64_t>, Densest> sameWeek;
    for (size_t i = 0; i < recs.size(); ++i) {
      // The nearest kWindow others: at either end of the file, more from the other side.
      const size_t hi0 = std::min(recs.size(), std::max(i, kWindow / 2) + kWindow / 2 + 1);
      size_t lo = hi0 > kWindow ? hi0 - kWindow - 1 : 0, hi = hi0;
      const Candidates& ci = cand_[recs[i]];
      for (size_t j = i; j > lo; --j) {
        if (parted(j - 1, j, ci)) {
          lo = j;
          break;
        }
      }
      for (size_t j = i + 1; j < hi; ++j) {
        if (parted(j - 1, j, ci)) {
          hi = j;
          break;
        }
      }
      // Of the week record i names (BeiDou's weeks begin 14 s after the others').
      auto sameWeekAs = [&](const Candidates& c) { return c.weekStart.Sub(ci.weekStart).Abs() < kDay; };
      // The time most candidates of the records from0..to0 (of i's week alone where asked) lie
      // within half a day of.
      auto densest = [&](size_t from0, size_t to0, bool ofThisWeek) {
        cs.clear();
        for (size_t j = from0; j < to0; ++j) {
          const Candidates& c = cand_[recs[j]];
          if (ofThisWeek && !sameWeekAs(c)) continue;
          const bool ahead = weekCount(f_.Records[recs[j]].Type).tenBits;
          for (const Time t : {c.c0, *c.alt})
            cs.push_back({t, ahead ? sentAfterClock(c, t) : Duration(), outsideWeek(c, t)});
        }
        std::sort(cs.begin(), cs.end(), [](const Cand& a, const Cand& b) { return a.t < b.t; });
        counts.assign(cs.size(), 0);
        Densest d;
        size_t from = 0, to = 0;
        std::pair<Duration, Duration> bestCost, sum;  // hours sent after the clock time, outside the week
        for (size_t k = 0; k < cs.size(); ++k) {
          for (; to < cs.size() && cs[to].t.Sub(cs[k].t) <= kAgree; ++to) {
            sum.first += cs[to].late, sum.second += cs[to].outside;
          }
          for (; cs[k].t.Sub(cs[from].t) > kAgree; ++from) sum.first -= cs[from].late, sum.second -= cs[from].outside;
          counts[k] = to - from;
          if (counts[k] > d.n || (counts[k] == d.n && sum <= bestCost)) d.n = counts[k], bestCost = sum, d.t = cs[k].t;
        }
        for (size_t k = 0; k < cs.size() && !d.tied; ++k) d.tied = counts[k] == d.n && cs[k].t.Sub(d.t).Abs() > kAgree;
        return d;
      };
      Densest best = densest(lo, hi, false);
      if (best.tied) {
        // As many of the window's records fit either week. The records of the file that name
        // the week this one names, up to a fact far from both times it may lie at, were all sent
        // in that week: where others do, together they tell which side of the edge it was (a
        // window at the end of a session holds only its last hour).
        size_t runLo = 0, runHi = recs.size();
        for (auto g = std::upper_bound(gaps.begin(), gaps.end(), lo); g != gaps.begin();) {
          if (--g; parted(*g - 1, *g, ci)) {
            runLo = *g;
            break;
          }
        }
        for (auto g = std::lower_bound(gaps.begin(), gaps.end(), hi); g != gaps.end(); ++g) {
          if (parted(*g - 1, *g, ci)) {
            runHi = *g;
            break;
          }
        }
        const auto key = std::make_tuple(runLo, runHi, toNs(ci.weekStart));
        auto it = sameWeek.find(key);
        if (it == sameWeek.end()) it = sameWeek.emplace(key, densest(runLo, runHi, true)).first;
        if (it->second.n >= 2) best = it->second;
      }
      // The two times a record may lie at are a week apart: a cluster of two or more holds
      // another record.
      edgeCluster_[recs[i]] = {best.t, best.n >= 2, best.tied};
    }
  }
}

Duration Dating::sentAfterClock(const Candidates& c, Time t) {
  return t < c.weekStart ? c.weekStart.Sub(t) : Duration();
}

Duration Dating::outsideWeek(const Candidates& c, Time t) {
  const Time end = c.weekStart.Add(kWeek);
  return t < c.weekStart ? c.weekStart.Sub(t) : t > end ? t.Sub(end) : Duration();
}

std::optional<Time> Dating::nearerTheRun(uint16_t file, uint32_t seq, const Candidates& c) const {
  if (!c.alt || anchoredFile_[file] || f_.Epochs.empty() || oneInstant()) return std::nullopt;
  const auto& list = factsOfFile_[file];
  const auto at = factFrom(file, seq);
  if (list.empty() || (at != list.begin() && at != list.end())) return std::nullopt;
  const Reference run{fromNs(runFirst_), fromNs(runLast_), DateSource::Epochs, true};
  const Duration d0 = distance(run, c.c0), d1 = distance(run, *c.alt);
  const Duration d = std::min(d0, d1);
  if (d > kFresh) return std::nullopt;
  if (std::max(d0, d1) - d >= kHour) return d0 < d1 ? c.c0 : *c.alt;
  // As near by their clock times (one session's end, the next one's start): where it was sent.
  // It was sent in the week it names, at most kAhead before its clock time; nearest its clock
  // time where that lies outside the week. A time that leaves no such moment is not its own.
  const Time weekEnd = c.weekStart.Add(kWeek);
  auto fromSending = [&](Time t) {
    if (weekEnd <= t.Add(-kAhead)) return Duration(INT64_MAX);
    return distance(run, t < c.weekStart ? c.weekStart : t > weekEnd ? weekEnd : t);
  };
  const Duration s0 = fromSending(c.c0), s1 = fromSending(*c.alt);
  if (std::max(s0, s1) - std::min(s0, s1) < kHour) return std::nullopt;
  return s0 < s1 ? c.c0 : *c.alt;
}

Time Dating::nearestCandidate(const Candidates& c, const Reference& ref, std::optional<Time> notBefore) const {
  if (!c.alt) return c.c0;
  const Duration d0 = distance(ref, c.c0), d1 = distance(ref, *c.alt);
  if ((d0 - d1).Abs() < kAgree) {
    if (notBefore) {
      const Time from = notBefore->Add(-kAgree);
      if ((c.c0 < from) != (*c.alt < from)) return c.c0 < from ? *c.alt : c.c0;
    }
    // Between two sessions' epochs: sent in the week it names, which begins after the earlier
    // session's next epoch was due, it was not sent by that session.
    if (acrossPause(ref)) {
      const int64_t span = spanOf(ref.From);
      if (span >= 0 && spans_[span].second == toNs(ref.From) &&
          toNs(c.weekStart) > nextDue(static_cast<size_t>(span))) {
        auto earlier = [&](Time t) { return t.Sub(ref.From).Abs() < t.Sub(ref.Until).Abs(); };
        if (earlier(c.c0) != earlier(*c.alt)) return earlier(c.c0) ? *c.alt : c.c0;
      }
    }
    const Duration o0 = outsideWeek(c, c.c0), o1 = outsideWeek(c, *c.alt);
    if (o0 != o1) return o1 < o0 ? *c.alt : c.c0;
  }
  return d1 < d0 ? *c.alt : c.c0;
}

Time Dating::nearestDay(int tb, const Reference& ref, std::optional<Time> after, std::optional<uint16_t> tk,
                        int64_t current) const {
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
    // or, where that would have it sent after that session's next epoch was due, in the next
    // session if it was sent nearer that one's epochs.
    if (stay && next) {
      // Sent before the session's next epoch was due, it may not have ended yet; tk tells the
      // sending to 30 s.
      const bool over = toNs(sent(*stay)) > nextDue(static_cast<size_t>(current));
      return over && offSpans(sent(*next)) < offSpans(sent(*stay)) ? *next : *stay;
    }
    if (stay || next) return stay ? *stay : *next;
    if (covered && !after) return *covered;
    if (after) {
      // None within the epochs after the copy before: the day nearest that copy, of those that
      // do not have it sent (tk) more than an hour before it: copies come in the order sent, and
      // a stale record is sent now with its old tb, but a new session's first is not sent hours
      // before the last of the one before.
      std::optional<Time> t;
      for (int d : {0, -1, 1, 2}) {
        const Time c = on(after->Add(kDay * d));
        if (tk && sent(c) < gpsOfUtc(after->Add(-kHour))) continue;
        if (!t || c.Sub(*after).Abs() < t->Sub(*after).Abs()) t = c;
      }
      return t ? *t : on(*after);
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
  if (acrossPause(ref)) {
    const auto [t0, d0] = nearestTo({ref.From, ref.From, ref.Src});
    const auto [t1, d1] = nearestTo({ref.Until, ref.Until, ref.Src});
    if (tk) {
      // 1013 dates are UTC.
      auto sent = [&](Time t) {
        const Time s = sentAt(tb, *tk, t);
        return ref.Src == DateSource::Message1013 ? utcOfGps(s) : s;
      };
      // After the earlier side's end, not before it: the evidence there may be a record's clock
      // time, hours after its sending.
      const Duration s0 = sent(t0).Sub(ref.From).Abs(), s1 = sent(t1).Sub(ref.Until).Abs();
      return s1 < s0 && (s1 <= kSessionStart || sent(t0).Sub(ref.From) > kStretchGap) ? t1 : t0;
    }
    return d0 + kHour < d1 ? t0 : t1;
  }
  return nearestTo(ref).first;
}

void Dating::sayAssumed(const Reference& ref, Time toc) {
  // A date given names its own instant; evidence on both sides the side nearest.
  Time shown = ref.From;
  if (ref.Src != DateSource::Given && toc.Sub(ref.Until).Abs() < toc.Sub(ref.From).Abs()) shown = ref.Until;
  logger::Warnf("%s aprDate: %v\n", AssumedDateText(ref.Src), shown);
}

void Dating::resolveRecords() {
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
  // The run's epochs by stretch, not a sorted copy of them all: a stretch's epochs come in time
  // order but where a message came late.
  for (const Stretch& st : stretches_) {
    const auto from = out_.EpochNs.begin() + static_cast<std::ptrdiff_t>(st.first);
    const auto to = out_.EpochNs.begin() + static_cast<std::ptrdiff_t>(st.last + 1);
    const auto [lo, hi] = std::minmax_element(from, to);
    RunPart part{st.first, st.last, *lo, *hi, -1};
    if (!std::is_sorted(from, to)) {
      part.sorted = static_cast<int64_t>(sortedParts_.size());
      std::vector<int64_t> sorted(from, to);
      std::sort(sorted.begin(), sorted.end());
      EpochTimes& kept = sortedParts_.emplace_back();
      for (const int64_t ns : sorted) kept.push_back(ns);
    }
    runParts_.push_back(part);
    runFirst_ = runParts_.size() == 1 ? part.lo : std::min(runFirst_, part.lo);
    runLast_ = runParts_.size() == 1 ? part.hi : std::max(runLast_, part.hi);
  }
  {
    std::vector<std::tuple<int64_t, int64_t, int64_t>> spans;  // first, last, step before the last
    for (const Stretch& st : stretches_) {
      const int64_t last = out_.EpochNs[st.last];
      int64_t step = 0;
      for (size_t i = st.last; i-- > st.first;) {
        if (out_.EpochNs[i] != last) {
          step = last - out_.EpochNs[i];
          break;
        }
      }
      spans.emplace_back(out_.EpochNs[st.first], last, step);
    }
    std::sort(spans.begin(), spans.end());
    for (const auto& [a, b, step] : spans) {
      spans_.emplace_back(a, b);
      spanSteps_.push_back(step);
    }
  }

  std::vector<bool> farEdge(f_.Records.size());
  // The latest clock time of the Keplerian records of each file so far, in reading order.
  std::vector<std::optional<Time>> latestOfFile(f_.Files.size());
  // ... and of each satellite's records in each file, with the week that set names.
  struct SatSet {
    Time t, weekStart;
    uint64_t body;
  };
  std::map<std::tuple<uint16_t, uint16_t, int>, SatSet> latestOfSat;  // file, message number, satellite
  // ... and in the whole run, for the files that nothing of their own dates (a log cut into
  // files goes on from one file to the next).
  const uint16_t runChain = static_cast<uint16_t>(f_.Files.size());
  auto chainOf = [&](uint16_t file) { return anchoredFile_[file] || !factsOfFile_[file].empty() ? file : runChain; };
  // The clock times the Keplerian sets of each satellite lie at near the week's edge (where a
  // record near the edge may lie), with their bodies: the facts, and the records dated so far.
  using SetAt = std::tuple<uint16_t, int, int64_t>;  // message number, satellite, time
  std::vector<std::pair<SetAt, uint64_t>> factSets;
  for (size_t r = 0; r < f_.Records.size(); ++r) {
    const EphRecord& rec = f_.Records[r];
    if (rec.Glonass() || !cand_[r].fact || !recordAccepted_[r] || rec.Body == 0) continue;
    if (nearWeekEdge(cand_[r].c0, kEdge + kMinute)) {
      factSets.push_back({{rec.Type, static_cast<int>(rec.Num), toNs(cand_[r].c0)}, rec.Body});
    }
  }
  std::sort(factSets.begin(), factSets.end());
  // The records dated so far, by where they lie: the body, and whether it lies there in the week
  // after the one it names, which has it sent more than kAhead before its clock time.
  struct DatedSet {
    uint64_t body;
    bool outside;
  };
  std::map<SetAt, DatedSet> datedSets;
  for (size_t r = 0; r < f_.Records.size(); ++r) {
    const EphRecord& rec = f_.Records[r];
    const Candidates& c = cand_[r];
    if (!c.dated || rec.Glonass()) continue;
    {
      Time t = c.c0;
      if (!c.fact) {
        Reference ref = referenceAt(rec.File, rec.FirstSeq);
        // Sent amid the epochs or dates of its own file (not across a pause between two
        // sessions): the reading nearest them is its own (below).
        bool ownAnchor = (ref.Src == DateSource::Epochs || ref.Src == DateSource::Message1013) && !ref.Run &&
                         !acrossPause(ref);
        const bool far = std::min(distance(ref, c.c0), distance(ref, *c.alt)) > kAgree;
        const auto it = edgeCluster_.find(static_cast<uint32_t>(r));
        // A record far from the evidence around it is not vouched for by itself alone.
        // Nor by one epoch of another file, all the run's epochs at one instant: one message
        // against the records around it, which name their weeks.
        const bool weak = ref.Src == DateSource::Clock || ref.Src == DateSource::Given ||
                          (ref.Run && oneInstant());
        // Sent amid the epochs of its own file, its sending is known: a set re-sent days
        // after its clock time (a caster that keeps what it had) takes the reading nearest them
        // where the other lies a good deal farther, whatever the records re-sent around it.
        const Time nearOwn = nearestCandidate(c, ref);
        const Time otherOwn = nearOwn == c.c0 ? *c.alt : c.c0;
        // Not by a 1013 alone: one sent once may lie days before the record in the stream.
        const bool sentKnown = ownAnchor && ref.Src == DateSource::Epochs;
        const bool staleOwn = sentKnown && far && distance(ref, nearOwn) <= kStaleReach &&
                              distance(ref, otherOwn) - distance(ref, nearOwn) >= kAgree;
        if (staleOwn) {
          // Its reference stands: the reading nearest it (below).
        } else if (it != edgeCluster_.end() && ((far && it->second.others) || weak)) {
          ref = {it->second.t, it->second.t, DateSource::Ephemerides};
          ownAnchor = false;
          // Where the records around it fit either week as well, it goes on from the records of
          // its file read before it, where one of its times lies within hours of them: a file's
          // records come in time order.
          if (const auto& latest = latestOfFile[rec.File]; it->second.tied && latest) {
            const Reference on{*latest, *latest, DateSource::Ephemerides};
            if (distance(on, nearestCandidate(c, on)) <= kAgree) ref = on;
          }
        } else if (const auto near = nearerTheRun(rec.File, rec.FirstSeq, c)) {
          ref = {*near, *near, DateSource::Epochs};
          ownAnchor = false;
        }
        t = nearestCandidate(c, ref, ref.Run ? latestOfFile[rec.File] : std::nullopt);
        out_.RecordRefs[static_cast<uint32_t>(r)] = ref;
        // Sent amid the epochs or dates of its own file, the reading nearest them is its own,
        // whatever the sets read before it: a set re-sent hours after its successor took over
        // comes after it, and one re-sent days later (by a caster that keeps what it had) lies
        // days before the epochs around it: it takes the reading nearest them, and dates nothing
        // else.
        if (ownAnchor && distance(ref, t) > kAgree && distance(ref, t) <= kStaleReach &&
            distance(ref, t == c.c0 ? *c.alt : c.c0) - distance(ref, t) >= kAgree) {
          farEdge[r] = true;
        } else if (distance(ref, t) > kAgree) {
          // Both weeks it may lie in far from everything around it: it keeps the week it names,
          // and dates nothing else.
          t = c.c0;
          farEdge[r] = true;
          sayLone({t, rec.FirstSeq, rec.LastSeq, static_cast<uint32_t>(r), rec.File, Kind::Kepler});
        } else if (!ownAnchor) {
          // A satellite sends one set for a clock time: where another of its sets lies there,
          // this one lies at its other reading. Not where this one lies there in the week it
          // names and the other only in the week after its own, sent more than kAhead before its
          // clock time: that one moves (below, seen from the set read after it).
          auto takenByOther = [&](Time x) {
            if (rec.Body == 0) return false;
            const SetAt key{rec.Type, static_cast<int>(rec.Num), toNs(x)};
            const auto dated = datedSets.find(key);
            if (dated != datedSets.end() && dated->second.body != rec.Body) {
              if (!(x == c.c0 && dated->second.outside)) return true;
            }
            for (auto it = std::lower_bound(factSets.begin(), factSets.end(), std::make_pair(key, uint64_t{0}));
                 it != factSets.end() && it->first == key; ++it) {
              if (it->second != rec.Body) return true;
            }
            return false;
          };
          if (const Time other = t == c.c0 ? *c.alt : c.c0; takenByOther(t) && !takenByOther(other)) t = other;
          if (const auto last = latestOfSat.find({chainOf(rec.File), rec.Type, static_cast<int>(rec.Num)});
              last != latestOfSat.end()) {
            // A satellite's sets come in the order of their clock times: one read after another
            // lies after it, give or take an hour.
            const Time other = t == c.c0 ? *c.alt : c.c0;
            const SatSet& prev = last->second;
            // Not where that puts it days after the set before: a set re-sent days after its
            // successor took over comes after it, and its other reading lies a week on.
            if (t < prev.t.Add(-kHour) && other >= prev.t.Add(-kHour) && other <= prev.t.Add(kAgree)) t = other;
            // Nor is it the set read before it, at the same clock time, where it names a later week
            // and that time would have it sent more than an hour after it, in the week it names (a
            // set re-sent across the edge is sent within the hour): two sessions a week apart, the
            // later beginning at the time of week the earlier ended.
            if (t == prev.t && t != c.c0 && c.weekStart > prev.weekStart && sentAfterClock(c, t) > kHour) t = c.c0;
            // The same set sent on both sides of the week's edge names two weeks: where the
            // latest set of its satellite read before it is of its body and lies at its other
            // time, it lies there too. Only that one: a re-sent set follows its first sending,
            // and an older set with the same values is another set.
            const Time again = t == c.c0 ? *c.alt : c.c0;
            if (rec.Body != 0 && prev.body == rec.Body && prev.t == again) t = again;
          }
        }
      }
      out_.RecordToc[r] = t.Add(-weekCount(rec.Type).toGps);
      if (c.fact ? recordAccepted_[r] : !farEdge[r]) {
        latestOfFile[rec.File] = std::max(t, latestOfFile[rec.File].value_or(t));
        for (const uint16_t chain : {rec.File, runChain}) {
          const auto [it, added] =
              latestOfSat.try_emplace({chain, rec.Type, static_cast<int>(rec.Num)}, SatSet{t, c.weekStart, rec.Body});
          if (!added && t > it->second.t) it->second = {t, c.weekStart, rec.Body};
        }
        if (!c.fact && rec.Body != 0) {
          datedSets.try_emplace({rec.Type, static_cast<int>(rec.Num), toNs(t)},
                                DatedSet{rec.Body, t > c.c0 && outsideWeek(c, t) > kAhead});
        }
      }
    }
  }
  // The same seen from the set read after: a set near the edge at the very clock time of a set
  // of its satellite read after it that names a later week lies a week before it, where its
  // own week has it there and the other time would have it sent more than kAhead before it
  // (two sessions a week apart, the later beginning at the time of week the earlier ended); and
  // then the sets read before it that lie after it, give or take an hour, go with it.
  {
    struct Next {
      Time t, weekStart;
      bool moved = false;
    };
    std::map<std::tuple<uint16_t, uint16_t, int>, Next> next;  // file, message number, satellite
    for (size_t r = f_.Records.size(); r-- > 0;) {
      const EphRecord& rec = f_.Records[r];
      const Candidates& c = cand_[r];
      if (!c.dated || rec.Glonass() || (c.fact ? !recordAccepted_[r] : farEdge[r])) continue;
      const Duration toGps = weekCount(rec.Type).toGps;
      Time t = out_.RecordToc[r].Add(toGps);
      bool moved = false;
      const auto it = next.find({rec.File, rec.Type, static_cast<int>(rec.Num)});
      if (!c.fact && it != next.end()) {
        const Next& n = it->second;
        const Time other = t == c.c0 ? *c.alt : c.c0;
        if (t == n.t && t != c.c0 && c.weekStart < n.weekStart && outsideWeek(c, t) > kAhead) {
          t = c.c0, moved = true;
        } else if (n.moved && t > n.t.Add(kHour) && other <= n.t.Add(kHour)) {
          t = other, moved = true;
        }
        if (moved) out_.RecordToc[r] = t.Add(-toGps);
      }
      next[{rec.File, rec.Type, static_cast<int>(rec.Num)}] = {t, c.weekStart, moved};
    }
  }
  // The Keplerian records near the week's edge, dated now, date the GLONASS records around
  // them as the facts do.
  for (size_t r = 0; r < f_.Records.size(); ++r) {
    const EphRecord& rec = f_.Records[r];
    const Candidates& c = cand_[r];
    if (rec.Glonass() || !c.dated || c.fact || farEdge[r]) continue;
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
  // The last copy of each file dated by the run's epochs, and the session it was sent in; the
  // last slot for the copies that nothing in the run dates.
  std::vector<std::optional<Time>> lastOfFile(f_.Files.size() + 1);
  std::vector<int64_t> spanOfFile(f_.Files.size() + 1, -1);
  // The copies of a file sent in a pause, between the evidence of two sessions, in the order
  // they came: those of the session before, then those of the session after. A copy of a
  // satellite's tb sent before in the pause by the session before is another of its copies,
  // unless it was sent after that session's next epoch was due.
  struct Pause {
    Time from, until;
    bool after = false;
    std::set<std::pair<uint8_t, int32_t>> before;  // satellite, tb
  };
  std::vector<Pause> pauseOfFile(f_.Files.size());
  // The run's epochs as one instant in files without facts: one message, not a point anchor,
  // that a log may have run for days before. The copies read before it go back from it in
  // reading order, each on the last day not after the copy after it (or the epoch) plus an
  // hour; where a date is given and the copies from it, each on the first day not before the
  // copy before it less an hour, reach the epoch's day at the copy before the epoch, they
  // keep those days instead (a pause within the log is seen by neither, the date given pins
  // the start).
  std::vector<std::optional<Time>> beforeLone(f_.DayLess.size());
  bool givenChain = false;
  const bool loneEpoch = oneInstant();
  if (loneEpoch) {
    const uint32_t epochSeq = f_.Epochs.front().Seq;
    std::vector<size_t> before;
    for (size_t i = 0; i < f_.DayLess.size(); ++i) {
      const DayLessCopy& copy = f_.DayLess[i];
      if (copy.Seq >= epochSeq) continue;
      const Reference ref = referenceAt(copy.File, copy.Seq);
      if (ref.Run) before.push_back(i);
    }
    auto inDay = [&](size_t i) {
      return kSecond * (static_cast<int64_t>(f_.Records[f_.DayLess[i].Record].Sow) * 900 - common::kGlonassAheadOfUtcSec);
    };
    std::vector<Time> back(before.size()), fwd(before.size());
    Time later = fromNs(runFirst_).Add(kHour);
    for (size_t k = before.size(); k-- > 0;) {
      Time t = later.Truncate(kDay).Add(inDay(before[k]));
      while (t > later) t = t.Add(-kDay);
      while (t.Add(kDay) <= later) t = t.Add(kDay);
      back[k] = t;
      later = std::min(later, t.Add(kHour));
    }
    if (aprGiven_ && !before.empty()) {
      std::optional<Time> last;
      for (size_t k = 0; k < before.size(); ++k) {
        fwd[k] = nearestDay(f_.Records[f_.DayLess[before[k]].Record].Sow, weak(), last);
        last = std::max(fwd[k], last.value_or(fwd[k]));
      }
      givenChain = fwd.back() == back.back();
    }
    for (size_t k = 0; k < before.size(); ++k) beforeLone[before[k]] = givenChain ? fwd[k] : back[k];
  }
  for (size_t i = 0; i < f_.DayLess.size(); ++i) {
    const DayLessCopy& copy = f_.DayLess[i];
    const EphRecord& rec = f_.Records[copy.Record];
    Reference ref = referenceAt(copy.File, copy.Seq);
    if (beforeLone[i] && givenChain) ref = weak();
    // Where nothing in its file dates it, the copies of a file follow each other; where nothing
    // in the run does, the copies of all its files, in the order the files are given: a log cut
    // into files goes on from one file to the next. An epoch alone in the run is one message
    // that dates no other file's copies: it does not cut the run's chain into files.
    const bool chained = ref.Run || ref.Src == DateSource::Given || ref.Src == DateSource::Clock;
    const size_t chain = ref.Run && !loneEpoch ? copy.File : f_.Files.size();
    Time t = beforeLone[i] ? *beforeLone[i]
                           : nearestDay(rec.Sow, ref, chained ? lastOfFile[chain] : std::nullopt, rec.Tk, spanOfFile[chain]);
    if (acrossPause(ref)) {
      Pause& p = pauseOfFile[copy.File];
      if (p.from != ref.From || p.until != ref.Until) p = {ref.From, ref.Until, false, {}};
      const std::pair<uint8_t, int32_t> key(rec.Num, rec.Sow);
      // Sent after the session before had its next epoch due, it is the next session's, though
      // it states the same tb (a session may start at the time of day the one before ended).
      auto overdue = [&] {
        const int64_t span = spanOf(ref.From);
        if (span < 0 || spans_[span].second != toNs(ref.From)) return false;
        const Time before = nearestDay(rec.Sow, Reference{ref.From, ref.From, ref.Src});
        return toNs(sentAt(rec.Sow, rec.Tk, before)) > nextDue(static_cast<size_t>(span));
      };
      if (p.after || (p.before.contains(key) && !overdue())) {
        t = nearestDay(rec.Sow,
                       p.after ? Reference{ref.Until, ref.Until, ref.Src} : Reference{ref.From, ref.From, ref.Src});
      }
      p.after = p.after || t.Sub(ref.Until).Abs() < t.Sub(ref.From).Abs();
      if (!p.after) p.before.insert(key);
    }
    if (chained) {
      lastOfFile[chain] = std::max(t, lastOfFile[chain].value_or(t));
      spanOfFile[chain] = std::max(spanOfFile[chain], spanOf(sentAt(rec.Sow, rec.Tk, t)));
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

}  // namespace dating

}  // namespace kavro::rtcm3
