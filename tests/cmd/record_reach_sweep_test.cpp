// How far broadcast records serve angles, swept over where the records lie. One satellite of
// each system stands still over the station, in every record alike (a geostationary orbit), so
// a satellite-epoch has an angle exactly when a record reaches it, whichever record that is. The
// records are moved from 3 days before the observations to 3 days after them, alone and on both
// sides, in ascending and in descending order, each system a few hours apart from the others; the
// elevation mask is tried with time windows across the observations. Every user of angles (the
// mask, the CSV columns, the quality check's grid) and the one warning each gives of what no
// record reached are checked against what the sweep's own geometry gives: a Keplerian record
// reaches less than 2 days either side of its epoch, a GLONASS record less than an hour, an SBAS
// record less than 90 minutes, each in its own time scale (BeiDou 14 s, GLONASS UTC 18 s behind
// GPS time in 2024).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/message_format.h"
#include "common/time_text.h"
#include "csv/csv_lines.h"
#include "qc/quality_check.h"
#include "rinex/nav/eph_types.h"
#include "rinex/nav/far_records.h"
#include "rinex/obs/missing_angles.h"
#include "rinex/obs/obs_edit.h"
#include "support/geo_record.h"
#include "support/gps_record.h"
#include "support/log_capture.h"
#include "utils/gnss_parse.h"

namespace kavro {
namespace {

const Time kT0 = Time::Date(2024, 5, 6, 0, 0, 0, 0);
constexpr int kEpochs = 13;  // every 30 minutes for 6 hours
constexpr double kLon = 30 * testing::kGeoPi / 180;
// The station, under the satellites.
const testing::GeoStation kRx = testing::StationAt(5 * testing::kGeoPi / 180, kLon);

enum class Kind { Keplerian, Glonass, Sbas };

struct System {
  const char* sat;
  const char* msg;
  Kind kind;
  Duration scale;    // the records' time scale minus GPS time
  Duration stagger;  // the system's records lie this much after the sweep's offset
};

const std::vector<System>& systems() {
  static const std::vector<System> s = {
      {"G05", "LNAV", Kind::Keplerian, Duration(0), Duration(0)},
      {"R07", "FDMA", Kind::Glonass, kSecond * -18, kMinute * 30},
      {"E11", "INAV", Kind::Keplerian, Duration(0), kHour * 5},
      {"J02", "LNAV", Kind::Keplerian, Duration(0), kHour * 11},
      {"C21", "D1", Kind::Keplerian, kSecond * -14, kHour * -7},
      {"S27", "SBAS", Kind::Sbas, Duration(0), -kHour},
  };
  return s;
}

common::PRN prnOf(const System& s) { return *utils::Str2PRN(s.sat); }

Time epochAt(int k) { return kT0.Add(kMinute * (30 * k)); }

rinex::ObsD observations() {
  rinex::ObsD d;
  d.HeaderData.Version = "3.04";
  d.HeaderData.Marker.SetPosition({kRx.X, kRx.Y, kRx.Z});
  for (const System& s : systems()) d.HeaderData.ObsTypes[prnOf(s).Sys] = {*utils::StrToObsCode("C1C")};
  for (int k = 0; k < kEpochs; ++k) {
    rinex::ObsData e;
    e.TT = epochAt(k);
    for (const System& s : systems()) {
      rinex::SatObs o(prnOf(s), prnOf(s).Sys);
      o.AddVal(38000000.0 + k, 0, 0);
      e.Satobss.push_back(std::move(o));
    }
    e.NumSat = static_cast<int>(e.Satobss.size());
    d.Data.push_back(std::move(e));
  }
  return d;
}

// ---- the truth, from the records' epochs alone ----

struct Truth {
  const System* sys;
  std::vector<Time> toes;  // the system's records

  // The record's epoch minus t in the records' time scale, for each record.
  std::vector<Duration> ahead(Time t) const {
    std::vector<Duration> out;
    for (Time toe : toes) out.push_back(toe.Sub(t.Add(sys->scale)));
    return out;
  }
  bool reached(Time t) const {
    const Duration reach = sys->kind == Kind::Keplerian ? kHour * 48 : sys->kind == Kind::Glonass ? kHour : kMinute * 90;
    for (Duration d : ahead(t)) {
      if (d.Abs() < reach) return true;
    }
    return false;
  }
  // The nearest record of t, the earlier of two as near.
  Duration nearest(Time t) const {
    std::optional<Duration> best;
    for (Duration d : ahead(t)) {
      if (!best || d.Abs() < best->Abs() || (d.Abs() == best->Abs() && d < *best)) best = d;
    }
    return *best;
  }
};

// Per system in the satellite-system order (G R E J C S): the satellite-epochs no record reaches
// and the nearest record of them; "" when every one is reached.
struct Expected {
  std::map<int, std::pair<int64_t, Duration>> bySys;  // rank: count, nearest
  int64_t total = 0;

  void Add(int rank, Duration nearest) {
    auto [it, fresh] = bySys.try_emplace(rank, 0, nearest);
    auto& [n, d] = it->second;
    ++n;
    if (nearest.Abs() < d.Abs() || (nearest.Abs() == d.Abs() && nearest < d)) d = nearest;
    ++total;
  }
  std::string Text(const std::vector<Truth>& truths) const {
    std::string out;
    for (const auto& [rank, v] : bySys) {
      if (!out.empty()) out += "; ";
      out += Sprintf("%s: %d, nearest record %s", prnOf(*truths[static_cast<size_t>(rank)].sys).Sys.Str(), v.first,
                     rinex::RecordDistanceText(v.second));
    }
    return out;
  }
};

const char* plural(int64_t n, const char* one, const char* more) { return n == 1 ? one : more; }

struct Sweep {
  std::string name;
  std::vector<Duration> offsets;  // of the records, from the first epoch
  bool descending;
};

std::vector<Sweep> sweeps() {
  std::vector<Sweep> out;
  for (bool descending : {false, true}) {
    for (int h = -78; h <= 78; h += 6) {
      out.push_back({Sprintf("one record at %dh", h), {kHour * h}, descending});
    }
    for (int before : {-72, -50, -47, -20, -2}) {
      for (int after : {8, 26, 53, 55, 80}) {
        out.push_back({Sprintf("records at %dh and %dh", before, after), {kHour * before, kHour * after}, descending});
      }
    }
  }
  return out;
}

TEST(RecordReachSweepTest, EveryUserOfAnglesAgreesWithTheRecordsEpochs) {
  const std::vector<System>& sys = systems();
  for (const Sweep& w : sweeps()) {
    SCOPED_TRACE(w.name + (w.descending ? ", descending" : ", ascending"));
    std::vector<rinex::EphPtr> records;
    std::vector<Truth> truths;
    for (const System& s : sys) {
      Truth t{&s, {}};
      std::vector<Duration> offsets = w.offsets;
      if (w.descending) std::reverse(offsets.begin(), offsets.end());
      for (Duration o : offsets) {
        const Time toe = kT0.Add(o + s.stagger);
        records.push_back(testing::GeoRecord(s.sat, s.msg, toe, kLon));
        t.toes.push_back(toe);
      }
      truths.push_back(std::move(t));
    }
    const rinex::Ephemeris eph = testing::IndexedEphemeris(records);
    const rinex::ObsD obs = observations();

    // The CSV columns, satellite by satellite and epoch by epoch.
    {
      Expected want;
      rinex::MissingAngles got;
      for (size_t i = 0; i < sys.size(); ++i) {
        csv::obslist l{prnOf(sys[i]), {}, {}};
        for (const rinex::ObsData& e : obs.Data) {
          l.T.push_back(e.TT);
          l.SatObss.push_back(&e.Satobss[i]);
          const bool reached = truths[i].reached(e.TT);
          EXPECT_EQ(csv::calcAzEl(eph, l.PRN, e.TT, kRx.X, kRx.Y, kRx.Z).has_value(), reached)
              << sys[i].sat << " at " << e.TT.String();
          if (!reached) want.Add(static_cast<int>(i), truths[i].nearest(e.TT));
        }
        rinex::MissingAngles m;
        csv::csvWriterOpt opt;
        const std::string block = csv::toString(l, eph, kRx.X, kRx.Y, kRx.Z, obs.HeaderData.ObsTypes.at(l.PRN.Sys), opt, &m);
        // Every line with angles stands near the zenith.
        for (size_t at = block.find("\n  "); at != std::string::npos; at = block.find("\n  ", at + 1)) {
          const std::string line = block.substr(at + 1, block.find('\n', at + 1) - at - 1);
          const std::string el = line.substr(41, 6);
          if (el != "      ") {
            EXPECT_GT(std::stod(el), 80.0) << line;
          }
        }
        got.Merge(m);
      }
      EXPECT_EQ(got.Count(), want.total);
      EXPECT_EQ(got.BySystem(), want.Text(truths));
    }

    // The quality check's grid over the epochs, and its one warning, of the grid it keeps: the
    // epochs less than 2 days beyond the records' span (on its edges included).
    {
      testing::LogCapture log;
      std::vector<common::PRN> prns;
      for (const System& s : sys) prns.push_back(prnOf(s));
      const qc::ElMap em = qc::calcElevations(eph, prns, epochAt(0), epochAt(kEpochs - 1), 1800, kRx.X, kRx.Y, kRx.Z);
      const auto [es, ee] = eph.TimeWindow();
      Expected want;
      int kept = 0;
      for (int k = 0; k < kEpochs; ++k) {
        const std::optional<size_t> row = em.RowNear(epochAt(k));
        const bool inGrid = !epochAt(k).Before(es.Add(-kHour * 48)) && !epochAt(k).After(ee.Add(kHour * 48));
        kept += inGrid;
        for (size_t i = 0; i < sys.size(); ++i) {
          const bool reached = truths[i].reached(epochAt(k));
          EXPECT_EQ(row && std::isfinite(em.At(*row, i)), reached) << sys[i].sat << " at " << epochAt(k).String();
          if (reached) {
            EXPECT_GT(em.At(*row, i), 80.0);
          } else if (inGrid) {
            want.Add(static_cast<int>(i), truths[i].nearest(epochAt(k)));
          }
        }
      }
      EXPECT_EQ(em.Rows(), static_cast<size_t>(kept));
      EXPECT_EQ(log.Count("do not cover the observations"), kept == 0 ? 1u : 0u) << log.All();
      EXPECT_EQ(log.Count("valid eph"), kept == 0 || kept == kEpochs ? 0u : 1u) << log.All();
      EXPECT_EQ(log.Count("of the grid of possible observations"), want.total > 0 ? 1u : 0u) << log.All();
      if (want.total > 0) {
        EXPECT_TRUE(log.Contains(Sprintf("[warning] no elevation for %d %s of the grid of possible observations for "
                                         "want of a navigation record (%s)\n",
                                         want.total, plural(want.total, "satellite-epoch", "satellite-epochs"),
                                         want.Text(truths))))
            << log.All();
      }
    }

    // The elevation mask, behind time windows across the epochs.
    for (int from : {-1, 4, 9, 13}) {
      SCOPED_TRACE(Sprintf("window from epoch %d", from));
      rinex::ObsD d = obs;
      rinex::ClipSelection sel;
      sel.Stime = epochAt(from);
      sel.Elmask = "10";
      rinex::UseForElevationMask(sel, eph);
      Expected dropped;
      int64_t selected = 0;
      std::optional<Duration> nearestAll;
      std::map<int, int64_t> kept;  // by system
      for (int k = std::max(from, 0); k < kEpochs; ++k) {
        for (size_t i = 0; i < sys.size(); ++i) {
          ++selected;
          if (truths[i].reached(epochAt(k))) {
            ++kept[static_cast<int>(i)];
            continue;
          }
          const Duration n = truths[i].nearest(epochAt(k));
          dropped.Add(static_cast<int>(i), n);
          if (!nearestAll || n.Abs() < nearestAll->Abs() || (n.Abs() == nearestAll->Abs() && n < *nearestAll)) {
            nearestAll = n;
          }
        }
      }
      // No satellite-epoch reached: the mask is not applied, and everything selected stays.
      const bool applied = dropped.total < selected;
      if (!applied) {
        for (int k = std::max(from, 0); k < kEpochs; ++k) {
          for (size_t i = 0; i < sys.size(); ++i) ++kept[static_cast<int>(i)];
        }
      }
      testing::LogCapture log;
      const std::string none = rinex::ClipObss(d, sel);
      std::map<int, int64_t> got;
      for (const rinex::ObsData& e : d.Data) {
        for (const rinex::SatObs& s : e.Satobss) {
          for (size_t i = 0; i < sys.size(); ++i) got[static_cast<int>(i)] += s.PRN().Equal(prnOf(sys[i]));
        }
      }
      for (size_t i = 0; i < sys.size(); ++i) {
        EXPECT_EQ(got[static_cast<int>(i)], kept[static_cast<int>(i)]) << sys[i].sat;
      }
      if (selected == 0) {
        EXPECT_EQ(none, "no data left after the time window");
        EXPECT_EQ(log.Count("elevation mask"), 0u) << log.All();
        continue;
      }
      EXPECT_EQ(none, "");
      if (!applied) {
        const auto [navFirst, navLast] = eph.TimeWindow();
        EXPECT_TRUE(log.Contains(
            "[warning] elevation mask not applied: the navigation data lie " + rinex::RecordDistanceText(*nearestAll) +
            " the observations and give no elevation for any of their satellites (records " +
            common::DateTimeText(navFirst, '-') + " to " + common::DateTimeText(navLast, '-') + ", observations " +
            common::DateTimeText(epochAt(std::max(from, 0)), '-') + " to " +
            common::DateTimeText(epochAt(kEpochs - 1), '-') + ")\n"))
            << log.All();
        EXPECT_EQ(log.Count("the elevation mask left out"), 0u) << log.All();
        continue;
      }
      EXPECT_EQ(log.Count("elevation mask not applied"), 0u) << log.All();
      EXPECT_EQ(log.Count("the elevation mask left out"), dropped.total > 0 ? 1u : 0u) << log.All();
      if (dropped.total > 0) {
        EXPECT_TRUE(log.Contains(Sprintf("[warning] the elevation mask left out %d %s for want of a navigation record "
                                         "(%s)\n",
                                         dropped.total, plural(dropped.total, "satellite record", "satellite records"),
                                         dropped.Text(truths))))
            << log.All();
      }
    }
  }
}

}  // namespace
}  // namespace kavro
