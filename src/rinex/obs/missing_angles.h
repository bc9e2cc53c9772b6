#pragma once
// Satellite-epochs left without azimuth and elevation for want of a navigation record that
// reaches them (the elevation mask, the CSV columns, the quality check's grid of possible
// observations): counted per system, with how far the nearest record of those satellites lies,
// so that a run says once what it could not place instead of once per epoch or not at all.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/gtime.h"
#include "common/types.h"

namespace kavro::rinex {

/// How far the navigation record of prn nearest to t lies from it: the record's reference epoch
/// minus t. nullopt when there is no record of prn. The observation side asks through this
/// function so that it needs no navigation types.
using NearestRecordLookup = std::function<std::optional<Duration>(const common::PRN& prn, Time t)>;

/// "47h20m30s (2.0 days) after", "5h0m16s (0.2 days) before": the distance d of a record from a
/// time (d its reference epoch minus the time), the one way messages give it.
std::string RecordDistanceText(Duration d);

/// Whether a record at distance d lies nearer than one at best (none: it does): the smaller
/// distance, of two as near the earlier record. The one choice of the nearest record.
bool NearerRecord(Duration d, const std::optional<Duration>& best);

/// The tally of one kind of satellite-epoch left without angles. Not shared between threads:
/// each builds its own and they are merged.
class MissingAngles {
 public:
  /// Counts n satellite-epochs of a satellite of sys; nearest is how far that satellite's
  /// nearest record lies from one of them (nullopt: the satellite has none).
  void Add(common::SatSys sys, int64_t n, std::optional<Duration> nearest);
  void Merge(const MissingAngles& other);
  int64_t Count() const;
  bool Empty() const { return bySys_.empty(); }
  /// The nearest record over every system: the smallest distance, the earlier record of two
  /// equally near; nullopt when no satellite counted has a record.
  std::optional<Duration> Nearest() const;
  /// Per system, in the satellite-system order: "G: 5298, nearest record 1h0m0s (0.0 days)
  /// before; R: 1200, no usable record" (none at all, or only records a lookup may not take:
  /// unhealthy ones).
  std::string BySystem() const;

 private:
  struct Tally {
    int64_t n = 0;
    std::optional<Duration> nearest;
  };
  std::map<common::SatSys, Tally> bySys_;
};

}  // namespace kavro::rinex
