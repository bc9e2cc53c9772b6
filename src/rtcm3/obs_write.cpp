// The converted observations written as a RINEX file. Where nothing needs every epoch at hand
// first (a phase shift, a change of observation codes, thinning), the epochs are written while
// they are made, a batch at a time, so that the data set never stands whole in memory; the
// header, which depends on what is kept, is settled last. The file is byte for byte the one
// the whole data set gives.

#include <algorithm>
#include <optional>

#include "common/log.h"
#include "common/rinex_version.h"
#include "common/types.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_output.h"
#include "rinex/obs/phase_shift.h"
#include "rtcm3/obs_convert.h"

namespace kavro::rtcm3 {

namespace {

constexpr size_t kBatch = 64;  // epochs converted and handed to the writer at a time

bool isV2(const std::string& v) { return RinexVersion::Of(v).Major == 2; }

std::string fmtOutOpt(const rinex::OutOptRinexObs& o) {
  return Sprintf(
      "{Stime:%v Etime:%v ExclSat:%v ExclPRN:%v InclSat:%v InclPRN:%v SortPRN:%t Interval:%v KeepSkippedLLI:%t "
      "ElmaskVal:%s SysTime:%v}",
      o.Stime, o.Etime, o.ExclSat, o.ExclPRN, o.InclSat, o.InclPRN, o.SortPRN, o.Interval, o.KeepSkippedLLI,
      o.ElmaskVal, o.SysTime);
}

bool has(const std::vector<common::SatSys>& l, common::SatSys s) { return std::find(l.begin(), l.end(), s) != l.end(); }

// The header as it will most likely be written: every system kept unless deselected, the first
// and last epoch within the time window. When the real one comes out the same length it simply
// overwrites this one.
std::string likelyHeader(const rinex::ObsD& head, const rinex::ClipSelection& sel, const MSM7Converter& conv) {
  rinex::ObsD p;
  p.HeaderData = head.HeaderData;
  p.OutSysTime = head.OutSysTime;
  auto& h = p.HeaderData;
  common::ObsTypes kept;
  for (const auto& [sys, codes] : h.ObsTypes) {
    if (!sel.InclSat.empty() && !has(sel.InclSat, sys)) continue;
    if (has(sel.ExclSat, sys)) continue;
    kept[sys] = codes;
  }
  rinex::SetKeptSystems(h, std::move(kept));
  const Time first = std::max(conv.FirstEpoch().value_or(Time()), sel.Stime);
  const Time last = std::min(conv.LastEpoch().value_or(Time()), sel.Etime);
  h.TimeFirstObs = rinex::TimeGNSS{common::kSysGPS, first};
  h.TimeLastObs = rinex::TimeGNSS{common::kSysGPS, last};
  rinex::detail::SetHeaderTimes(p);
  return rinex::detail::HeaderText(h);
}

// Writes the epochs as the converter makes them; nullopt (nothing written) when the output is
// no regular file.
std::optional<Status> streamObs(MSM7Converter& conv, const std::string& outFile, const rinex::OutOptRinexObs& opt) {
  rinex::ObsD& obs = conv.Head();
  auto target = rinex::detail::OutputTarget::Open(outFile);
  if (!target) return Fail(target.error());
  if (!(*target)->Seekable()) return std::nullopt;
  rinex::detail::OutputTarget& out = **target;

  const std::string& V = obs.HeaderData.Version;
  const rinex::ClipSelection sel = rinex::SelectionOf(opt);
  const std::string sysWarning = rinex::detail::ResolveOutSysTime(obs, opt);
  const std::string likely = likelyHeader(obs, sel, conv);
  out.Write(likely);

  rinex::Clipper clip(obs, sel);
  const std::vector<size_t> wList = RinexVersion::Of(V) < RinexVersion{3, 0}
                                        ? rinex::detail::WCodeList(obs.HeaderData.ObsTypes)
                                        : std::vector<size_t>{};
  int64_t tooWide = 0;
  {
    rinex::detail::BodyWriter body(out, V, obs.OutSysTime, opt.SortPRN, wList);
    std::vector<rinex::ObsData> batch;
    while (conv.Next(batch, kBatch) > 0) {
      for (rinex::ObsData& ep : batch) {
        if (clip.Keep(ep)) body.Add(std::move(ep));
      }
      batch.clear();
    }
    tooWide = body.Finish();
  }
  // Nothing kept: no file, the temporary one goes with the target.
  if (std::string none = clip.NothingLeft(); !none.empty()) return Fail(Error(std::move(none), ErrCode::NotFound));
  clip.Finish(obs);
  if (!sysWarning.empty()) logger::Warnf("%s", sysWarning);
  rinex::detail::SetHeaderTimes(obs);
  const std::string header = rinex::detail::HeaderText(obs.HeaderData);
  if (header.size() == likely.size()) {
    out.WriteAt(header, 0);
  } else {
    out.ReplaceHead(header, static_cast<int64_t>(likely.size()));
  }
  rinex::detail::WarnTooWide(tooWide, out.Name());
  return out.Commit();
}

}  // namespace

Status ConvMSM7DatasToRinex(MSM7List msms, const std::string& outFile, Time apr, const std::string& outVer,
                            const rinex::OutOptRinexObs& opt, const rinex::ObsHeaderConfig& hdrConf,
                            const std::string& phaseShift, const GloChannels& nav, const utils::HeaderStamp& stamp) {
  if (msms.empty()) return {};
  MSM7Converter conv(msms, apr, nav, stamp);
  rinex::ObsD& obs = conv.Head();
  rinex::RinexObsHeader& hdr = obs.HeaderData;
  rinex::Update(hdr, hdrConf);

  // Phase shifts and a change of codes work on the whole data set; so do thinning and masks.
  const bool whole = !phaseShift.empty() || isV2(outVer) || opt.Interval > 0 || opt.ObsTypes.Len() > 0 ||
                     !opt.ElmaskVal.empty() || outFile.empty();
  if (!whole) {
    if (!common::IsSupportedRinexVersion(outVer)) return Failf("not supported RINEX version '%s'", outVer);
    hdr.Version = outVer;
    if (logger::g_debug) logger::Debugf("%s\n", fmtOutOpt(opt));
    if (auto st = streamObs(conv, outFile, opt)) return *st;
  }

  while (conv.Next(obs.Data, 256) > 0) {}
  msms = MSM7List();  // converted: its memory serves the writing
  if (!phaseShift.empty()) {
    if (auto st = rinex::ShiftPhase(obs, phaseShift); !st) logger::Warnf("phase shifts not applied: %v\n", st.error());
  }
  if (isV2(outVer)) {
    if (auto c = rinex::ConvObsDVersion(obs, outVer); !c) {
      logger::Warnf("failed to convert RINEX version '%s' -> '%s': err='%v'\n", hdr.Version, outVer, c.error());
      return Fail(c.error());
    }
  }
  hdr.Version = outVer;
  if (logger::g_debug && whole) logger::Debugf("%s\n", fmtOutOpt(opt));
  return obs.Output(outFile, opt);
}

}  // namespace kavro::rtcm3
