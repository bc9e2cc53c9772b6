// The converted observations written as a RINEX file: the epochs are shifted, converted to the
// output version, selected and written while they are made, a batch at a time, so that the data
// set never stands whole in memory; the header, which depends on what is kept, is settled last.
// The file is byte for byte the one the whole data set gives.

#include <optional>

#include "common/log.h"
#include "rinex/obs/obs_stream_writer.h"
#include "rtcm3/obs_convert.h"

namespace kavro::rtcm3 {

namespace {

constexpr size_t kBatch = 64;  // epochs converted and handed to the writer at a time

std::string fmtOutOpt(const rinex::OutOptRinexObs& o) {
  return Sprintf(
      "{Stime:%v Etime:%v ExclSat:%v ExclPRN:%v InclSat:%v InclPRN:%v SortPRN:%t Interval:%v KeepSkippedLLI:%t "
      "ElmaskVal:%s SysTime:%v}",
      o.Stime, o.Etime, o.ExclSat, o.ExclPRN, o.InclSat, o.InclPRN, o.SortPRN, o.Interval, o.KeepSkippedLLI,
      o.ElmaskVal, o.SysTime);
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
  rinex::Update(obs.HeaderData, hdrConf);
  rinex::MadeEpochs made;
  made.First = conv.FirstEpoch();
  made.Last = conv.LastEpoch();
  made.Spacing = [&] { return conv.Spacing(); };
  made.Next = [&](std::vector<rinex::ObsData>& out) -> Result<size_t> {
    const size_t n = conv.Next(out, kBatch);
    if (const Error* e = conv.Err()) return Fail(*e);
    return n;
  };
  made.Starting = [&] {
    if (logger::g_debug) logger::Debugf("%s\n", fmtOutOpt(opt));
  };
  return rinex::WriteMadeEpochs(outFile, obs, outVer, opt, phaseShift, made);
}

}  // namespace kavro::rtcm3
