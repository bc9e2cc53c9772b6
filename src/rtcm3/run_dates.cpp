#include "rtcm3/run_dates.h"

#include <algorithm>

#include "common/log.h"
#include "rtcm3/dating.h"

// The dating of a run: its steps in order, the era of its weeks and the facts it states.

namespace kavro::rtcm3 {
namespace dating {

RunDates Dating::Settle() {
  out_.EpochNs.assign(f_.Epochs.size(), 0);
  out_.RecordToc.assign(f_.Records.size(), Time());
  out_.DayLessToc.assign(f_.DayLess.size(), Time());
  out_.DayLessRefs.assign(f_.DayLess.size(), Reference());
  markLoneDates();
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

void Dating::markLoneDates() {
  loneDate_.assign(f_.Dates.size(), false);
  // The clock times of the Keplerian records: their times of week; GPS and QZSS modulo their
  // 1024 weeks, the others in full.
  const Duration era = kWeek * 1024;
  std::vector<int64_t> tows, wrapped, full;
  for (const EphRecord& rec : f_.Records) {
    if (rec.Glonass()) continue;
    const WeekCount wc = weekCount(rec.Type);
    const Time t = common::WeekTime(wc.origin, rec.Week, int64_t{rec.Sow}).Add(wc.toGps);
    tows.push_back(posMod(t.Sub(common::GpsOrigin()), kWeek).Nanoseconds());
    (wc.tenBits ? wrapped : full).push_back(wc.tenBits ? posMod(t.Sub(common::GpsOrigin()), era).Nanoseconds() : toNs(t));
  }
  if (tows.empty()) return;
  for (auto* v : {&tows, &wrapped, &full}) std::sort(v->begin(), v->end());
  std::vector<int64_t> dates;
  for (const DateMsg& d : f_.Dates) dates.push_back(toNs(gpsOfUtc(d.Date)));
  std::sort(dates.begin(), dates.end());
  const int64_t agree = kAgree.Nanoseconds();
  // How many of v lie within kAgree of t, on a circle of length n (none: a line).
  auto within = [&](const std::vector<int64_t>& v, int64_t t, int64_t n) {
    auto count = [&](int64_t c) {
      return std::upper_bound(v.begin(), v.end(), c + agree) - std::lower_bound(v.begin(), v.end(), c - agree);
    };
    return n == 0 ? count(t) : count(t) + count(t + n) + count(t - n);
  };
  for (size_t i = 0; i < f_.Dates.size(); ++i) {
    const DateMsg& d = f_.Dates[i];
    const Time t = gpsOfUtc(d.Date);
    const auto [before, after] = epochsAround(d.Seq, d.File);
    // Amid epochs: between two of its file that follow each other within a stretch's gap.
    bool amid = before >= 0 && after >= 0;
    if (amid) {
      const Time pb = EpochTime(f_.Epochs[static_cast<size_t>(before)].TagHeader(), t);
      amid = fold(EpochTime(f_.Epochs[static_cast<size_t>(after)].TagHeader(), pb).Sub(pb), kWeek).Abs() <= kStretchGap;
    }
    if (!amid) continue;  // not amid epochs: set beside the facts of its file alone
    const msm7Header h = f_.Epochs[static_cast<size_t>(before)].TagHeader();
    if (h.Sys == common::kSysGLO && h.GloDay == 7) continue;
    const Time p = EpochTime(h, t);
    const auto ofItsTime = within(tows, posMod(p.Sub(common::GpsOrigin()), kWeek).Nanoseconds(), kWeek.Nanoseconds());
    if (ofItsTime == 0) continue;
    const bool agrees = fold(t.Sub(p), kWeek).Abs() <= kAgree &&
                        (within(full, toNs(t), 0) > 0 ||
                         within(wrapped, posMod(t.Sub(common::GpsOrigin()), era).Nanoseconds(), era.Nanoseconds()) > 0);
    if (agrees) continue;
    loneDate_[i] = within(dates, toNs(t), 0) < ofItsTime;
  }
}

void Dating::settleEra(bool withoutLone) {
  std::vector<Time> full;
  for (size_t i = 0; i < f_.Dates.size(); ++i) {
    if (loneDate_[i]) continue;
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

bool Dating::eraFactsAccepted() const {
  for (const Fact& fa : facts_) {
    const bool full = fa.kind == Kind::Msg1013 ||
                      (fa.kind == Kind::Kepler && !weekCount(f_.Records[fa.src].Type).tenBits) ||
                      (fa.kind == Kind::Glonass && f_.Records[fa.src].N4 != 0);
    if (full && fa.accepted) return true;
  }
  return false;
}

bool Dating::eraFromClock() const { return !eraFromFacts_ && !aprGiven_; }

void Dating::readFacts() {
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
  for (Fact& fa : facts_) {
    if (fa.kind == Kind::Msg1013 && loneDate_[fa.src]) fa.accepted = false;
  }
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

Candidates Dating::candidatesOf(const EphRecord& rec) const {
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

void Dating::checkFacts() {
  // The items set beside each other: the facts, and the Keplerian records near the week's
  // edge (checked by none), at the clock time in the week they name.
  struct Item {
    Time t;
    uint32_t seq;
    // The fact (index in facts_), or for a record near the edge -1 less the record.
    int32_t fact;
    int8_t trust;
    // A record near the edge sent amid epochs whose reading as sent in the week it names, at
    // their time of week, is its other one (a set for Sunday sent on Saturday names the week
    // that is ending).
    bool sentOther = false;
  };
  std::map<std::pair<uint16_t, int64_t>, std::vector<Item>> segments;
  auto segmentOf = [&](uint32_t seq, uint16_t file, Time t) {
    const auto at = stretchAt(seq, file, t);
    return std::make_pair(file, at ? static_cast<int64_t>(at->first) : int64_t{-1});
  };
  for (size_t i = 0; i < facts_.size(); ++i) {
    const Fact& fa = facts_[i];
    segments[segmentOf(fa.seq, fa.file, fa.t)].push_back(
        {fa.t, fa.seq, static_cast<int32_t>(i), static_cast<int8_t>(fa.kind)});
  }
  for (size_t r = 0; r < f_.Records.size(); ++r) {
    const Candidates& c = cand_[r];
    if (!c.dated || c.fact) continue;
    const EphRecord& rec = f_.Records[r];
    bool sentOther = false;
    const auto at = stretchAt(rec.FirstSeq, rec.File, c.c0);
    if (at && c.alt && stretches_[at->first].weekKnown) {
      const Time p = rel(at->second);
      const Time when = c.weekStart.Add(posMod(p.Sub(c.weekStart), kWeek));
      sentOther = c.alt->Sub(when).Abs() < c.c0.Sub(when).Abs();
    }
    segments[{rec.File, at ? static_cast<int64_t>(at->first) : int64_t{-1}}].push_back(
        {c.c0, rec.FirstSeq, -1 - static_cast<int32_t>(r), static_cast<int8_t>(Kind::Kepler), sentOther});
  }
  std::vector<size_t> against;
  for (auto& [key, list] : segments) {
    std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.seq < b.seq; });
    const size_t n = list.size();
    for (size_t li = 0; li < n; ++li) {
      const Item& it = list[li];
      if (it.fact < 0) continue;
      const size_t lo = li >= kNeighbours ? li - kNeighbours : 0, hi = std::min(n, li + kNeighbours + 1);
      // Whether those of [from, to) outweigh it; whether any of them agrees with it.
      auto outweighed = [&](size_t from, size_t to, bool* company = nullptr) {
        int with = 1, trustFor = it.trust;
        against.clear();
        for (size_t lj = from; lj < to; ++lj) {
          if (lj == li) continue;
          const Item& other = list[lj];
          // A record near the edge lies most likely in the week it names: it stands for a
          // fact that agrees with that week, against one that does not; sent amid epochs, also
          // for one that agrees with its reading as sent in that week, and against one that
          // agrees with neither.
          if (other.t.Sub(it.t).Abs() <= kAgree ||
              (other.sentOther && cand_[static_cast<size_t>(-1 - other.fact)].alt->Sub(it.t).Abs() <= kAgree)) {
            ++with;
            trustFor = std::max(trustFor, static_cast<int>(other.trust));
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
              trust = std::max(trust, static_cast<int>(list[b].trust));
            }
          }
          if (together > most || (together == most && trust > trustAgainst)) most = together, trustAgainst = trust;
        }
        if (company) *company = with > 1;
        return most > with || (most == with && trustAgainst > trustFor);
      };
      // One with company on one side of it that does not outweigh it begins or ends a run of
      // its own (a session after a pause, in a file without epochs to part them): not alone.
      auto stands = [&](size_t from, size_t to) {
        bool company = false;
        return !outweighed(from, to, &company) && company;
      };
      const bool lone = outweighed(lo, hi) && !stands(lo, li) && !stands(li + 1, hi);
      facts_[static_cast<size_t>(it.fact)].accepted = !lone;
    }
  }
  // A fact with nothing beside it in its stretch of its file is set beside the run's other
  // facts: one more than a year from every one of them dates nothing.
  for (const auto& [key, list] : segments) {
    if (list.size() != 1 || list[0].fact < 0) continue;
    Fact& fa = facts_[static_cast<size_t>(list[0].fact)];
    bool near = true;
    for (const Fact& other : facts_) {
      if (&other == &fa) continue;
      near = other.t.Sub(fa.t).Abs() <= kYear;
      if (near) break;
    }
    if (!near) fa.accepted = false;
  }
}

void Dating::sayLoneFacts() const {
  for (const Fact& fa : facts_) {
    if (!fa.accepted) sayLone(fa);
  }
}

void Dating::sayLone(const Fact& fa) const {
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

Time Dating::shownTime(const Fact& fa) const {
  switch (fa.kind) {
    case Kind::Msg1013: return f_.Dates[fa.src].Date;
    case Kind::Glonass: return utcOfGps(fa.t);
    case Kind::Kepler: return fa.t.Add(-weekCount(f_.Records[fa.src].Type).toGps);
  }
  return fa.t;
}

}  // namespace dating

Time RunDates::Epoch(size_t i) const { return dating::fromNs(EpochNs[i]); }

RunDates SettleDates(const RunFacts& facts, Time apr, bool aprGiven, bool fixAprDate) {
  return dating::Dating(facts, apr, aprGiven, fixAprDate).Settle();
}

}  // namespace kavro::rtcm3
