#include "rtcm3/sweep_verdict.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace kavro::testing::sweep {
namespace {

// Calls f with each line of text, without its line end; f returns false to stop.
template <class F>
void eachLine(std::string_view text, F f) {
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view l = text.substr(0, eol);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (!f(l)) return;
    if (eol == std::string_view::npos) return;
    text.remove_prefix(eol + 1);
  }
}

bool isLabel(std::string_view l, std::string_view label) { return l.size() >= 60 && l.substr(60).starts_with(label); }

// "+7d", "-1d3h", "+18s", "+100ms": a signed difference of times given in ms.
std::string deltaText(int64_t d) {
  std::string s = d < 0 ? "-" : "+";
  int64_t a = d < 0 ? -d : d;
  if (a == 0) return "0";
  const int64_t parts[] = {kDay * 1000, 3600000, 60000, 1000, 1};
  const char* const unit[] = {"d", "h", "m", "s", "ms"};
  for (int i = 0; i < 5; ++i) {
    if (a >= parts[i]) {
      s += std::to_string(a / parts[i]) + unit[i];
      a %= parts[i];
    }
  }
  return s;
}

// Epochs are judged in ms (an MSM7 rate may be 10 Hz), records in seconds: the unit of an item
// of a satellite ("") or of the epochs ("").
int64_t unitOf(const std::string& sat) { return sat.empty() ? 1000 : 1; }

int64_t floorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// "2024-03-17 06:00:00", or "2024-03-17 06:00:00.100" for a time in ms past a whole second.
std::string timeText(int64_t v, int64_t unit) {
  const int64_t whole = floorDivide(v, unit), part = v - whole * unit;
  std::string s = CivilText(whole);
  if (part != 0) {
    char b[8];
    std::snprintf(b, sizeof b, ".%03lld", static_cast<long long>(part));
    s += b;
  }
  return s;
}

// A written item beside a true one; an item only written has no truth (`invented`), one only
// true was not written (`lost`).
struct Pairing {
  std::map<int64_t, size_t> moved;  // by how much (ms), how many
  size_t invented = 0, lost = 0, duplicated = 0;
  // The first wrong item in time: its truth ("" when invented) and what was written ("" when lost).
  int64_t firstKey = INT64_MAX;
  std::string firstText;
  size_t Wrong() const {
    size_t n = invented + lost + duplicated;
    for (const auto& [d, k] : moved) n += k;
    return n;
  }
  std::vector<std::pair<int64_t, std::string>> all;  // every wrong item, for the details
  void note(int64_t key, std::string text) {
    if (key < firstKey) {
      firstKey = key;
      firstText = text;
    }
    all.emplace_back(key, std::move(text));
  }
};

// Pairs the written times of one satellite (or the epochs, "") with the true ones, in the unit of
// their kind (unitOf). An item written twice counts once as duplicated; the written items not
// true are set beside the true ones not written (see below). The written times are shown plus
// shown (in their unit).
void pairTimes(const std::string& sat, std::vector<int64_t> got, const std::vector<int64_t>& truth, Pairing& p,
               int64_t shown = 0) {
  std::sort(got.begin(), got.end());
  const std::string prefix = sat.empty() ? "" : sat + " ";
  const int64_t unit = unitOf(sat);
  auto text = [unit](int64_t v) { return timeText(v, unit); };
  std::multiset<int64_t> missing(truth.begin(), truth.end());
  std::vector<int64_t> extra;
  std::set<int64_t> seen;
  for (int64_t g : got) {
    if (!seen.insert(g).second) {
      ++p.duplicated;
      p.note(g / unit, prefix + text(g + shown) + " written twice");
      continue;
    }
    auto it = missing.find(g);
    if (it != missing.end()) {
      missing.erase(it);
    } else {
      extra.push_back(g);
    }
  }
  // A written item not true is set beside a true one not written by the shift most of them share
  // (a session moved a week, records moved a day), shift after shift; the few left beside the
  // nearest; what remains was invented or not written.
  std::set<int64_t> rest(extra.begin(), extra.end());
  std::set<int64_t> left(missing.begin(), missing.end());  // true times are distinct
  auto moved = [&](int64_t g, int64_t t) {
    ++p.moved[(g - t) * (1000 / unit)];
    p.note(t / unit, prefix + text(t) + " written " + text(g + shown));
    left.erase(t);
  };
  while (!rest.empty() && !left.empty()) {
    // Shifts proposed by whole days and by the nearest true items of a few dozen written ones
    // spread over the rest: a shift most of them share is among those, and a log of thousands
    // moved is judged in linear time.
    std::set<int64_t> candidates;
    for (int64_t k = -60; k <= 60; ++k) candidates.insert(k * kDay * unit);
    // A block moved as a whole, however far: its first and last beside the first and last true.
    candidates.insert(*rest.begin() - *left.begin());
    candidates.insert(*rest.rbegin() - *left.rbegin());
    const size_t stride = std::max<size_t>(1, rest.size() / 48);
    size_t i = 0;
    for (int64_t g : rest) {
      if (i++ % stride != 0) continue;
      auto it = left.lower_bound(g);
      if (it != left.end()) candidates.insert(g - *it);
      if (it != left.begin()) candidates.insert(g - *std::prev(it));
    }
    std::vector<std::pair<int64_t, size_t>> counted;
    size_t votes = 0;
    for (int64_t d : candidates) {
      size_t n = 0;
      for (int64_t g : rest) n += left.contains(g - d);
      counted.emplace_back(d, n);
      votes = std::max(votes, n);
    }
    if (votes < 2) break;
    // Of the shifts about as common as the most common, the roundest: a block moved a week also
    // matches, all but its edge, when moved a week less an hour.
    auto roundness = [unit](int64_t d) {
      return d % (kWeek * unit) == 0 ? 0 : d % (kDay * unit) == 0 ? 1 : d % (3600 * unit) == 0 ? 2 : 3;
    };
    int64_t best = 0;
    bool found = false;
    for (const auto& [d, n] : counted) {
      if (n + std::max<size_t>(1, votes / 10) <= votes) continue;
      if (!found || std::pair(roundness(d), std::abs(d)) < std::pair(roundness(best), std::abs(best))) {
        best = d;
        found = true;
      }
    }
    for (auto it = rest.begin(); it != rest.end();) {
      if (left.contains(*it - best)) {
        moved(*it, *it - best);
        it = rest.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (int64_t g : rest) {
    if (left.empty()) {
      ++p.invented;
      p.note(g / unit, prefix + text(g + shown) + " written, not true");
      continue;
    }
    auto it = left.lower_bound(g);
    if (it == left.end() || (it != left.begin() && g - *std::prev(it) < *it - g)) --it;
    moved(g, *it);
  }
  missing = std::multiset<int64_t>(left.begin(), left.end());
  for (int64_t m : missing) {
    ++p.lost;
    p.note(m / unit, prefix + text(m) + " not written");
  }
}

std::string pairingText(const char* what, const Pairing& p, size_t trueCount) {
  std::string s = std::string(what) + " " + std::to_string(p.Wrong()) + " of " + std::to_string(trueCount) + " wrong (";
  std::vector<std::pair<size_t, int64_t>> byCount;
  for (const auto& [d, n] : p.moved) byCount.emplace_back(n, d);
  std::sort(byCount.rbegin(), byCount.rend());
  std::vector<std::string> parts;
  for (size_t i = 0; i < byCount.size() && i < 3; ++i) {
    parts.push_back(std::to_string(byCount[i].first) + " moved " + deltaText(byCount[i].second));
  }
  if (byCount.size() > 3) parts.push_back("moved by " + std::to_string(byCount.size() - 3) + " other amounts");
  if (p.lost) parts.push_back(std::to_string(p.lost) + " not written");
  if (p.invented) parts.push_back(std::to_string(p.invented) + " invented");
  if (p.duplicated) parts.push_back(std::to_string(p.duplicated) + " twice");
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + parts[i];
  return s + "), first " + p.firstText;
}

// Whether standard error holds a warning naming one of names.
bool warned(const std::string& err, const std::vector<std::string>& names) {
  bool found = false;
  eachLine(err, [&](std::string_view l) {
    std::string low(l);
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (low.find("warn") == std::string::npos) return true;
    for (const auto& n : names) found = found || l.find(n) != std::string_view::npos;
    return !found;
  });
  return found;
}

// The first warning of standard error that calls a 1013 far from the dates around it, "" for
// none: every 1013 the generator sends is true but a stray's.
std::string trueDateCalledFar(const std::string& err) {
  std::string found;
  eachLine(err, [&](std::string_view l) {
    std::string low(l);
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (low.find("warn") != std::string::npos && low.find("1013") != std::string::npos &&
        low.find("far from") != std::string::npos) {
      found = l;
    }
    return found.empty();
  });
  return found;
}

// For a log with a session that states no date: the written items of each session must be its
// true ones all moved by one shift, a whole number of periods (a week when GLONASS epochs name
// their weekday, else a day), or not at all when the session states its own date or a date is
// given and pins the first session; a first session whose times of week run on into a later one
// that alone states its date, also by the pause between them. The shift of a session is the one
// that matches the most of its items; the items it leaves are paired as in pairTimes, relative to
// it. A session dated by its Keplerian records alone whose week the stream cannot tell may also
// lie where notTold (WeekNotTold) puts it. epochs in ms. writtenAt: where each true record of a
// session was written (its satellite, true time), for the count of its copies. Returns the shift
// of each session, s.
std::vector<int64_t> judgeUndated(const Case& c, const Stream& s, const std::vector<int64_t>& epochs,
                                  const std::map<std::string, std::vector<int64_t>>& recs,
                                  const std::vector<int64_t>& notTold, Verdict& v, std::vector<std::string>& say,
                                  std::map<std::pair<std::string, int64_t>, int64_t>& writtenAt) {
  std::vector<int64_t> shifts;
  const int sessions = c.SecondStart() >= 0 ? 2 : 1;
  // GLONASS epochs of day 7 state their time of day alone.
  const int64_t period = c.RateMs() > 0 && c.gloEpochDay == GloEpochDay::Given ? kWeek : kDay;
  std::map<std::string, std::multiset<int64_t>> got;  // by satellite, "" for the epochs
  for (int64_t e : epochs) got[""].insert(e);
  for (const auto& [sat, ts] : recs) got[sat].insert(ts.begin(), ts.end());
  // Where the session before put the last record of each satellite. A log that states no date
  // does not show a pause of whole days either: the next session may go on where the one
  // before ends, and its first record of a satellite, broadcast for the same clock time as the
  // last one before the pause, then lands on it. That one written record stands for both.
  std::map<std::string, int64_t> lastWritten;
  std::vector<std::map<std::string, std::vector<int64_t>>> truths(sessions);
  for (const auto& e : s.epochs) truths[e.session][""].push_back(e.time * 1000 + e.ms);
  for (const auto& r : s.records) truths[r.session][r.sat].push_back(r.time);
  // Candidate shifts: from a few written items of each kind to every true one of the kind, by
  // whole periods (on an hourly grid any hour would match as many).
  auto candidatesOf = [&](const std::map<std::string, std::vector<int64_t>>& truth,
                          const std::map<std::string, std::multiset<int64_t>>& from) {
    std::set<int64_t> candidates = {0};
    for (const auto& [sat, ts] : truth) {
      if (!from.contains(sat)) continue;
      const auto& g = from.at(sat);
      size_t step = std::max<size_t>(1, g.size() / 8), i = 0;
      for (auto it = g.begin(); it != g.end(); ++it, ++i) {
        if (i % step != 0) continue;
        for (int64_t t : ts) {
          if ((*it - t) % (period * unitOf(sat)) == 0) candidates.insert((*it - t) / unitOf(sat));
        }
      }
    }
    return candidates;
  };
  auto matched = [](const std::map<std::string, std::vector<int64_t>>& truth,
                    const std::map<std::string, std::multiset<int64_t>>& from, int64_t d) {
    size_t n = 0;
    for (const auto& [sat, ts] : truth) {
      if (!from.contains(sat)) continue;
      for (int64_t t : ts) n += from.at(sat).contains(t + d * unitOf(sat));
    }
    return n;
  };
  for (int k = 0; k < sessions; ++k) {
    const auto& truth = truths[k];
    std::set<int64_t> candidates = candidatesOf(truth, got);
    // A date given pins the first session, and a session that states its own date (its 1013s)
    // is pinned by it: no shift then.
    const bool own = c.SessionDated(k);
    // A date given weeks or months off pins nothing; one a day or two off pins the epochs' time
    // of week where they state it.
    const bool aprNear = c.aprdate == AprDate::Instant || c.aprdate == AprDate::Day ||
                         c.aprdate == AprDate::DayBefore2 || c.aprdate == AprDate::DayAfter2;
    const bool pinned =
        own || (k == 0 && aprNear && (period == kWeek || c.aprdate == AprDate::Instant || c.aprdate == AprDate::Day));
    if (pinned) candidates = {0};
    // A session dated by Keplerian records alone whose week the stream cannot tell (WeekNotTold):
    // the week its records read the other way give too.
    if (own && k < static_cast<int>(notTold.size()) && notTold[k] != 0) candidates.insert(notTold[k]);
    // Where the later session starts at the time of week this one ends, whole weeks on, and only
    // the later states its date, the stream shows no pause: its epochs run on into the later's,
    // whose 1013s date them as well, and a date given a week or more from those may yield to
    // them.
    const int64_t pause = sessions == 2 ? c.SecondStart() - c.start - c.length : 0;
    const bool runsOn = k == 0 && !own && c.SessionDated(1) && c.RateMs() > 0 && pause > 0 && pause % kWeek == 0;
    if (runsOn) candidates.insert(pause);
    int64_t shift = 0;
    size_t best = 0;
    std::vector<int64_t> tied;
    for (int64_t d : candidates) {
      const size_t n = matched(truth, got, d);
      if (n > best) tied.clear();
      if (n >= best) tied.push_back(d);
      if (n > best || (n == best && std::abs(d) < std::abs(shift))) {
        shift = d;
        best = n;
      }
    }
    // Where the written items fit this session at more than one shift (the next session, moved
    // to go on where this one ends, lies in its span at one of them), the one that leaves the
    // next session the most of its items.
    if (k + 1 < sessions && tied.size() > 1) {
      size_t bestNext = 0;
      for (int64_t d : tied) {
        auto left = got;
        for (const auto& [sat, ts] : truth) {
          if (!left.contains(sat)) continue;
          auto& g = left.at(sat);
          for (int64_t t : ts) {
            if (auto it = g.find(t + d * unitOf(sat)); it != g.end()) g.erase(it);
          }
        }
        size_t next = 0;
        for (int64_t e : candidatesOf(truths[k + 1], left)) next = std::max(next, matched(truths[k + 1], left, e));
        if (next > bestNext || (next == bestNext && std::abs(d) < std::abs(shift))) {
          shift = d;
          bestNext = next;
        }
      }
    }
    shifts.push_back(shift);
    // The written items of this session: those the shift matches, then as many more of each
    // kind as it has true items left, nearest first.
    Pairing p;
    size_t trueCount = 0, epochsWrong = 0;
    for (const auto& [sat, ts] : truth) {
      trueCount += ts.size();
      std::vector<int64_t> mine, left;
      auto& g = got[sat];
      const int64_t moved = shift * unitOf(sat);
      for (int64_t t : ts) {
        auto it = g.find(t + moved);
        if (it == g.end()) {
          const auto seam = lastWritten.find(sat);
          if (!sat.empty() && t == ts.front() && seam != lastWritten.end() && seam->second == t + shift) {
            mine.push_back(t);
            writtenAt[{sat, t}] = t + shift;
          } else {
            left.push_back(t);
          }
        } else {
          mine.push_back(t);
          if (!sat.empty()) writtenAt[{sat, t}] = t + shift;
          g.erase(it);
        }
      }
      for (int64_t t : left) {
        if (g.empty()) break;
        auto it = g.lower_bound(t + moved);
        if (it == g.end() || (it != g.begin() && t + moved - *std::prev(it) < *it - t - moved)) --it;
        mine.push_back(*it - moved);
        if (!sat.empty()) writtenAt[{sat, t}] = *it;
        g.erase(it);
      }
      if (!sat.empty() && !ts.empty() && writtenAt.contains({sat, ts.back()})) {
        lastWritten[sat] = writtenAt.at({sat, ts.back()});
      }
      const size_t before = p.Wrong();
      pairTimes(sat, mine, ts, p, moved);
      if (sat.empty()) epochsWrong = p.Wrong() - before;
    }
    // What is written beyond the true items of the last session was invented.
    if (k + 1 == sessions) {
      for (auto& [sat, g] : got) {
        for (int64_t x : g) {
          ++p.invented;
          p.note(x / unitOf(sat), (sat.empty() ? "" : sat + " ") + timeText(x, unitOf(sat)) + " written, not true");
        }
        g.clear();
      }
    }
    if (p.Wrong() == 0) continue;
    std::string t = "session " + std::to_string(k + 1);
    t += own                ? " (its own date stated): "
         : runsOn && pinned ? " (no date stated, pinned by the date given or running on into session 2): "
         : pinned           ? " (no date stated, pinned by the date given): "
         : shift == 0       ? " (no date stated): "
                            : " (no date stated, moved " + deltaText(shift * 1000) + " as a whole): ";
    t += pairingText("items", p, trueCount);
    say.push_back(t);
    for (auto& [key, text] : p.all) v.details.push_back(std::move(text));
    v.epochsWrong += epochsWrong;
    v.recordsWrong += p.Wrong() - epochsWrong;
    v.faults.push_back("undated");
  }
  return shifts;
}

}  // namespace

// What a session's Keplerian records tell of its week where nothing else in it states a date.
//
// A record's week field names either the week it was sent in (as receivers send it) or the week
// of its clock time (as a stream re-encoded from RINEX navigation data carries), and a stream
// does not say which. Read every sending of a session the other way than it was made:
//  - made as sent, read as of its clock time: the record lies at its field's week and its clock
//    time's second of week, (field − week of its clock time) weeks from its truth;
//  - made as of its clock time, read as sent: it was sent in the week its field names, and the
//    session around it lies (field − week it was sent in) weeks from its truth.
// Where that reading puts every sending of the session the same number of weeks d ≠ 0 away (a
// short log whose sets all have clock times across the week's edge from their sending), it is
// as consistent as the truth: the session moved d weeks, epochs, records and all, states just
// what the true one states, for an MSM7 time of week, a GLONASS time of day or day of week and a
// GLONASS record without its day are the same a week on. Nothing in the stream tells the two
// weeks apart, and the judge takes the session at either (where the session sends stale copies
// alone, the reading as sent in the week named stands for every copy). It takes the truth alone where a
// sending reads otherwise (another d, or 0: a set of a clock time far from the edge, one sent on
// either side of it, a set re-sent stale), where the session sends a 1013 or a GLONASS record
// with its day, and where a date given lies nearer the session's true start than d from it.
std::vector<int64_t> WeekNotTold(const Case& c, const Stream& s) {
  const int sessions = c.SecondStart() >= 0 ? 2 : 1;
  std::vector<int64_t> out(sessions, 0);
  const bool hasApr = c.aprdate != AprDate::None;
  const int64_t apr = c.AprDateUtc() + kLeap;
  for (int k = 0; k < sessions; ++k) {
    if (c.Sends1013(k) || (c.HasR() && c.gloDayGiven) || (k == 0 && c.stray == Stray::Lone1020)) continue;
    std::optional<int64_t> d;
    bool one = true;
    for (const auto& x : s.keplerSendings) {
      if (x.session != k) continue;
      int64_t w = x.week - floorDivide(c.weekField != WeekField::Clock ? x.toc : x.sent, kWeek);
      if (c.staleOnly) {
        // Stale copies alone: nothing tells a copy re-sent hours late from one sent when
        // current, so it may be read as sent in the week its field names even where it was made
        // otherwise, and else as of its clock time.
        w = x.week - floorDivide(x.sent, kWeek);
        if (w == 0) w = x.week - floorDivide(x.toc, kWeek);
      }
      if (!d) d = w;
      one = one && *d == w;
    }
    if (!d || !one || *d == 0) continue;
    const int64_t start = k == 0 ? c.start : c.SecondStart();
    if (hasApr && std::abs(apr - start) < std::abs(apr - start - *d * kWeek)) continue;
    out[k] = *d * kWeek;
  }
  return out;
}

std::vector<int64_t> ObsEpochsMs(const std::string& text) {
  std::vector<int64_t> out;
  int64_t offset = 0;
  bool body = false;
  eachLine(text, [&](std::string_view l) {
    if (!body) {
      if (isLabel(l, "TIME OF FIRST OBS")) {
        const std::string_view sys = l.substr(48, 3);
        offset = sys == "GLO" ? kLeap : sys == "BDT" ? 14 : 0;
      }
      body = isLabel(l, "END OF HEADER");
      return true;
    }
    // "> 2024 03 17 06 00  0.1000000  0  4": the seconds to the ms.
    int y, mo, d, h, mi;
    double sec;
    if (l.size() < 29 || l[0] != '>' ||
        std::sscanf(std::string(l.substr(1, 28)).c_str(), "%d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &sec) != 6 ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec >= 61) {
      return true;
    }
    out.push_back((Gps(y, mo, d, h, mi) + offset) * 1000 + std::llround(sec * 1000));
    return true;
  });
  return out;
}

std::vector<int64_t> ObsEpochs(const std::string& text) {
  std::vector<int64_t> out;
  for (int64_t ms : ObsEpochsMs(text)) out.push_back(floorDivide(ms + 500, 1000));
  return out;
}

std::vector<std::pair<std::string, int64_t>> NavRecords(const std::string& text) {
  std::vector<std::pair<std::string, int64_t>> out;
  bool body = false;
  eachLine(text, [&](std::string_view l) {
    if (!body) {
      body = isLabel(l, "END OF HEADER");
      return true;
    }
    // "G05 2024 03 17 00 00 00 ...": a record's first line (continuation lines start blank).
    if (l.size() < 23 || !std::isupper(static_cast<unsigned char>(l[0])) || l[3] != ' ' ||
        !std::isdigit(static_cast<unsigned char>(l[2])) || !std::isdigit(static_cast<unsigned char>(l[4]))) {
      return true;
    }
    int64_t t;
    if (!ParseCivil(std::string(l.substr(4, 19)), &t)) return true;
    std::string sat(l.substr(0, 3));
    if (sat[1] == ' ') sat[1] = '0';
    out.emplace_back(std::move(sat), t);
    return true;
  });
  return out;
}

std::vector<std::string> DorvanArgs(const Case& c, const std::vector<std::string>& inputs, const std::string& obs,
                                    const std::string& nav) {
  std::vector<std::string> args = {"dorvan"};
  if (c.aprdate != AprDate::None) args.insert(args.end(), {"--aprdate", c.AprDateText()});
  args.insert(args.end(), {"--outobs", obs, "--outnav", nav});
  args.insert(args.end(), inputs.begin(), inputs.end());
  return args;
}

Verdict Judge(const Case& c, const Stream& s, const RunOutput& r) {
  Verdict v;
  std::vector<std::string> say;
  std::vector<int64_t> epochs = ObsEpochsMs(r.obs);
  // Records by satellite, each once: a broadcast sent n times may be written once or n times.
  std::map<std::string, std::vector<int64_t>> recs;
  std::map<std::pair<std::string, int64_t>, int> written;
  for (const auto& [sat, t] : NavRecords(r.nav)) {
    if (++written[{sat, t}] == 1) recs[sat].push_back(t);
  }
  const bool wroteSomething = !epochs.empty() || !recs.empty();
  // Each session's week where the stream cannot tell it (WeekNotTold), and the shift it is
  // judged at: its truth, or that other week where more of its written items lie there.
  const std::vector<int64_t> notTold = WeekNotTold(c, s);
  std::vector<int64_t> taken(notTold.size(), 0);
  if (c.Dated()) {
    const std::set<int64_t> written_epochs(epochs.begin(), epochs.end());
    for (size_t k = 0; k < notTold.size(); ++k) {
      if (notTold[k] == 0) continue;
      auto found = [&](int64_t d) {
        size_t n = 0;
        for (const auto& e : s.epochs) {
          n += e.session == static_cast<int>(k) && written_epochs.contains((e.time + d) * 1000 + e.ms);
        }
        for (const auto& x : s.records) {
          n += x.session == static_cast<int>(k) && written.contains({x.sat, x.time + d});
        }
        return n;
      };
      if (found(notTold[k]) > found(0)) taken[k] = notTold[k];
    }
  }
  auto takenOf = [&](int session) { return session < static_cast<int>(taken.size()) ? taken[session] : 0; };
  // Where each true record was written: at its time, or for a log that states no date, where
  // its session moved it (judgeUndated fills it in).
  std::map<std::pair<std::string, int64_t>, int64_t> writtenAt;
  size_t copiesWrong = 0;
  std::string firstCopies;
  auto checkCopies = [&] {
    // The sendings of the true records written at each place: two where sessions meet.
    std::map<std::pair<std::string, int64_t>, int> sent;
    for (const auto& x : s.records) {
      const auto w = writtenAt.find({x.sat, x.time});
      if (!c.Dated() && w != writtenAt.end()) sent[{x.sat, w->second}] += x.copies;
    }
    for (const auto& x : s.records) {
      int64_t at = x.time + takenOf(x.session);
      if (!c.Dated()) {
        const auto w = writtenAt.find({x.sat, x.time});
        if (w == writtenAt.end()) continue;
        at = w->second;
      }
      const auto it = written.find({x.sat, at});
      if (it == written.end() || it->second == 1 || it->second == x.copies) continue;
      if (!c.Dated() && it->second == sent[{x.sat, at}]) continue;
      const std::string text = x.sat + " " + CivilText(x.time) + (at == x.time ? "" : " (at " + CivilText(at) + ")") +
                               " written " + std::to_string(it->second) + " times, sent " + std::to_string(x.copies);
      if (copiesWrong++ == 0) firstCopies = text;
      v.details.push_back(text);
    }
  };

  // The stray first: its own items leave the lists, what became of it is judged apart.
  const StrayTruth& st = s.stray;
  // A false date beside a session whose week the stream cannot tell may state the other week:
  // nothing then tells which is false, and it need not be named.
  const bool falseDate =
      st.kind == Stray::Date1013WeekAhead || st.kind == Stray::Date1013Mjd65535 || st.kind == Stray::FarWeekRecord;
  const bool named =
      st.kind != Stray::None && (warned(r.err, st.names) || (falseDate && !notTold.empty() && notTold[0] != 0));
  std::string strayFault;
  // The log's only epoch, written elsewhere, in a log that states no date and is given none.
  std::optional<int64_t> movedEpoch;
  switch (st.kind) {
    case Stray::None: break;
    case Stray::Date1013WeekAhead:
    case Stray::Date1013Mjd65535:
    case Stray::Glo1087AllBits:
      if (!named) strayFault = "not named in a warning";
      break;
    case Stray::FarWeekRecord: {
      std::vector<int64_t> own = recs.contains(st.item.sat) ? recs.at(st.item.sat) : std::vector<int64_t>{};
      recs.erase(st.item.sat);
      if (!named) strayFault = "not named in a warning";
      for (int64_t t : own) {
        if (std::find(st.stated.begin(), st.stated.end(), t) == st.stated.end() || own.size() > 1) {
          strayFault += std::string(strayFault.empty() ? "" : ", ") + "its record written at " + CivilText(t) +
                        ", a time it does not state";
          break;
        }
      }
      break;
    }
    case Stray::Glo1020Tb96:
    case Stray::Glo1020Tb127:
      if (recs.contains("R24")) {
        strayFault = "written as a record at " + CivilText(recs.at("R24").front());
        recs.erase("R24");
      }
      if (!named) strayFault += std::string(strayFault.empty() ? "" : ", ") + "not named in a warning";
      break;
    case Stray::Lone1020: {
      std::vector<int64_t> own = recs.contains(st.item.sat) ? recs.at(st.item.sat) : std::vector<int64_t>{};
      recs.erase(st.item.sat);
      if (own.empty()) {
        if (!named) strayFault = "left out without a warning naming it";
      } else if (own.size() > 1 || own.front() != st.item.time) {
        strayFault = "its record written at " + CivilText(own.front()) + ", true " + CivilText(st.item.time);
      }
      break;
    }
    case Stray::LoneEpoch: {
      auto it = std::find(epochs.begin(), epochs.end(), (st.item.time + takenOf(0)) * 1000);
      if (it != epochs.end()) {
        epochs.erase(it);
      } else if (s.epochs.empty() && epochs.size() == 1) {
        // The log's only epoch written elsewhere: the stray, moved.
        if (!c.SessionDated(0) && c.aprdate == AprDate::None) movedEpoch = epochs.front();
        strayFault = "its epoch written at " + timeText(epochs.front(), 1000) + ", true " + CivilText(st.item.time);
        epochs.clear();
      } else if (!named) {
        strayFault = "left out without a warning naming it (true " + CivilText(st.item.time) + ")";
      }
      break;
    }
  }

  if (c.Dated()) {
    Pairing pe, pr;
    std::vector<int64_t> te;
    for (const auto& e : s.epochs) te.push_back((e.time + takenOf(e.session)) * 1000 + e.ms);
    pairTimes("", epochs, te, pe);
    std::map<std::string, std::vector<int64_t>> tr;
    for (const auto& x : s.records) tr[x.sat].push_back(x.time + takenOf(x.session));
    std::set<std::string> sats;
    for (const auto& [sat, t] : tr) sats.insert(sat);
    for (const auto& [sat, t] : recs) sats.insert(sat);
    for (const auto& sat : sats) {
      pairTimes(sat, recs.contains(sat) ? recs.at(sat) : std::vector<int64_t>{},
                tr.contains(sat) ? tr.at(sat) : std::vector<int64_t>{}, pr);
    }
    std::vector<std::pair<int64_t, std::string>> all = pe.all;
    all.insert(all.end(), pr.all.begin(), pr.all.end());
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, text] : all) v.details.push_back(std::move(text));
    v.epochsWrong = pe.Wrong();
    v.recordsWrong = pr.Wrong();
    if (v.epochsWrong) {
      say.push_back(pairingText("epochs", pe, s.epochs.size()));
      v.faults.push_back("epochs");
    }
    if (v.recordsWrong) {
      say.push_back(pairingText("records", pr, s.records.size()));
      v.faults.push_back("records");
    }
  } else {
    const std::vector<int64_t> shifts = judgeUndated(c, s, epochs, recs, notTold, v, say, writtenAt);
    // Where nothing states a date, the stray epoch's day of week and time of day are all that
    // is known of it: it may move as its session does, by whole weeks (its day of week kept).
    // An epoch the records around it do not follow is still wrong.
    if (movedEpoch && !shifts.empty() && *movedEpoch - st.item.time * 1000 == shifts.front() * 1000 &&
        shifts.front() % kWeek == 0) {
      strayFault.clear();
    }
  }
  checkCopies();
  if (copiesWrong) {
    say.push_back("records: " + std::to_string(copiesWrong) + " written neither once nor once per sending, first " +
                  firstCopies);
    v.recordsWrong += copiesWrong;
    v.faults.push_back("copies");
  }
  if (!strayFault.empty()) {
    say.push_back("stray " + st.names.front() + ": " + strayFault);
    v.faults.push_back("stray");
  }
  // A true 1013 named as false: the run says the stream contradicts itself where it does not.
  if (st.kind != Stray::Date1013WeekAhead && st.kind != Stray::Date1013Mjd65535) {
    if (const std::string w = trueDateCalledFar(r.err); !w.empty()) {
      say.push_back("a true 1013 named far from the dates around it: " + w.substr(0, 200));
      v.faults.push_back("warning");
    }
  }
  if (wroteSomething ? r.status != 0 : !(s.epochs.empty() && s.records.empty())) {
    say.push_back(wroteSomething ? "status " + std::to_string(r.status) + " though written"
                                 : "nothing written, status " + std::to_string(r.status));
    v.faults.push_back("status");
  }
  v.ok = v.faults.empty();
  for (size_t k = 0; k < taken.size() && !v.ok; ++k) {
    if (taken[k] != 0) {
      say.insert(say.begin(), "session " + std::to_string(k + 1) + " judged " + deltaText(taken[k] * 1000) +
                                  " from its truth, a week its stream cannot tell from it");
    }
  }
  if (!v.ok) {
    v.summary = c.Name() + ": ";
    for (size_t i = 0; i < say.size(); ++i) v.summary += (i ? "; " : "") + say[i];
  }
  return v;
}

}  // namespace kavro::testing::sweep
