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
#include "rinex/obs/obs_stream_writer.h"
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

// Writes the epochs as the converter makes them; nullopt (nothing written) when the output is
// no regular file.
std::optional<Status> streamObs(MSM7Converter& conv, const std::string& outFile, const rinex::OutOptRinexObs& opt) {
  const auto guess = rinex::HeaderGuess::Within(conv.FirstEpoch(), conv.LastEpoch(), opt);
  return rinex::StreamToFile(outFile, conv.Head(), opt, guess, [&](std::vector<rinex::ObsData>& out) -> Result<size_t> {
    const size_t n = conv.Next(out, kBatch);
    if (const Error* e = conv.Err()) return Fail(*e);
    return n;
  });
}

}  // namespace

Status ConvMSM7DatasToRinex(MSM7List msms, const std::string& outFile, Time apr, const std::string& outVer,
                            const rinex::OutOptRinexObs& opt, const rinex::ObsHeaderConfig& hdrConf,
                            const std::string& phaseShift, const GloChannels& nav, const utils::HeaderStamp& stamp) {
  std::vector<std::optional<Time>> epochs = EpochChain(apr).Times(msms);
  return ConvMSM7DatasToRinex(std::move(msms), std::move(epochs), outFile, outVer, opt, hdrConf, phaseShift, nav,
                              stamp);
}

Status ConvMSM7DatasToRinex(MSM7List msms, std::vector<std::optional<Time>> epochs, const std::string& outFile,
                            const std::string& outVer, const rinex::OutOptRinexObs& opt,
                            const rinex::ObsHeaderConfig& hdrConf, const std::string& phaseShift,
                            const GloChannels& nav, const utils::HeaderStamp& stamp) {
  if (msms.empty()) return {};
  MSM7Converter conv(msms, std::move(epochs), nav, stamp);
  return WriteConverted(conv, outFile, outVer, opt, hdrConf, phaseShift);
}

Status WriteConverted(MSM7Converter& conv, const std::string& outFile, const std::string& outVer,
                      const rinex::OutOptRinexObs& opt, const rinex::ObsHeaderConfig& hdrConf,
                      const std::string& phaseShift) {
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
  if (const Error* e = conv.Err()) return Fail(*e);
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
