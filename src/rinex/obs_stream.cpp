#include "rinex/obs_stream.h"

#include <deque>
#include <vector>

#include "common/log.h"
#include "common/util.h"
#include "rinex/obs_edit.h"
#include "rinex/obs_epoch_reader.h"
#include "rinex/obs_output.h"

namespace kavro::rinex {

namespace {

constexpr size_t kBatch = 64;

ClipSelection selectionOf(const OutOptRinexObs& opt) {
  ClipSelection sel;
  common::CopySelection(sel, opt);
  sel.KeepSkippedLLI = opt.KeepSkippedLLI;
  return sel;
}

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
  if (kept.size() >= 2 && h.SatSys != common::kSysMixed) {
    h.SatSys = common::kSysMixed;
  } else if (kept.size() == 1) {
    h.SatSys = kept.begin()->first;
  }
  h.ObsTypes = std::move(kept);
  h.TimeFirstObs = TimeGNSS{common::kSysGPS, h.TimeFirstObs.Time};
  h.TimeLastObs = h.TimeFirstObs;
  if (h.ExistsNumObs || h.ExistsNumSat) h.NumSat = std::max(h.NumSat, 1);
  detail::SetHeaderTimes(p);
  return detail::HeaderText(h);
}

ObsD headerCopy(const ObsD& head) {
  ObsD out;
  out.HeaderData = head.HeaderData;
  out.FileName = head.FileName;
  out.OutSysTime = head.OutSysTime;
  out.SysTimeBlankOK = head.SysTimeBlankOK;
  return out;
}

}  // namespace

StreamResult StreamObsFile(const std::string& path, const std::string& outfile, const OutOptRinexObs& opt,
                           std::string_view outver, const StreamSteps& steps) {
  StreamResult res;
  auto target = detail::OutputTarget::Open(outfile);
  if (!target || !(*target)->Seekable()) return res;
  detail::OutputTarget& out = **target;

  auto reader = ObsEpochReader::Open(path);
  res.Ended = StreamResult::End::Read;
  if (!reader) {
    res.Data = Fail(reader.error());
    return res;
  }
  ObsD& head = (*reader)->Head();
  // Another version means converting the whole data set first.
  if (common::IsSupportedRinexVersion(outver) && outver != head.HeaderData.Version) {
    res.Data = (*reader)->ReadAll();
    return res;
  }

  // The file's own data set stays as read, for the ordinary path to take over.
  ObsD obs = headerCopy(head);
  steps.Prepare(obs);
  const std::string V = obs.HeaderData.Version;
  const ClipSelection sel = selectionOf(opt);
  const std::string sysWarning = detail::ResolveOutSysTime(obs, opt);
  const std::string likely = likelyHeader(obs, sel);
  out.Write(likely);

  Clipper clip(obs, sel);
  const std::vector<size_t> wList = V < "3.00" ? detail::WCodeList(obs.HeaderData.ObsTypes) : std::vector<size_t>{};
  // Epochs stay where they are read until the end: the writer formats them in place.
  std::deque<std::vector<ObsData>> batches;
  std::vector<char> kept;
  bool ordered = true;
  Time last;
  size_t total = 0;
  int64_t tooWide = 0;
  {
    detail::BodyWriter body(out, V, obs.OutSysTime, opt.SortPRN, wList);
    for (;;) {
      auto& b = batches.emplace_back();
      b.reserve(kBatch);
      const size_t n = (*reader)->Next(b, kBatch);
      for (ObsData& ep : b) {
        // An epoch earlier than the one before needs the whole file sorted first.
        if (total > 0 && ep.TT.Before(last)) ordered = false;
        last = ep.TT;
        ++total;
        const bool keep = ordered && clip.Keep(ep);
        kept.push_back(keep);
        if (keep) body.Add(&ep);
      }
      if (n < kBatch) break;
    }
    tooWide = body.Finish();
  }

  std::vector<ObsData> data;
  data.reserve(total);
  for (auto& b : batches) std::move(b.begin(), b.end(), std::back_inserter(data));
  batches.clear();
  if (!ordered || data.empty()) {
    // Clipping changed nothing that clipping again would not change the same way.
    head.Data = std::move(data);
    res.Data = std::move(head);
    return res;
  }

  res.Ended = StreamResult::End::Written;
  obs.Data = std::move(data);
  steps.BeforeClip(obs);
  size_t next = 0;
  for (size_t i = 0; i < obs.Data.size(); ++i) {
    if (!kept[i]) continue;
    if (next != i) obs.Data[next] = std::move(obs.Data[i]);
    ++next;
  }
  obs.Data.resize(next);
  clip.Finish(obs);
  if (!sysWarning.empty()) logger::Warnf("%s", sysWarning);
  detail::SetHeaderTimes(obs);
  const std::string header = detail::HeaderText(obs.HeaderData);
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
