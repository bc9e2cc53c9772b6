// libFuzzer target for a dorvan run over one to three RTCM 3 streams: each stream read whole, the
// dates of the run settled (the stream's own evidence, the date given, the clock), then the
// navigation records and the observations converted with those dates. Besides crashes and
// sanitizer reports it checks that
//  - with a date given and fixed, the epochs follow each other from it as the messages come;
//  - every epoch lies at the time of week (or GLONASS time of day) its message names;
//  - the observation epochs come in strictly increasing time, each one an epoch of the run;
//  - every navigation record writes as RINEX 2, 3 and 4 text of whole lines.
//
// The first input byte picks the run: bits 0-1 the number of streams (1 to 3; the rest of the
// input is cut into that many equal parts), bit 2 a date given (--aprdate), bit 3 fixed
// (--fixaprdate), bits 4-6 the date itself or the clock (week ends, GPS week rollovers, a leap
// second, the ends of the supported years).

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/gnss_time.h"
#include "finding_check.h"
#include "quiet_logs.h"
#include "rtcm3/file_reader.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/run_dates.h"
#include "utils/byte_source.h"
#include "utils/version_comment.h"

namespace {

using kavro::fuzz::check;

using namespace kavro;

Time dateOf(int pick) {
  switch (pick) {
    case 0: return Time::Date(2024, 1, 31, 12, 0, 0, 0);
    case 1: return Time::Date(2018, 7, 20, 0, 0, 0, 0);
    case 2: return Time::Date(2012, 10, 14, 23, 59, 0, 0);
    case 3: return Time::Date(1999, 8, 22, 0, 0, 13, 0);
    case 4: return Time::Date(2019, 4, 6, 23, 59, 42, 0);
    case 5: return Time::Date(2016, 12, 31, 23, 59, 59, 0);
    case 6: return Time::Date(1980, 1, 6, 0, 0, 0, 0);
    default: return Time::Date(2079, 12, 31, 23, 59, 59, 0);
  }
}

bool wholeLines(const std::string& s) { return s.empty() || s.back() == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const size_t nFiles = 1 + (mode & 3) % 3;
  const bool aprGiven = (mode & 4) != 0, fixAprDate = (mode & 8) != 0;
  const Time apr = dateOf((mode >> 4) & 7);
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<rtcm3::FileContent> files;
  const size_t part = in.size() / nFiles;
  for (size_t k = 0; k < nFiles; ++k) {
    const size_t from = k * part, len = k + 1 == nFiles ? in.size() - from : part;
    utils::MemorySource src{std::string(in.substr(from, len))};
    files.push_back(rtcm3::ReadRTCMStream(src, "fuzz-" + std::to_string(k)));
  }

  const rtcm3::RunDates dates = rtcm3::SettleAprioriDate(files, apr, aprGiven, fixAprDate);
  const std::vector<std::optional<Time>>& epochs = dates.Epochs;

  std::vector<std::shared_ptr<rtcm3::RTCMEphemeris>> ephs;
  rtcm3::MSM7List msms;
  for (auto& f : files) {
    ephs.insert(ephs.end(), f.Ephs.begin(), f.Ephs.end());
    msms.Append(std::move(f.MSMs));
  }
  check(epochs.size() == msms.size(), "an epoch for each message");
  if (aprGiven && fixAprDate) check(epochs == rtcm3::EpochChain(apr).Times(msms), "a fixed date not followed");
  {
    rtcm3::msm7Header h;
    for (size_t m = 0; m < msms.size(); ++m) {
      msms.DecodeHeader(m, h);
      check(epochs[m].has_value() == rtcm3::HasEpoch(h), "an epoch for a message the conversion leaves out");
      if (epochs[m]) check(rtcm3::EpochTime(h, *epochs[m]) == *epochs[m], "an epoch off its time of week");
    }
  }

  const utils::HeaderStamp stamp{"kavro", "fuzz", apr};
  const rinex::Ephemeris nav = rtcm3::MakeNavData(ephs, "3.04", stamp, "fuzz");
  for (const auto& r : nav.Data) {
    for (const char* v : {"2.11", "3.04", "4.02"}) {
      const std::string text = r->ToString(v);
      check(wholeLines(text), "navigation record text ends inside a line", text);
    }
  }

  std::set<Time> ofTheRun;
  for (const auto& t : epochs) {
    if (t) ofTheRun.insert(*t);
  }
  rtcm3::MSM7Converter conv(msms, epochs, rtcm3::GloChannelsOf(ephs), stamp);
  std::vector<rinex::ObsData> obs;
  while (conv.Next(obs, 256) > 0) {}
  for (size_t e = 0; e < obs.size(); ++e) {
    if (e > 0) check(obs[e - 1].TT < obs[e].TT, "observation epochs out of time order");
    check(ofTheRun.contains(obs[e].TT), "an observation epoch the run does not give");
  }
  return 0;
}
