// libFuzzer target for a whole RTCM 3 stream as the dorvan command reads it: frames, every
// message decoder, the dates the messages lend each other, the observations and the navigation
// records. Besides crashes and sanitizer reports it checks that the observation epochs come in
// strictly increasing time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtcm3/file_reader.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "utils/byte_source.h"
#include "utils/version_comment.h"
#include "quiet_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  using namespace kavro;
  utils::MemorySource src(std::string(reinterpret_cast<const char*>(data), size));
  rtcm3::FileContent f = rtcm3::ReadRTCMStream(src, "fuzz");
  const Time start = Time::Date(2024, 1, 31, 12, 0, 0, 0);
  Time date = rtcm3::FirstStatedDate(f).value_or(start);
  const Time fileDate = rtcm3::SettleFileDates(f, date);
  if (fileDate < date) date = fileDate;
  for (const auto& e : f.Ephs) {
    if (e->GetPRN().Sys != common::kSysGLO && e->GetToc() < date) date = e->GetToc();
  }
  const utils::HeaderStamp stamp{"kavro", "fuzz", start};
  rinex::Ephemeris nav = rtcm3::MakeNavData(f.Ephs, "3.04", stamp, "fuzz");
  for (const auto& r : nav.Data) (void)r->ToString("3.04");
  auto obs = rtcm3::ConvMSM7Datas(f.MSMs, date, {}, stamp);
  if (obs) {
    for (size_t e = 1; e < obs->Data.size(); ++e) {
      if (!(obs->Data[e - 1].TT < obs->Data[e].TT)) std::abort();
    }
  }
  return 0;
}
