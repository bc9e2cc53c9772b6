// libFuzzer target for a whole RTCM 3 stream as the dorvan command reads it: frames, every
// message decoder, the dates of its messages settled, the observations and the navigation
// records. Besides crashes and sanitizer reports it checks that the observation epochs come in
// strictly increasing time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtcm3/file_reader.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/run_dates.h"
#include "utils/byte_source.h"
#include "utils/version_comment.h"
#include "quiet_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  using namespace kavro;
  utils::MemorySource src(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<rtcm3::FileContent> files;
  files.push_back(rtcm3::ReadRTCMStream(src, "fuzz"));
  const Time start = Time::Date(2024, 1, 31, 12, 0, 0, 0);
  const rtcm3::RunDates dates = rtcm3::SettleAprioriDate(files, start, false, false);
  const rtcm3::FileContent& f = files[0];
  const utils::HeaderStamp stamp{"kavro", "fuzz", start};
  rinex::Ephemeris nav = rtcm3::MakeNavData(f.Ephs, "3.04", stamp, "fuzz");
  for (const auto& r : nav.Data) (void)r->ToString("3.04");
  rtcm3::MSM7Converter conv(f.MSMs, dates.Epochs, {}, stamp);
  std::optional<rinex::ObsD> obs(conv.Head());
  while (conv.Next(obs->Data, 256) > 0) {}
  if (obs) {
    for (size_t e = 1; e < obs->Data.size(); ++e) {
      if (!(obs->Data[e - 1].TT < obs->Data[e].TT)) std::abort();
    }
  }
  return 0;
}
