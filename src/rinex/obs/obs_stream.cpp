#include "rinex/obs/obs_stream.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/log.h"
#include "common/rinex_version.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_epoch_reader.h"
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
  detail::SetHeaderTimes(p);
  return detail::HeaderText(h);
}

}  // namespace

StreamResult StreamObsFile(const std::string& path, const std::string& outfile, const OutOptRinexObs& opt,
                           std::string_view outver, const std::function<void(ObsD&)>& prepare) {
  StreamResult res;
  // Counted are the lines the reading gives, which reading again gives in the same order.
  uint64_t readingLines = 0, mark = logger::LinesWritten();
  auto handOver = [&] {
    res.Repeated = readingLines + (logger::LinesWritten() - mark);
    return res;
  };
  auto target = detail::OutputTarget::Open(outfile);
  if (!target || !(*target)->Seekable()) return res;
  detail::OutputTarget& out = **target;

  auto reader = ObsEpochReader::Open(path);
  if (!reader) return handOver();
  ObsD& obs = (*reader)->Head();
  // Another version means converting the whole data set first.
  if (common::IsSupportedRinexVersion(outver) && outver != obs.HeaderData.Version) return handOver();

  readingLines = logger::LinesWritten() - mark;
  prepare(obs);
  mark = logger::LinesWritten();
  const std::string V = obs.HeaderData.Version;
  const ClipSelection sel = SelectionOf(opt);
  const std::string sysWarning = detail::ResolveOutSysTime(obs, opt);
  const std::string likely = likelyHeader(obs, sel);
  out.Write(likely);

  Clipper clip(obs, sel);
  const std::vector<size_t> wList =
      RinexVersion::Of(V) < RinexVersion{3, 0} ? detail::WCodeList(obs.HeaderData.ObsTypes) : std::vector<size_t>{};
  // The header's first and last epoch within the time window, as the whole-data-set path
  // finds them before clipping.
  std::optional<Time> firstInWindow, lastInWindow;
  Time last;
  size_t total = 0;
  int64_t tooWide = 0;
  {
    detail::BodyWriter body(out, V, obs.OutSysTime, opt.SortPRN, wList);
    std::vector<ObsData> batch;
    batch.reserve(kBatch);
    for (;;) {
      batch.clear();
      const size_t n = (*reader)->Next(batch, kBatch);
      for (ObsData& ep : batch) {
        // An epoch earlier than the one before needs the whole file sorted first, and one at the
        // same time merged into it.
        if (total > 0 && !ep.TT.After(last)) {
          body.Finish();
          return handOver();
        }
        last = ep.TT;
        ++total;
        if (!firstInWindow && !ep.TT.Before(opt.Stime)) firstInWindow = ep.TT;
        if (!ep.TT.After(opt.Etime)) lastInWindow = ep.TT;
        if (clip.Keep(ep)) body.Add(std::move(ep));
      }
      if (n < kBatch) break;
    }
    tooWide = body.Finish();
  }
  if (total == 0) return handOver();

  res.Done = true;
  // Nothing kept: no file, the temporary one goes with the target.
  if (std::string none = clip.NothingLeft(); !none.empty()) {
    res.Written = Fail(Error(std::move(none), ErrCode::NotFound));
    return res;
  }
  auto& hdr = obs.HeaderData;
  if (firstInWindow) hdr.TimeFirstObs.Time = *firstInWindow;
  if (lastInWindow) hdr.SetTimeLastObs(*lastInWindow);
  clip.Finish(obs);
  if (!sysWarning.empty()) logger::Warnf("%s", sysWarning);
  detail::SetHeaderTimes(obs);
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
