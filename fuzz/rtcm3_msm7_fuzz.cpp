// libFuzzer target for the MSM7 decoder and the conversion of MSM7 messages to observations.
// Besides crashes and sanitizer reports it checks what the conversion promises: epochs in
// strictly increasing time, one record per satellite and epoch, each with one value per code
// of its system, and the header's GLONASS channels within -7..6.
//
// Input: records of [system 0-4 (G R E J C)][payload length, 2 bytes][payload], the payload
// starting with its 12-bit message number as on the wire (the decoders skip it). A last record
// cut short takes what is left.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>

#include "rtcm3/msm7.h"
#include "rtcm3/obs_convert.h"
#include "utils/version_comment.h"
#include "quiet_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  using namespace kavro;
  static constexpr char kSys[] = {'G', 'R', 'E', 'J', 'C'};
  rtcm3::MSM7List list;
  size_t i = 0;
  while (i + 3 <= size && list.size() < 64) {
    const common::SatSys sys(kSys[data[i] % 5]);
    const size_t n = std::min<size_t>((size_t{data[i + 1]} << 8 | data[i + 2]) % 1024, size - i - 3);
    list.Add(sys, std::span<const uint8_t>(data + i + 3, n));
    // Decoding alone, into fresh and into reused storage, gives the same message.
    rtcm3::MSM7Data fresh = list[list.size() - 1], reused;
    if (list.size() > 1) list.Decode(0, reused);
    list.Decode(list.size() - 1, reused);
    if (fresh.Header.CellMask != reused.Header.CellMask || fresh.SignalData.size() != reused.SignalData.size() ||
        fresh.SatData.size() != reused.SatData.size() ||
        fresh.SignalData.size() != static_cast<size_t>(fresh.Header.NumCell))
      std::abort();
    i += 3 + n;
  }
  if (list.empty()) return 0;

  rtcm3::GloChannels nav;
  if (size > 0) nav[1 + data[0] % 24] = data[size - 1] % 14 - 7;
  const utils::HeaderStamp stamp{"kavro", "fuzz", Time::Date(2024, 1, 1, 0, 0, 0, 0)};
  auto obs = rtcm3::ConvMSM7Datas(list, Time::Date(2024, 1, 31, 12, 0, 0, 0), nav, stamp);
  if (!obs) return 0;
  for (size_t e = 0; e < obs->Data.size(); ++e) {
    const auto& ep = obs->Data[e];
    if (e > 0 && !(obs->Data[e - 1].TT < ep.TT)) std::abort();
    if (ep.NumSat != static_cast<int>(ep.Satobss.size()) || ep.Satobss.empty()) std::abort();
    std::set<int> keys;
    for (const auto& s : ep.Satobss) {
      if (!keys.insert(s.Key()).second) std::abort();
      const auto it = obs->HeaderData.ObsTypes.find(s.Satsys());
      if (it == obs->HeaderData.ObsTypes.end() || it->second.size() != s.size()) std::abort();
    }
  }
  for (const auto& [prn, ch] : obs->HeaderData.Gfn) {
    if (ch < -7 || ch > 6) std::abort();
  }
  return 0;
}
