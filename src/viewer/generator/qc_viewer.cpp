/*
 * Turns a quality check's results into the two data literals of the QC page and writes the page.
 * constructQcData builds, per satellite and in parallel, one series per QC type on the MP1 epochs,
 * with NaN gap markers, then sorts the satellites by PRN order. constructSlipData places each slip
 * at the first logged epoch at or after it. ToJsString and ToJsStringSlip render both through
 * JoinSatelliteTexts, writing each satellite first to a CountSink and then to a CopySink with the
 * same code, so the lengths match. GenQCViewerHTML runs the check, builds both literals, loads the
 * assets and writes the page.
 */
#include "viewer/generator/qc_viewer.h"

#include <algorithm>
#include <iostream>

#include "common/gnss_time.h"
#include "common/log.h"
#include "common/number_text.h"
#include "common/thread_pool.h"
#include "viewer/generator/literal_format.h"
#include "viewer/generator/page_data.h"
#include "viewer/jsdata/asset_store.h"

namespace kavro::viewer {

namespace {

// Every QC series starts from the start of GPS time, so its first point gets a marker.
const Time kInitialTimeQC = common::GpsOrigin();

// type indexes the fixed order MP1, MP2, MP5, GF, MW, IOD1 and must be below six; slipsOf uses the
// same order.
const utils::AverageLogger& logOf(const qc::QcLog& log, size_t type) {
  const utils::AverageLogger* logs[] = {&log.MP1, &log.MP2, &log.MP5, &log.GF, &log.MW, &log.IOD1};
  return *logs[type];
}

const std::vector<qc::CycleSlip>& slipsOf(const qc::SlipInfo& s, size_t type) {
  const std::vector<qc::CycleSlip>* lists[] = {&s.MP1, &s.MP2, &s.MP5, &s.GF, &s.MW, &s.IOD1};
  return *lists[type];
}

// Entry k of a list, NaN past its end: the lists of a log are as long as its epochs.
double at(const std::vector<double>& v, size_t k) { return k < v.size() ? v[k] : common::NaNValue(); }

// "{x:'…',y:'…',az:'…',el:'…'}," in one piece.
template <class Sink>
void putPointQC(Sink& out, TimeTextWriter& times, const ObservableQC& p) {
  // Room for the 24 fixed characters plus one time text and three numbers at their longest.
  char buf[8 + TimeTextWriter::kMaxLen + 3 * (8 + common::kMaxFixedLen) + 4];
  char* w = std::copy_n("{x:'", 4, buf);
  w = times.Write(w, p.Time);
  w = std::copy_n("',y:'", 5, w);
  w = common::WriteFixed(w, p.Val, 3);
  w = std::copy_n("',az:'", 6, w);
  w = common::WriteFixed(w, p.Az, 2);
  w = std::copy_n("',el:'", 6, w);
  w = common::WriteFixed(w, p.El, 2);
  w = std::copy_n("'},", 3, w);
  out.Put(buf, static_cast<size_t>(w - buf));
}

// "G01:{MP1:[…],…}," for a satellite's series, as (type, points) pairs.
template <class Sink, class Series>
void putSatelliteQC(Sink& out, const common::PRN& prn, const Series& series) {
  // A fresh writer per call keeps the measuring and writing passes independent and identical when
  // satellites run in parallel.
  TimeTextWriter times;
  out.Put(prn.String());
  out.Put(":{");
  for (const auto& [type, points] : series) {
    out.Put(type);
    out.Put(":[");
    for (const auto& p : points) putPointQC(out, times, p);
    out.Put("],");
  }
  out.Put("},");
}

template <class Sink>
void putSatelliteQC(Sink& out, const dataAllQC& d) {
  // The same shape as above, for a dataAllQC; the text must match the measure byte for byte.
  TimeTextWriter times;
  out.Put(d.PRN.String());
  out.Put(":{");
  for (const auto& s : d.Data) {
    out.Put(s.QcType);
    out.Put(":[");
    for (const auto& p : s.Observables) putPointQC(out, times, p);
    out.Put("],");
  }
  out.Put("},");
}

}  // namespace

std::vector<dataAllQC> constructQcData(const qc::QualityData& qd) {
  // Each satellite's series are built on its own, in parallel: a day of a multi-GNSS station
  // has over a million points, each in fresh memory.
  std::vector<const std::pair<const common::PRN, qc::QcLog>*> logs;
  logs.reserve(qd.Qclog.size());
  for (const auto& entry : qd.Qclog) logs.push_back(&entry);
  std::vector<dataAllQC> out(logs.size());
  ThreadPool pool(std::clamp<int>(static_cast<int>(logs.size()), 1, ThreadPool::DefaultThreads()));
  pool.ParallelFor(logs.size(), [&](size_t i) {
    const auto& [prn, log] = *logs[i];
    dataAllQC& d = out[i];
    d.PRN = prn;
    d.Data.resize(kQcTypes.size());
    std::array<Time, kQcTypes.size()> last;
    last.fill(kInitialTimeQC);
    // MP1's epochs are the time axis for all types; shorter lists give NaN through at.
    const std::vector<Time>& times = log.MP1.Toc;
    for (size_t type = 0; type < kQcTypes.size(); ++type) {
      d.Data[type].QcType = std::string(kQcTypes[type]);
      d.Data[type].Observables.reserve(times.size() + 8);
    }
    for (size_t k = 0; k < times.size(); ++k) {
      const Time t = times[k];
      const double az = at(log.Az, k), el = at(log.El, k);
      for (size_t type = 0; type < kQcTypes.size(); ++type) {
        auto& pts = d.Data[type].Observables;
        // The marker is a NaN point at the new time. Because last starts at the GPS origin, every
        // series opens with one. From 10:00:00 to 10:10:01 is 601 s, which gives a marker; exactly
        // 600 s does not.
        if (IsGap(last[type], t)) {
          const double nan = common::NaNValue();
          pts.push_back({t, nan, nan, nan});
        }
        pts.push_back({t, at(logOf(log, type).Val, k), az, el});
        last[type] = t;
      }
    }
  });
  // Filled in map order by index, then sorted; satellites with equal Order keep map order.
  std::stable_sort(out.begin(), out.end(),
                   [](const dataAllQC& a, const dataAllQC& b) { return a.PRN.Order() < b.PRN.Order(); });
  return out;
}

SlipMarks constructSlipData(const qc::QualityData& qd) {
  // A satellite with slips but no log gets this empty log, so its slip values are NaN.
  static const qc::QcLog kNoLog;
  SlipMarks out;
  for (const auto& [prn, info] : qd.CycleSlips) {
    // The entry exists even when all its slip lists are empty, and it is then written as
    // "KEY:{},".
    SatSlipMarks& marks = out[prn];
    const auto logIt = qd.Qclog.find(prn);
    const qc::QcLog& log = logIt == qd.Qclog.end() ? kNoLog : logIt->second;
    const std::vector<Time>& times = log.MP1.Toc;
    for (size_t type = 0; type < kQcTypes.size(); ++type) {
      const auto& slips = slipsOf(info, type);
      if (slips.empty()) continue;
      std::vector<ObservableQC> points;
      points.reserve(slips.size());
      for (const auto& slip : slips) {
        // The first logged epoch at or after the slip; past the end, the values stay NaN.
        const size_t lo = static_cast<size_t>(std::lower_bound(times.begin(), times.end(), slip.Toc) - times.begin());
        points.push_back({slip.Toc, at(logOf(log, type).Val, lo), at(log.Az, lo), at(log.El, lo)});
      }
      marks.emplace_back(std::string(kQcTypes[type]), std::move(points));
    }
  }
  return out;
}

std::string ToJsString(const std::vector<dataAllQC>& data) {
  return JoinSatelliteTexts(
      "const viewMode = 'QCView';const allData = {", data.size(),
      [&data](size_t i) {
        CountSink n;
        putSatelliteQC(n, data[i]);
        return n.n;
      },
      [&data](size_t i, char* at) {
        CopySink out{at};
        putSatelliteQC(out, data[i]);
      });
}

std::string ToJsStringSlip(const SlipMarks& marks) {
  // Iterators are collected so that the parallel calls can reach satellite i by index.
  std::vector<SlipMarks::const_iterator> sats;
  for (auto it = marks.begin(); it != marks.end(); ++it) sats.push_back(it);
  return JoinSatelliteTexts(
      "const allSlipData = {", sats.size(),
      [&sats](size_t i) {
        CountSink n;
        putSatelliteQC(n, sats[i]->first, sats[i]->second);
        return n.n;
      },
      [&sats](size_t i, char* at) {
        CopySink out{at};
        putSatelliteQC(out, sats[i]->first, sats[i]->second);
      });
}

Status GenQCViewerHTML(const std::string& outPath, const std::vector<std::string>& obsPaths,
                       const std::vector<std::string>& navPaths, const qc::QcOption& opt) {
  if (obsPaths.empty()) return Fail(Error("no obs file found."));
  if (navPaths.empty()) return Fail(Error("no nav file found."));
  auto qd = qc::QualityCheck(obsPaths, navPaths, opt);
  if (!qd) {
    logger::Warnf("failed qc: obs= %v , nav= %v", obsPaths, navPaths);
    logger::Warnf("%v", qd.error());
    return Fail(qd.error());
  }
  // A check with no epoch left after the selections has no series to draw.
  if (!qd->NothingLeft.empty()) return Fail(Error(qd->NothingLeft, ErrCode::NotFound));
  const std::vector<dataAllQC> series = constructQcData(*qd);
  const SlipMarks slips = constructSlipData(*qd);

  KavroViewerQcHtmlData page;
  Status assets = page.LoadJsdata();
  // An asset failure is only reported here: the page is still written with the fields that loaded.
  if (!assets) std::cerr << Sprintf("error: %v\n", assets.error()) << std::flush;
  page.SetData(FileNamesText(obsPaths, ","), FileNamesText(navPaths, ","), ToJsString(series), ToJsStringSlip(slips));
  page.LicenseText = std::string(jsdata::LicenseText());
  page.DataInterval = qd->Interval;
  if (auto st = OutputHtml(outPath, page); !st) return st;
  // The asset status is returned after a successful write, so the caller still sees that failure.
  return assets;
}

}  // namespace kavro::viewer
