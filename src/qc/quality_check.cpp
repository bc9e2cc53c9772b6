#include "qc/quality_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <unordered_map>

#include "common/debug.h"
#include "common/log.h"
#include "common/thread_pool.h"
#include "common/time_text.h"
#include "lc/linear_comb.h"
#include "pos/sngpos.h"
#include "rcvclk/clock_jump.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/far_records.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/missing_angles.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_merge.h"
#include "utils/numconv.h"
#include "utils/obs_missing.h"

namespace kavro::qc {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The grid step when neither the header, the options nor the data give an interval, s.
constexpr double kDefaultGridStep = 30.0;
// Broadcast orbits are used this far beyond the epochs of the records read, as long as a record
// serves angles on either side (RecordReach::ForAngles): 2 days for a Keplerian one, 4 hours
// where only GLONASS and SBAS records were read.
constexpr Duration kEphMargin = kHour * 4;
constexpr Duration kKeplerMargin = kHour * 48;
// The largest elevation map computed (entries of 8 bytes).
constexpr double kMaxGridEntries = 1 << 28;
// Elevations come from records within reach for angles, as the combinations' azimuths and
// elevations do (lc): a record years from the epoch would give an angle where the check says it
// has none.
constexpr rinex::RecordReach kElevationReach = rinex::RecordReach::ForAngles;
// Grid rows per pool task of the elevation map.
constexpr size_t kRowsPerTask = 64;
// The clock-jump smoothing the check runs before its combinations: outlier limit (standard
// deviations) and the longest epoch spacing within which steps are compared (s).
constexpr double kSmoothSigmas = 2.0;
constexpr double kSmoothTimeGap = 300.0;

std::atomic<int64_t> g_qcTimeResolutionNs{kSecond.Nanoseconds()};

std::string prnRecord(const common::PRN& p) { return Sprintf("{%s %d %s}", p.Sys, p.Num, p.Str); }

// The check's selection from the shared options, its elevation mask on eph (which must outlive
// it); a zero end time (the options' empty record) sets no end.
rinex::ClipSelection selectionOf(const common::CommonConfig& c, const rinex::Ephemeris& eph) {
  rinex::ClipSelection sel;
  sel.Stime = c.Stime;
  if (!c.Etime.IsZero()) sel.Etime = c.Etime;
  sel.ExclSat = c.ExclSat;
  sel.InclSat = c.InclSat;
  sel.ExclPRN = c.ExclPRN;
  sel.InclPRN = c.InclPRN;
  sel.Interval = c.Interval;
  sel.KeepSkippedLLI = c.KeepSkippedLLI;
  sel.Elmask = c.ElmaskVal;
  if (eph.Len() > 0) rinex::UseForElevationMask(sel, eph);
  return sel;
}

// Step 4 of the check: a header position with a coordinate of exactly 0 is taken as missing.
void fillPosition(rinex::ObsD& obs, const rinex::Ephemeris& eph, bool force) {
  rinex::Marker& m = obs.HeaderData.Marker;
  const bool missing = !m.Position();
  if (!force && !missing) return;
  if (missing) logger::Infof("no approx position available: x, y, z=%f, %f, %f\n", m.X, m.Y, m.Z);
  auto p = pos::AprPos(obs.Data, eph, obs.HeaderData.ObsTypes);
  if (!p) {
    logger::Warnf("failed to update approx position: %v\n", p.error());
    return;
  }
  m.X = p->X;
  m.Y = p->Y;
  m.Z = p->Z;
  logger::Infof("updated the approx position: x, y, z=%f, %f, %f\n", m.X, m.Y, m.Z);
}

// The start of the counting grid: the first epoch of the first pair of successive epochs
// spaced by the grid step (times rounded to the resolution); the last pair is not examined.
Time alignedStart(const std::vector<rinex::ObsData>& epochs, double step, Duration res) {
  Time ts = epochs.empty() ? Time() : epochs.front().TT;
  const size_t n = epochs.size();
  for (size_t i = 0; i + 2 < n; ++i) {
    const double d = epochs[i + 1].TT.Round(res).Sub(epochs[i].TT.Round(res)).Seconds();
    if (d != step) continue;
    if (epochs[i].TT != ts) {
      logger::Infof("ts for qc has changed to fit data interval: %s -> %s\n", common::DateTimeMsText(ts, '-'),
                    common::DateTimeMsText(epochs[i].TT, '-'));
      ts = epochs[i].TT;
    }
    break;
  }
  return ts;
}

// Observed values per satellite and code of its system: neither blank nor zero. Every code of
// a satellite's system is listed, with 0 where it has no value.
common::ObsCounts countObservedValues(const rinex::ObsD& obs) {
  const common::ObsTypes& types = obs.HeaderData.ObsTypes;
  rinex::SatellitesSeen seen;
  std::vector<std::vector<int>> counts;
  for (const rinex::ObsData& ep : obs.Data) {
    for (const rinex::SatObs& so : ep.Satobss) {
      const auto [idx, isNew] = seen.Insert(so);
      auto it = types.find(so.Satsys());
      const size_t ncode = it == types.end() ? 0 : it->second.size();
      if (isNew) counts.emplace_back(ncode, 0);
      const auto vals = so.Data();
      for (size_t k = 0; k < ncode && k < vals.size(); ++k) counts[idx][k] += !utils::IsMissingObs(vals[k]);
    }
  }
  common::ObsCounts out;
  const auto& prns = seen.List();
  for (size_t i = 0; i < prns.size(); ++i) {
    auto& row = out[prns[i]];
    auto it = types.find(prns[i].Sys);
    if (it == types.end()) continue;
    for (size_t k = 0; k < it->second.size(); ++k) row[it->second[k]] += counts[i][k];
  }
  return out;
}

// Says once how many grid times of the satellites have no elevation because no navigation record
// reaches them (per system, with how far the nearest record lies).
void sayMissing(const rinex::MissingAngles& missing) {
  if (missing.Empty()) return;
  const int64_t n = missing.Count();
  logger::Warnf(
      "no elevation for %d satellite-%s of the grid of possible observations for want of a navigation record (%s)\n",
      n, n == 1 ? "epoch" : "epochs", missing.BySystem());
}

// Says once why the check has no elevations, when it has none.
void noteMissingElevations(const rinex::Ephemeris& eph, const rinex::Marker& m) {
  if (eph.Data.empty()) {
    logger::Warnf("no broadcast orbits were read from the navigation files: the check goes on without elevations\n");
  } else if (!m.Position()) {
    logger::Warnf("no receiver position (x, y, z=%v, %v, %v): the check goes on without elevations\n", m.X, m.Y, m.Z);
  }
}

}  // namespace

Duration QcTimeResolution() { return Duration(g_qcTimeResolutionNs.load(std::memory_order_relaxed)); }
void SetHighrateQcTimeResolution() {
  g_qcTimeResolutionNs.store(kHighrateQcTimeResolution.Nanoseconds(), std::memory_order_relaxed);
}
void ResetQcTimeResolution() { g_qcTimeResolutionNs.store(kSecond.Nanoseconds(), std::memory_order_relaxed); }

std::optional<size_t> ElMap::RowNear(Time t) const {
  const size_t rows = Rows();
  if (rows == 0 || Step <= Duration(0)) return std::nullopt;
  const Duration d = t.Sub(Start);
  const int64_t s = Step.Nanoseconds();
  // Nearest row, a tie to the later one: floor((2d + s) / 2s).
  const __int128 num = static_cast<__int128>(d.Nanoseconds()) * 2 + s;
  __int128 k = num / (2 * static_cast<__int128>(s));
  if (num % (2 * static_cast<__int128>(s)) != 0 && num < 0) --k;
  if (k < 0 || k >= static_cast<__int128>(rows)) return std::nullopt;
  return static_cast<size_t>(k);
}

void ElMap::show() const {
  // Satellites in ascending order of system letter, then number, as a map prints its keys.
  std::vector<size_t> order(PRNs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return std::pair(PRNs[a].Sys.Char(), PRNs[a].Num) < std::pair(PRNs[b].Sys.Char(), PRNs[b].Num);
  });
  for (size_t r = 0; r < Rows(); ++r) {
    std::string row = "map[";
    for (size_t j = 0; j < order.size(); ++j) {
      if (j > 0) row += ' ';
      row += prnRecord(PRNs[order[j]]) + ":" + Sprintf("%v", At(r, order[j]));
    }
    row += "]";
    logger::Debugf("i, t, prn: %d, %v, %v\n", r, TimeAt(r), row);
  }
}

ElMap calcElevations(const rinex::Ephemeris& eph, const std::vector<common::PRN>& prns, Time ts, Time te,
                     double stepSeconds, double x, double y, double z) {
  ElMap em;
  em.PRNs = prns;
  if (x == 0 && y == 0 && z == 0) return em;
  // Seen from a position that is not a number, every elevation would be one too.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return em;
  const double stepNs = stepSeconds * 1e9;
  if (!(stepNs >= 1) || stepNs > 9.2e18) {
    logger::Warnf("elevations not computed: invalid interval: %f (sec)\n", stepSeconds);
    return em;
  }
  const Duration D(static_cast<int64_t>(stepNs));
  em.Step = D;
  const auto [es, ee] = eph.TimeWindow();
  if (es.IsZero() || ee.IsZero()) return em;
  const bool keplerian = std::any_of(eph.Data.begin(), eph.Data.end(), [](const rinex::EphPtr& d) {
    return d->GetPRN().Sys != common::kSysGLO && d->GetPRN().Sys != common::kSysSBS;
  });
  const Duration margin = keplerian ? kKeplerMargin : kEphMargin;
  const Time lo = es.Add(-margin), hi = ee.Add(margin);
  // The grid the observations ask for, cut to the grid times the records reach, on its phase.
  const Time askedTs = ts, askedTe = te;
  if (ts.Before(lo)) {
    // Without epochs the start is the zero time, two thousand years before any orbit.
    if (ts.IsZero()) {
      logger::Warnf("invalid period of ephemeris: ts='%v', valid eph begins at '%v'\n", ts, es);
      return em;
    }
    int64_t k = lo.Sub(ts) / D;
    if (ts.Add(D * k).Before(lo)) ++k;
    ts = ts.Add(D * k);
  }
  if (te.After(hi)) {
    int64_t k = te.Sub(hi) / D;
    if (te.Add(-(D * k)).After(hi)) ++k;
    te = te.Add(-(D * k));
  }
  if (te.Before(ts)) {
    // The observations lie wholly before or after the records' reach: no grid is left, and a cut
    // would name a time beyond the other end of the data.
    logger::Warnf(
        "the navigation data (%v to %v) do not cover the observations: the check goes on without "
        "elevations\n",
        es, ee);
    return em;
  }
  // The messages name where the grid then starts or ends (a cut moves its end by a step at least).
  if (ts != askedTs) logger::Warnf("invalid period of ephemeris: ts='%v', valid eph begins at '%v'\n", askedTs, ts);
  if (te != askedTe) logger::Warnf("invalid period of ephemeris: te='%v', valid eph ends at '%v'\n", askedTe, te);
  const auto start = std::chrono::steady_clock::now();
  if (logger::g_verbose) {
    logger::Infof("time interval: %v\n", D);
    logger::Infof("ts, te: %v, %v\n", ts, te);
  }
  em.Start = ts;
  const size_t ncol = prns.size();
  // Grid times left without an elevation for want of a record, said once: only those of the grid
  // kept (what a cut left out is no part of the counts either).
  rinex::MissingAngles missing;
  const int64_t rows = te.Sub(ts) / D + 1;
  // Data spanning months at a high rate with navigation data as long would need gigabytes.
  if (static_cast<double>(rows) * static_cast<double>(ncol) > kMaxGridEntries) {
    logger::Warnf(
        "elevations not computed: a grid of %d times and %d satellites is too large; the check goes on "
        "without elevations\n",
        rows, ncol);
    return em;
  }
  em.El.assign(static_cast<size_t>(rows) * ncol, kNaN);
  // A satellite the navigation data has no record of, or only unhealthy ones, fails at every
  // grid time alike; its failure is worked out only when it is to be reported.
  std::vector<char> hasOrbit(ncol);
  for (size_t c = 0; c < ncol; ++c) {
    hasOrbit[c] = eph.MayHaveHealthyOrbit(prns[c]);
    if (!hasOrbit[c]) missing.Add(prns[c].Sys, rows, std::nullopt);
  }
  const size_t tasks = (static_cast<size_t>(rows) + kRowsPerTask - 1) / kRowsPerTask;
  std::vector<rinex::MissingAngles> missingOf(tasks);
  ThreadPool pool(std::min<int>(ThreadPool::DefaultThreads(), static_cast<int>(std::max<size_t>(tasks, 1))));
  pool.ParallelFor(tasks, [&](size_t task) {
    const size_t r0 = task * kRowsPerTask, r1 = std::min(r0 + kRowsPerTask, static_cast<size_t>(rows));
    auto noRecord = [&](size_t c, Time t) {
      if (hasOrbit[c]) {
        missingOf[task].Add(prns[c].Sys, 1, eph.NearestRecord(prns[c], t));
      }
    };
    for (size_t r = r0; r < r1; ++r) {
      const Time t = em.TimeAt(r);
      if (t.Before(lo) || t.After(hi)) continue;
      double* row = &em.El[r * ncol];
      for (size_t c = 0; c < ncol; ++c) {
        if (logger::g_verbose) {
          // Only the verbose line needs the reason of a failure.
          auto ae = eph.AzElOf(prns[c], t, x, y, z, kElevationReach);
          if (!ae) {
            logger::Infof("failed to estimate satxyz prn='%v', toc='%v', x='%f', y='%f', z='%f', err='%v'\n",
                          prnRecord(prns[c]), t, kNaN, kNaN, kNaN, ae.error());
            noRecord(c, t);
            continue;
          }
          row[c] = ae->El;
          continue;
        }
        if (!hasOrbit[c]) continue;
        if (auto ae = eph.TryAzEl(prns[c], t, x, y, z, kElevationReach)) {
          row[c] = ae->El;
        } else {
          noRecord(c, t);
        }
      }
    }
  });
  for (const auto& m : missingOf) missing.Merge(m);
  sayMissing(missing);
  if (logger::g_verbose) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    logger::Infof("exec time calcElevations:  %v", Duration(ns.count()));
  }
  return em;
}

ObservedSky ObservedSky::Of(const rinex::ObsD& obs) {
  ObservedSky sky;
  sky.Times.reserve(obs.Data.size());
  sky.First.reserve(obs.Data.size() + 1);
  for (const rinex::ObsData& ep : obs.Data) {
    sky.Times.push_back(ep.TT);
    sky.First.push_back(sky.Keys.size());
    for (const rinex::SatObs& so : ep.Satobss) sky.Keys.push_back(so.Key());
  }
  sky.First.push_back(sky.Keys.size());
  return sky;
}

int64_t getNumObsFromElmap(const rinex::ObsD& obs, const ElMap& em, double elmask) {
  return getNumObsFromElmap(ObservedSky::Of(obs), em, elmask);
}

int64_t getNumObsFromElmap(const ObservedSky& sky, const ElMap& em, double elmask) {
  std::unordered_map<int, size_t> col;
  for (size_t c = 0; c < em.PRNs.size(); ++c) {
    col.emplace((static_cast<unsigned char>(em.PRNs[c].Sys.Char()) << 16) | static_cast<uint16_t>(em.PRNs[c].Num), c);
  }
  const Duration res = QcTimeResolution();
  // Epochs off the grid's times share the nearest grid time (0, 10 and 40 s on a grid of 10,
  // 40 and 70 s put two epochs at 10 s): a grid entry is counted once however many epochs
  // meet it, so that no more observations count than the grid offers.
  std::vector<bool> met(em.El.size());
  int64_t n = 0;
  for (size_t i = 0; i < sky.Times.size(); ++i) {
    const std::optional<size_t> row = em.RowNear(sky.Times[i].Round(res));
    for (size_t k = sky.First[i]; k < sky.First[i + 1]; ++k) {
      double el = 0;  // what an epoch off the grid or a satellite without a column reads
      if (row) {
        if (auto it = col.find(sky.Keys[k]); it != col.end()) {
          const size_t entry = *row * em.PRNs.size() + it->second;
          if (met[entry]) continue;
          met[entry] = true;
          el = em.El[entry];
        }
      }
      n += el >= elmask;
    }
  }
  return n;
}

Result<QualityData> QualityCheck(const std::vector<std::string>& obsFiles, const std::vector<std::string>& navFiles,
                                 const QcOption& opt) {
  QualityData qd;
  qd.ObsFiles = obsFiles;
  qd.NavFiles = navFiles;
  qd.qcOpt = opt;

  auto merged = rinex::MergeObsFiles(obsFiles, "");
  if (!merged) {
    return Fail(Errorf("%sqc.QualityCheck: failed to read rinex obs file: %v\n%w", common::MsgHeader(), obsFiles,
                       merged.error()));
  }
  rinex::ObsD& obs = *merged;
  rinex::RinexObsHeader& hdr = obs.HeaderData;
  rinex::Ephemeris eph = rinex::ReadNavFilesParallel(navFiles);

  fillPosition(obs, eph, opt.CalcAprPos);
  noteMissingElevations(eph, hdr.Marker);

  // Nothing left to check: a summary of no epochs (its start at the zero time) would pass for
  // a result.
  if (std::string none = rinex::ClipObss(obs, selectionOf(opt.CommonOpt, eph)); !none.empty()) {
    qd.NothingLeft = std::move(none);
    return qd;
  }
  eph.DeleteDuplNav();
  eph.Sort();
  if (hdr.Gfn.empty()) hdr.Gfn = eph.GloFreqNumber;
  if (opt.CommonOpt.Interval != 0) hdr.Interval = opt.CommonOpt.Interval;

  if (obs.Data.size() >= 2) {
    const double guessed = obs.GuessIntervalByNumData();
    if (guessed < kHighrateQcTimeResolution.Seconds()) {
      return Fail(Errorf("interval is shorter than supported time interval: interval='%.3f'", guessed));
    }
    if (hdr.Interval != guessed) {
      logger::Infof("interval has changed '%.3f'-> '%.3f'\n", hdr.Interval, guessed);
      hdr.Interval = guessed;
    }
  }
  if (utils::NumDecimal(hdr.Interval) >= 1) {
    SetHighrateQcTimeResolution();
    if (logger::g_verbose || logger::g_debug) {
      logger::Infof("switch to highrate QC mode: qcTimeResolution='%v'\n", QcTimeResolution());
    }
  }

  const double step = hdr.Interval != 0 ? hdr.Interval : kDefaultGridStep;
  const Duration res = QcTimeResolution();
  const Time ts = alignedStart(obs.Data, step, res);
  const Time te = obs.Data.empty() ? Time() : obs.Data.back().TT;

  // Everything the counts need of the data as read is taken before the slip worker smooths
  // the data set in place (it changes time tags and values, never satellites).
  qd.Marker = hdr.Marker.Name;
  qd.Receiver = hdr.Receiver.Type;
  qd.Antenna = hdr.Antenna.Type;
  if (!obs.Data.empty()) {
    qd.TimeBegin = obs.Data.front().TT;
    qd.TimeEnd = obs.Data.back().TT;
  }
  qd.timeObsCountBegin = ts;
  qd.timeObsCountEnd = te;
  qd.Interval = hdr.Interval;
  qd.ObsTypes = hdr.ObsTypes;
  qd.X = hdr.Marker.X;
  qd.Y = hdr.Marker.Y;
  qd.Z = hdr.Marker.Z;
  qd.PRNList = obs.GetPRNList();
  qd.TotalSat = static_cast<int64_t>(qd.PRNList.size());
  qd.NumEpoch = static_cast<int64_t>(obs.Data.size());
  for (const auto& ep : obs.Data) qd.NumObs += ep.NumSat;
  qd.ObsCounts = countObservedValues(obs);
  const ObservedSky sky = ObservedSky::Of(obs);

  ThreadPool workers(2);
  std::future<ElMap> elevations = workers.Submit(
      [&] { return calcElevations(eph, qd.PRNList, ts.Round(res), te.Round(res), step, qd.X, qd.Y, qd.Z); });
  std::future<std::pair<SlipTable, QcLogTable>> slips = workers.Submit([&] {
    rinex::ObsD data = std::move(obs);
    rcvclk::SmoothRange(data, kSmoothSigmas, kSmoothTimeGap);
    auto series = lc::CalcLinearComb2(data, SatelliteAnglesOf(eph));
    const std::vector<common::PRN> prns = data.GetPRNList();
    data = rinex::ObsD();  // the series hold what is left to judge
    return CheckCycleSlipOfSeries(std::move(series), prns, opt);
  });

  const ElMap em = elevations.get();
  if (logger::g_debug) {
    logger::Debugf("show elevation map\n");
    em.show();
  }
  for (double el : em.El) {
    qd.NumPossibleObs0 += el >= 0;
    qd.NumPossibleObsElmask += el >= opt.ElmaskNumObsCount;
  }
  qd.NumObsElmask = getNumObsFromElmap(sky, em, opt.ElmaskNumObsCount);

  auto tables = slips.get();
  qd.CycleSlips = std::move(tables.first);
  qd.Qclog = std::move(tables.second);
  return qd;
}

}  // namespace kavro::qc
