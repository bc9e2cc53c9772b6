#include "rinex/obs/obs_stream.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/config.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_epoch_reader.h"
#include "rinex/obs/obs_merge.h"
#include "rinex/obs/obs_output.h"

namespace kavro::rinex {

namespace {

constexpr size_t kBatch = 64;

bool has(const std::vector<common::SatSys>& l, common::SatSys s) {
  return std::find(l.begin(), l.end(), s) != l.end();
}

// The header as it will most likely be written: every system of the header kept unless
// deselected, and both epoch records present. When the real one comes out the same length it
// simply overwrites this one.
std::string likelyHeader(const ObsD& head, const ClipSelection& sel) {
  ObsD p;
  p.HeaderData = head.HeaderData;
  p.OutSysTime = head.OutSysTime;
  p.SysTimeBlankOK = head.SysTimeBlankOK;
  auto& h = p.HeaderData;
  common::ObsTypes kept;
  for (const auto& [sys, codes] : h.ObsTypes) {
    if (!sel.InclSat.empty() && !has(sel.InclSat, sys)) continue;
    if (has(sel.ExclSat, sys)) continue;
    kept[sys] = codes;
  }
  SetKeptSystems(h, std::move(kept));
  h.TimeFirstObs = TimeGNSS{common::kSysGPS, h.TimeFirstObs.Time};
  h.TimeLastObs = h.TimeFirstObs;
  if (h.ExistsNumObs || h.ExistsNumSat) h.NumSat = std::max(h.NumSat, 1);
  if (sel.Interval > 0.0009 && h.Interval == 0) h.Interval = sel.Interval;
  detail::SetHeaderTimes(p);
  // What this text would warn about, the real header says once.
  logger::Muted muted;
  return detail::HeaderText(h);
}

// One input file as an epoch stream, a batch read ahead.
struct Input {
  std::string path;
  std::unique_ptr<ObsEpochReader> reader;
  size_t order = 0;  // place among the inputs as given
  std::unique_ptr<VersionConverter> conv;      // to the output version
  std::unique_ptr<detail::CodeLayout> layout;  // multi-file merges: onto the united code lists
  std::vector<ObsData> batch;
  size_t pos = 0;
  bool done = false;
  Time first, last;   // first epoch, and the last one taken
  size_t taken = 0;

  // The next epoch, or null at the end of the file.
  ObsData* Peek() {
    if (pos < batch.size()) return &batch[pos];
    if (done) return nullptr;
    batch.clear();
    pos = 0;
    if (reader->Next(batch, kBatch) < kBatch) done = true;
    return batch.empty() ? nullptr : &batch[0];
  }
};

// Most frequent spacing of successive epochs, s, rounded to 3 decimals, as
// ObsD::GuessIntervalByNumData finds it.
double mostFrequentSpacing(const std::map<int64_t, int>& counts) {
  int64_t best = 0;
  int bestN = -1;
  for (const auto& [dt, n] : counts) {
    if (n > bestN) {
      best = dt;
      bestN = n;
    }
  }
  const double sec = static_cast<double>(best / 1000000000) + static_cast<double>(best % 1000000000) / 1e9;
  return std::round(sec * 1000) / 1000;
}

}  // namespace

StreamResult StreamObsFiles(const std::vector<std::string>& paths, const std::string& outfile,
                            const std::function<OutOptRinexObs()>& options, std::string_view outver,
                            const std::function<void(ObsD&)>& prepare) {
  StreamResult res;
  if (paths.empty()) return res;
  const bool single = paths.size() == 1;
  // Counted are the lines the reading gives, which reading again gives in the same order. Several
  // files are read again in parallel, in no fixed order: their messages are given again rather
  // than the wrong ones left out.
  uint64_t readingLines = 0, mark = logger::LinesWritten();
  auto handOver = [&](std::string_view why) {
    if (logger::g_debug) logger::Debugf("merged in memory: %s\n", why);
    res.Repeated = single ? readingLines + (logger::LinesWritten() - mark) : 0;
    return res;
  };
  auto target = detail::OutputTarget::OpenSpooled(outfile);
  if (!target || !(*target)->Seekable()) return handOver("the output cannot be written out of order");
  detail::OutputTarget& out = **target;

  // Every file open, with its first epochs at hand, in input order.
  std::vector<Input> inputs(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    Input& in = inputs[i];
    in.path = paths[i];
    in.order = i;
    auto r = ObsEpochReader::Open(paths[i]);
    if (!r) return handOver(paths[i] + ": not readable");
    in.reader = std::move(*r);
    // A header whose version the writer refuses (a damaged RINEX VERSION / TYPE record) is
    // refused the ordinary way, with its message, before anything is written.
    if (!common::IsSupportedRinexVersion(in.reader->Head().HeaderData.Version)) {
      return handOver(paths[i] + ": unsupported RINEX version");
    }
    const ObsData* ep = in.Peek();
    if (ep == nullptr) return handOver(paths[i] + ": no epochs");
    in.first = ep->TT;
  }
  readingLines = logger::LinesWritten() - mark;
  // One version for all, as MergeObsFiles settles it: the requested one, else the first file's.
  std::string version(outver);
  if (!common::IsSupportedRinexVersion(version)) version = inputs[0].reader->Head().HeaderData.Version;
  for (size_t i = 0; i < inputs.size(); ++i) {
    ObsD& h = inputs[i].reader->Head();
    if (h.HeaderData.Version == version) continue;
    const std::string old = h.HeaderData.Version;
    auto c = VersionConverter::Make(h.HeaderData, version);
    if (!c) return handOver(inputs[i].path + ": no conversion to RINEX " + version);
    h.HeaderData.Comments.push_back(Sprintf("convert RINEX version: %s", h.FileName));
    (*c)->ConvertHeader(h.HeaderData);
    if (i != 0 && (*c)->Report()) {
      auto& cm = inputs[0].reader->Head().HeaderData.Comments;
      cm.push_back(Sprintf("convert RINEX version: %s", h.FileName));
      cm.push_back(Sprintf("converted version: '%s' -> '%s'", old, version));
      cm.push_back("obsCodes were converted as follows:");
      for (auto& l : (*c)->Report()->ToString()) cm.push_back(std::move(l));
    }
    inputs[i].conv = std::move(*c);
  }
  // In order of the first epoch; equal times keep the input order.
  std::stable_sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.first < b.first; });

  ObsD obs = inputs[0].reader->Head();
  if (!single) {
    std::vector<const ObsD*> heads;
    for (const Input& in : inputs) heads.push_back(&in.reader->Head());
    detail::MergedHead head = detail::UniteHeads(heads);
    for (Input& in : inputs) {
      in.layout = std::make_unique<detail::CodeLayout>(in.reader->Head().HeaderData.ObsTypes, head.Types, version);
    }
    obs.HeaderData.ObsTypes = std::move(head.Types);
    obs.HeaderData.Gfn = std::move(head.Gfn);
    obs.OutSysTime = head.OutSys;
    obs.SysTimeBlankOK = head.BlankOK;
  }
  prepare(obs);
  // The messages of the conversion and of prepare are given again by the ordinary path anyway:
  // counted from here on.
  mark = logger::LinesWritten();
  const OutOptRinexObs opt = options();
  const std::string V = obs.HeaderData.Version;
  const ClipSelection sel = SelectionOf(opt);
  const bool thin = sel.Interval > 0.0009;
  const std::string sysWarning = detail::ResolveOutSysTime(obs, opt);
  const std::string likely = likelyHeader(obs, sel);
  out.Write(likely);

  Clipper clip(obs, sel);
  const std::vector<size_t> wList =
      RinexVersion::Of(V) < RinexVersion{3, 0} ? detail::WCodeList(obs.HeaderData.ObsTypes) : std::vector<size_t>{};
  // The header's first and last epoch within the time window, as the whole-data-set path
  // finds them before clipping.
  std::optional<Time> firstInWindow, lastInWindow;
  size_t total = 0, kept = 0;
  Time lastKept;
  std::map<int64_t, int> spacings;  // of the kept epochs, for the header's interval
  int64_t tooWide = 0;
  {
    detail::BodyWriter body(out, V, obs.OutSysTime, opt.SortPRN, wList);
    std::optional<ObsData> cur;  // the epoch being merged: later files may add to it
    // Hands one merged epoch on; false when the ordinary path must take over.
    auto pass = [&](ObsData&& ep) {
      ++total;
      if (!firstInWindow && !ep.TT.Before(opt.Stime)) firstInWindow = ep.TT;
      if (!ep.TT.After(opt.Etime)) lastInWindow = ep.TT;
      // On the whole second, the grid test is the same at every resolution the ordinary path
      // may choose from all epochs; off it, the choice needs them all.
      if (thin && ep.TT.Nanosecond() != 0) return false;
      if (!clip.Keep(ep)) return true;
      if (kept++ > 0) ++spacings[ep.TT.Sub(lastKept).Nanoseconds()];
      lastKept = ep.TT;
      body.Add(std::move(ep));
      return true;
    };
    for (;;) {
      Input* next = nullptr;
      for (Input& in : inputs) {
        const ObsData* ep = in.Peek();
        if (ep != nullptr && (next == nullptr || ep->TT < next->batch[next->pos].TT)) next = &in;
      }
      if (next == nullptr) break;
      ObsData ep = std::move(next->batch[next->pos++]);
      // An epoch earlier than the one before needs the whole file sorted first, and one at the
      // same time merged into it.
      if (next->taken++ > 0 && !ep.TT.After(next->last)) {
        body.Finish();
        return handOver(next->path + ": epochs out of time order");
      }
      next->last = ep.TT;
      if (next->conv) next->conv->Apply(ep);
      if (next->layout) next->layout->Apply(ep);
      if (cur && cur->TT == ep.TT) {
        detail::MergeEpochInto(*cur, ep);
        continue;
      }
      if (cur && !pass(std::move(*cur))) {
        body.Finish();
        return handOver("thinning epochs off the whole second");
      }
      // Every file is in time order: nothing after this epoch is in the time window.
      const bool after = ep.TT.After(opt.Etime);
      cur = std::move(ep);
      if (after) break;
    }
    if (cur && !pass(std::move(*cur))) {
      body.Finish();
      return handOver("thinning epochs off the whole second");
    }
    tooWide = body.Finish();
  }
  if (total == 0) return handOver("no epochs");
  // Values the output version has no code for, per file as given.
  std::vector<const Input*> given(inputs.size());
  for (const Input& in : inputs) given[in.order] = &in;
  for (const Input* in : given) {
    if (in->conv) in->conv->WarnLost();
  }

  res.Done = true;
  // Nothing kept: no output, the temporary file or spool goes with the target.
  if (std::string none = clip.NothingLeft(); !none.empty()) {
    res.Written = Fail(Error(std::move(none), ErrCode::NotFound));
    return res;
  }
  if (!single && logger::g_verbose) {
    // Overlap as the ordinary path sees it: a file starting at or before the end of the one
    // before, or one whose last epoch is not after its first.
    bool overlap = false;
    Time prev = common::GetInitialDate();
    for (const Input& in : inputs) {
      if (!in.first.After(prev) || (in.taken > 1 && !in.last.After(in.first))) overlap = true;
      prev = in.last;
    }
    if (overlap) logger::Infof("deepMerge enabled\n");
  }
  auto& hdr = obs.HeaderData;
  if (firstInWindow) hdr.TimeFirstObs.Time = *firstInWindow;
  if (lastInWindow) hdr.SetTimeLastObs(*lastInWindow);
  clip.Finish(obs);
  if (!sysWarning.empty()) logger::Warnf("%s", sysWarning);
  detail::SetHeaderTimes(obs);
  if (opt.Interval > 0 && kept > 1) hdr.Interval = mostFrequentSpacing(spacings);
  const std::string header = detail::HeaderText(hdr);
  if (header.size() == likely.size()) {
    out.WriteAt(header, 0);
  } else {
    out.ReplaceHead(header, static_cast<int64_t>(likely.size()));
  }
  detail::WarnTooWide(tooWide, out.Name());
  res.Written = out.Commit();
  return res;
}

}  // namespace kavro::rinex
