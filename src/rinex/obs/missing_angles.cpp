/*
 * Keeps a tally, per satellite system, of satellite-epochs that got no azimuth or elevation. Add
 * accumulates the count for a system and keeps the nearest record distance seen for it. Merge
 * folds another tally in through Add, so the result is the same as adding everything into one
 * tally. Count, Nearest and BySystem only read the map back. NearerRecord is the single rule used
 * for choosing a nearer distance, both within a system and across systems.
 */
#include "rinex/obs/missing_angles.h"

#include <algorithm>
#include <vector>

#include "common/message_format.h"

namespace kavro::rinex {

bool NearerRecord(Duration d, const std::optional<Duration>& best) {
  // Example: d = -2h against best = +2h. The absolute values are equal and -2h < +2h, so the
  // record lying before the time wins.
  return !best || d.Abs() < best->Abs() || (d.Abs() == best->Abs() && d < *best);
}

std::string RecordDistanceText(Duration d) {
  const Duration a = d.Abs();
  return Sprintf("%v (%.1f days) %s", a, a.Hours() / 24, d < Duration(0) ? "before" : "after");
}

void MissingAngles::Add(common::SatSys sys, int64_t n, std::optional<Duration> nearest) {
  // A zero or negative count creates no map entry, so Empty stays true and BySystem prints nothing
  // for it.
  if (n <= 0) return;
  Tally& t = bySys_[sys];
  t.n += n;
  // A nullopt nearest never replaces a known distance, so one satellite without records does not
  // hide another's nearest record.
  if (nearest && NearerRecord(*nearest, t.nearest)) t.nearest = nearest;
}

void MissingAngles::Merge(const MissingAngles& other) {
  for (const auto& [sys, t] : other.bySys_) Add(sys, t.n, t.nearest);
}

int64_t MissingAngles::Count() const {
  int64_t n = 0;
  for (const auto& [sys, t] : bySys_) n += t.n;
  return n;
}

std::optional<Duration> MissingAngles::Nearest() const {
  std::optional<Duration> best;
  for (const auto& [sys, t] : bySys_) {
    if (t.nearest && NearerRecord(*t.nearest, best)) best = t.nearest;
  }
  return best;
}

std::string MissingAngles::BySystem() const {
  std::vector<common::SatSys> order;
  for (const auto& [sys, t] : bySys_) order.push_back(sys);
  // Systems outside the order (rank 0) after those in it, by letter.
  std::stable_sort(order.begin(), order.end(), [](common::SatSys a, common::SatSys b) {
    const int ra = common::SatSysRank(a), rb = common::SatSysRank(b);
    // Rank 0 is mapped to 1000 so unranked systems compare after every ranked one; stable_sort
    // keeps the map's key order among equals.
    return (ra == 0 ? 1000 : ra) < (rb == 0 ? 1000 : rb);
  });
  std::string out;
  for (common::SatSys sys : order) {
    const Tally& t = bySys_.at(sys);
    if (!out.empty()) out += "; ";
    out += Sprintf("%s: %d, ", sys.Str(), t.n);
    out += t.nearest ? "nearest record " + RecordDistanceText(*t.nearest) : std::string("no usable record");
  }
  return out;
}

}  // namespace kavro::rinex
