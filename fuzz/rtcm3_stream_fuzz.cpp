// libFuzzer target for a whole RTCM 3 stream as the dorvan command reads it: the first pass over
// its frames and every message decoder, the dates of its messages settled from those facts, then
// the second pass: the observations and the navigation records read again and converted. Besides
// crashes and sanitizer reports it checks that the observation epochs come in strictly
// increasing time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quiet_logs.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/run_inputs.h"
#include "rtcm3/stream_facts.h"
#include "utils/byte_source.h"
#include "utils/version_comment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  using namespace kavro;
  const std::vector<std::string> contents{std::string(reinterpret_cast<const char*>(data), size)};
  rtcm3::RunFacts facts;
  utils::MemorySource src(contents[0]);
  rtcm3::ReadFacts(src, "fuzz", facts);
  const Time start = Time::Date(2024, 1, 31, 12, 0, 0, 0);
  const rtcm3::RunDates dates = rtcm3::SettleDates(facts, start, false, false);
  const auto inputs = rtcm3::MemoryInputs(facts, contents);
  const utils::HeaderStamp stamp{"kavro", "fuzz", start};
  rinex::OutOptRinexNav navOpt;
  navOpt.Etime = Time::Date(2200, 1, 1, 0, 0, 0, 0);
  if (!facts.Records.empty()) {
    if (!rtcm3::StreamedNavText(facts, dates, *inputs, "3.04", navOpt, stamp, "fuzz")) {
      std::abort();  // nothing changed between the passes
    }
  }
  rtcm3::MSM7Converter conv(std::move(facts.Scan), rtcm3::EpochFeed(facts, dates, *inputs), facts.NavChannels, stamp);
  std::vector<rinex::ObsData> obs;
  while (conv.Next(obs, 256) > 0) {}
  if (conv.Err()) std::abort();
  for (size_t e = 1; e < obs.size(); ++e) {
    if (!(obs[e - 1].TT < obs[e].TT)) std::abort();
  }
  return 0;
}
