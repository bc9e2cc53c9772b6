#include "rtcm3/obs_convert.h"

#include "common/log.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/phase_shift.h"

namespace kavro::rtcm3 {

namespace {

std::string fmtOutOpt(const rinex::OutOptRinexObs& o) {
  return Sprintf(
      "{Stime:%v Etime:%v ExclSat:%v ExclPRN:%v InclSat:%v InclPRN:%v SortPRN:%t Interval:%v KeepSkippedLLI:%t "
      "ElmaskVal:%s SysTime:%v}",
      o.Stime, o.Etime, o.ExclSat, o.ExclPRN, o.InclSat, o.InclPRN, o.SortPRN, o.Interval, o.KeepSkippedLLI,
      o.ElmaskVal, o.SysTime);
}

}  // namespace

Status ConvMSM7DatasToRinex(const MSM7List& msms, const std::string& outFile, Time apr,
                            const std::string& outVer, const rinex::OutOptRinexObs& opt,
                            const rinex::ObsHeaderConfig& hdrConf, const std::string& phaseShift,
                            const GloChannels& nav, const HeaderStamp& stamp) {
  if (msms.empty()) return {};
  auto conv = ConvMSM7Datas(msms, apr, nav, stamp);
  if (!conv) return Fail(conv.error());
  rinex::ObsD& obs = *conv;
  rinex::RinexObsHeader& hdr = obs.HeaderData;
  rinex::Update(hdr, hdrConf);
  if (!phaseShift.empty()) {
    if (auto st = rinex::ShiftPhase(obs, phaseShift); !st) logger::Warnf("phase shifts not applied: %v\n", st.error());
  }
  if (outVer.starts_with("2")) {
    if (auto c = rinex::ConvObsDVersion(obs, outVer); !c) {
      logger::Warnf("failed to convert RINEX version '%s' -> '%s': err='%v'\n", hdr.Version, outVer, c.error());
      return Fail(c.error());
    }
  }
  hdr.Version = outVer;
  if (logger::g_debug) logger::Debugf("%s\n", fmtOutOpt(opt));
  return obs.Output(outFile, opt);
}

}  // namespace kavro::rtcm3
