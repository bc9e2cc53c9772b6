// The two CSV exporters: observations (obsToCsv) and quality-check results (qcToCsv). Each
// satellite's block is built by a task on the pool; the blocks are written in satellite order,
// into one output while later blocks are still being built, or each into a file of its own.
// An output appears whole under its name or not at all: every file is written beside its
// target and renamed into place.

#include "csv/csv_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "common/log.h"
#include "common/thread_pool.h"
#include "pos/sngpos.h"
#include "qc/quality_check.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/far_records.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/missing_angles.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_merge.h"
#include "utils/byte_source.h"
#include "utils/output_cleanup.h"
#include "utils/output_target.h"

namespace kavro::csv {

namespace detail {
std::atomic<int> g_blockOutOfMemory{-1};
}  // namespace detail

namespace {

// "mkdir a/b: not a directory": the directory and its missing parents, each made with mode 0755
// (less the process's mask), and each noted for the run's output group (removed again if the
// run fails).
Status makeDirs(const std::string& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  const std::filesystem::path p(dir);
  std::filesystem::path cur;
  for (const auto& part : p) {
    cur /= part;
    if (part.empty() || std::filesystem::is_directory(cur, ec)) continue;
    if (::mkdir(cur.c_str(), 0755) == 0) {
      utils::MadeFolder(cur.string());
    } else if (errno != EEXIST) {
      return Failf("mkdir %s: %s", cur.string(), utils::ErrnoText(errno));
    }
    if (!std::filesystem::is_directory(cur, ec)) return Failf("mkdir %s: %s", cur.string(), utils::ErrnoText(ENOTDIR));
  }
  return {};
}

// Writes text to path whole, through the one writer of output files: beside it, renamed over
// it once complete, and removed by the signal handlers while it is not. A new file gets mode
// 0644 less the process's mask; a file replaced keeps its own.
Status writeWholeFile(const std::string& path, std::string_view text) {
  auto t = utils::OutputTarget::Open(path, 0644);
  if (!t) return Fail(t.error());
  (*t)->Write(text);
  return (*t)->Commit();
}

// What the writing side needs of one export: how many satellites, the text of each, and the
// block of each (built on a worker).
struct Blocks {
  std::vector<std::string> names;            ///< satellite texts, in output order
  std::function<std::string(size_t)> build;  ///< block of satellite i
};

// Builds the blocks on the pool and writes them in order: into outPath (standard output when
// empty), or, with outDir set, each into outDir/<satellite>.csv. A satellite file that cannot
// be written is warned about and the others are still written; the export then fails, naming it.
Status writeBlocks(const Blocks& blocks, const std::string& outPath, const std::string& outDir) {
  const size_t n = blocks.names.size();
  if (n == 0) return Fail(Error("no observation left to export"));
  const bool perSatellite = !outDir.empty();

  std::unique_ptr<utils::OutputTarget> target;
  if (!perSatellite) {
    auto t = utils::OutputTarget::Open(outPath);
    if (!t) return Fail(t.error());
    target = std::move(*t);
  }

  const int threads = static_cast<int>(std::min<size_t>(n, static_cast<size_t>(ThreadPool::DefaultThreads())));
  ThreadPool pool(threads);
  // A task hands back its block (one output) or the result of writing its file; or memory that
  // ran out, which ends the run as it ends anywhere else.
  struct Done {
    std::string text;
    std::optional<Error> err;
    std::exception_ptr outOfMemory;
  };
  auto task = [&](size_t i) -> Done {
    try {
      if (detail::g_blockOutOfMemory.load() == static_cast<int>(i)) throw std::bad_alloc();
      std::string text = blocks.build(i);
      if (!perSatellite) return {std::move(text), std::nullopt, nullptr};
      const std::string path = SatelliteFilePath(outDir, blocks.names[i]);
      if (auto st = writeWholeFile(path, text); !st) return {{}, st.error(), nullptr};
      return {};
    } catch (const std::bad_alloc&) {
      return {{}, std::nullopt, std::current_exception()};
    } catch (const std::exception& e) {
      return {{}, Errorf("%s: %v", blocks.names[i], Error(e.what())), nullptr};
    }
  };

  size_t failed = 0;
  std::optional<Error> firstFailure;
  uint64_t written = 0;
  // Blocks are taken in order while later ones are built, so no more than a window of them is
  // held at once.
  std::deque<std::future<Done>> pending;
  size_t next = 0;
  auto takeFront = [&] {
    Done d = pending.front().get();
    const size_t i = next++;
    pending.pop_front();
    if (d.outOfMemory) {
      // Every task handed to the pool is done before the exception leaves: they borrow this
      // frame.
      for (auto& f : pending) f.wait();
      std::rethrow_exception(d.outOfMemory);
    }
    if (d.err) {
      if (perSatellite) {
        const std::string path = SatelliteFilePath(outDir, blocks.names[i]);
        logger::Warnf("could not create file: '%s'\n", path);
      }
      ++failed;
      if (!firstFailure) firstFailure = std::move(d.err);
      return;
    }
    if (target && !target->Err()) {
      target->Write(d.text);
      written += d.text.size();
    }
  };
  const size_t window = 2 * static_cast<size_t>(threads);
  for (size_t i = 0; i < n; ++i) {
    pending.push_back(pool.Submit([&task, i] { return task(i); }));
    while (pending.size() > window) takeFront();
  }
  while (!pending.empty()) takeFront();

  if (perSatellite) {
    if (failed > 0) {
      return Fail(Errorf("could not write %d of %d satellite files: %v", failed, n, *firstFailure));
    }
    return {};
  }
  if (failed > 0) return Fail(*firstFailure);  // the output is not committed: nothing is left
  if (written == 0 && !target->Err()) return Fail(Error("nothing to export"));
  return target->Commit();
}

std::string listText(const std::vector<std::string>& v) { return Sprintf("%v", v); }

}  // namespace

std::string SatelliteFilePath(const std::string& dir, std::string_view sat) {
  std::string name;
  for (char c : sat) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name.push_back(c);
    } else {
      name += Sprintf("_%02X", static_cast<unsigned char>(c));
    }
  }
  if (name.empty()) name = "_";
  std::string path = dir;
  if (!path.ends_with('/')) path.push_back('/');
  return path + name + ".csv";
}

Status obsToCsv(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
                const std::string& outPath, const csvWriterOpt& opt, const rinex::OutOptRinexObs& out) {
  if (obsPaths.empty()) return Fail(Error("no obsfile"));
  if (!opt.outDir.empty()) {
    if (auto st = makeDirs(opt.outDir); !st) return st;
  }
  auto merged = rinex::MergeObsFiles(obsPaths, "");
  if (!merged) return Fail(merged.error());
  rinex::ObsD& obs = *merged;
  rinex::RinexObsHeader& hdr = obs.HeaderData;

  rinex::Ephemeris eph;
  if (!navPaths.empty()) {
    eph = rinex::ReadNavFilesParallel(navPaths);
    if (eph.Data.empty()) {
      logger::Warnf("failed to read nav files: file='%v', err='%v'\n", listText(navPaths), "no broadcast record found");
    }
  }

  // Without a header position the pseudoranges give one. It also serves the elevation mask, so
  // the mask never looks from the centre of the earth.
  if (!eph.Data.empty() && (hdr.Marker.X == 0 || hdr.Marker.Y == 0 || hdr.Marker.Z == 0)) {
    if (auto p = pos::AprPos(obs.Data, eph, hdr.ObsTypes)) {
      logger::Infof("updated the approx position: x, y, z=%f, %f, %f\n", p->X, p->Y, p->Z);
      hdr.Marker.X = p->X;
      hdr.Marker.Y = p->Y;
      hdr.Marker.Z = p->Z;
    } else {
      logger::Warnf("approx position not estimated, the header keeps its values: %v\n", p.error());
    }
  }
  const double x = hdr.Marker.X, y = hdr.Marker.Y, z = hdr.Marker.Z;

  rinex::ClipSelection sel = rinex::SelectionOf(out);
  if (!eph.Data.empty()) rinex::UseForElevationMask(sel, eph);
  rinex::ClipObss(obs, sel);

  // One list per satellite, in the order the epochs hold them, then in satellite order.
  std::vector<obslist> lists;
  std::unordered_map<int, size_t> index;
  for (const rinex::ObsData& ep : obs.Data) {
    for (const rinex::SatObs& so : ep.Satobss) {
      auto [it, fresh] = index.try_emplace(so.Key(), lists.size());
      if (fresh) lists.push_back({so.PRN(), {}, {}});
      obslist& l = lists[it->second];
      l.T.push_back(ep.TT);
      l.SatObss.push_back(&so);
    }
  }
  std::stable_sort(lists.begin(), lists.end(),
                   [](const obslist& a, const obslist& b) { return a.PRN.Order() < b.PRN.Order(); });

  static const std::vector<common::ObsCode> kNoCodes;
  Blocks blocks;
  for (const obslist& l : lists) blocks.names.push_back(l.PRN.String());
  // Per satellite, the lines left without angles for want of a record: the blocks are built in
  // parallel, the run says once how many there were.
  std::vector<rinex::MissingAngles> missing(lists.size());
  blocks.build = [&](size_t i) {
    const auto it = hdr.ObsTypes.find(lists[i].PRN.Sys);
    return toString(lists[i], eph, x, y, z, it == hdr.ObsTypes.end() ? kNoCodes : it->second, opt, &missing[i]);
  };
  Status st = writeBlocks(blocks, outPath, opt.outDir);
  rinex::MissingAngles all;
  for (const auto& m : missing) all.Merge(m);
  if (!all.Empty()) {
    const int64_t n = all.Count();
    logger::Warnf("azimuth and elevation left blank on %d %s for want of a navigation record (%s)\n", n,
                  n == 1 ? "line" : "lines", all.BySystem());
  }
  return st;
}

Status qcToCsv(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
               const std::string& outPath, const csvWriterOpt& opt, const qc::QcOption& qcOpt) {
  if (obsPaths.empty()) return Fail(Error("no obsfile"));
  if (!opt.outDir.empty()) {
    if (auto st = makeDirs(opt.outDir); !st) return st;
  }
  auto qd = qc::QualityCheck(obsPaths, navPaths, qcOpt);
  if (!qd) {
    logger::Warnf("failed qc: obs='%v'\n", obsPaths);
    logger::Warnf("failed qc: nav='%v'\n", navPaths);
    logger::Warnf("failed qc: err='%+v'\n", qd.error());
    return Fail(qd.error());
  }

  std::vector<common::PRN> prns;
  for (const auto& [prn, log] : qd->Qclog) prns.push_back(prn);
  std::stable_sort(prns.begin(), prns.end(),
                   [](const common::PRN& a, const common::PRN& b) { return a.Order() < b.Order(); });

  static const qc::SlipInfo kNoSlips;
  Blocks blocks;
  for (const auto& p : prns) blocks.names.push_back(p.String());
  blocks.build = [&](size_t i) {
    const auto s = qd->CycleSlips.find(prns[i]);
    return toStringQC(prns[i], qd->Qclog.at(prns[i]), s == qd->CycleSlips.end() ? kNoSlips : s->second, opt);
  };
  return writeBlocks(blocks, outPath, opt.outDir);
}

}  // namespace kavro::csv
