// libFuzzer target for a dorvan run over one to three RTCM 3 streams: the first pass over each
// stream, the dates of the run settled from its facts (the stream's own, the date given, the
// clock), then the second pass: the navigation records and the observations read again and
// converted with those dates. Besides crashes and sanitizer reports it checks that
//  - with a date given and fixed, the epochs follow each other from it as the messages come;
//  - every epoch lies at the time of week (or GLONASS time of day) its message names;
//  - the navigation file written while the streams are read again, as RINEX 2, 3 and 4, is the
//    one the whole set of decoded records gives, in whole lines;
//  - the observation epochs come in strictly increasing time, each one an epoch of the run, and
//    are those the whole list of messages gives.
//
// The first input byte picks the run: bits 0-1 the number of streams (1 to 3; the rest of the
// input is cut into that many equal parts), bit 2 a date given (--aprdate), bit 3 fixed
// (--fixaprdate), bits 4-6 the date itself or the clock (week ends, GPS week rollovers, a leap
// second, the ends of the supported years).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/gnss_time.h"
#include "finding_check.h"
#include "quiet_logs.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/run_inputs.h"
#include "rtcm3/stream_facts.h"
#include "utils/bit_reader.h"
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

  std::vector<std::string> contents;
  rtcm3::RunFacts facts;
  const size_t part = in.size() / nFiles;
  for (size_t k = 0; k < nFiles; ++k) {
    const size_t from = k * part, len = k + 1 == nFiles ? in.size() - from : part;
    contents.emplace_back(in.substr(from, len));
    utils::MemorySource src(contents.back());
    rtcm3::ReadFacts(src, "fuzz-" + std::to_string(k), facts);
  }

  const rtcm3::RunDates dates = rtcm3::SettleDates(facts, apr, aprGiven, fixAprDate);
  const auto inputs = rtcm3::MemoryInputs(facts, contents);
  check(dates.EpochNs.size() == facts.Epochs.size(), "an epoch for each message");
  {
    Time ref = apr;
    for (size_t m = 0; m < facts.Epochs.size(); ++m) {
      const rtcm3::msm7Header h = facts.Epochs[m].TagHeader();
      const Time t = dates.Epoch(m);
      check(rtcm3::EpochTime(h, t) == t, "an epoch off its time of week");
      if (aprGiven && fixAprDate) {
        ref = rtcm3::EpochTime(h, ref);
        check(t == ref, "a fixed date not followed");
      }
    }
  }

  // The messages as the whole-set conversions take them: decoded in reading order, with the
  // dates settled.
  rtcm3::MSM7List msms;
  std::vector<std::optional<Time>> epochs;
  std::vector<std::shared_ptr<rtcm3::RTCMEphemeris>> ephs;
  {
    size_t dayLess = 0;
    for (size_t k = 0; k < contents.size(); ++k) {
      auto src = inputs->Open(static_cast<uint16_t>(k));
      check(src.has_value(), "an input that cannot be read again");
      rtcm3::FrameReader fr(**src, "again");
      for (uint32_t seq = facts.Files[k].FirstSeq; fr.Next(); ++seq) {
        const auto p = fr.Payload();
        utils::BitReader br(p);
        const int type = static_cast<int>(br.ReadBits64(12));
        if (auto e = rtcm3::DecodeEphemeris(type, br)) {
          const auto r = facts.RecordOf(p, seq);
          if (!r) continue;  // left out
          e->Dated = facts.Records[*r].DayLess() ? dates.DayLessToc[dayLess++] : dates.RecordToc[*r];
          ephs.push_back(std::move(e));
        }
      }
    }
    check(ephs.size() == facts.EphCopies(), "ephemerides not found again");
    for (size_t m = 0; m < facts.Epochs.size(); ++m) {
      const rtcm3::EpochMsg& e = facts.Epochs[m];
      auto p = inputs->Payload(e.File, e.Offset, e.Len);
      check(p.has_value(), "an observation message not found again");
      msms.Add(common::SatSys(e.Sys), *p);
      epochs.push_back(dates.Epoch(m));
    }
  }

  // The navigation file written as it is read again is the whole set's.
  const utils::HeaderStamp stamp{"kavro", "fuzz", apr};
  rinex::OutOptRinexNav navOpt;
  navOpt.Etime = Time::Date(2200, 1, 1, 0, 0, 0, 0);
  for (const char* v : {"2.11", "3.04", "4.02"}) {
    if (ephs.empty()) break;
    auto streamed = rtcm3::StreamedNavText(facts, dates, *inputs, v, navOpt, stamp, "fuzz");
    rinex::Ephemeris whole = rtcm3::MakeNavData(ephs, v, stamp, "fuzz");
    const bool left = std::any_of(whole.Data.begin(), whole.Data.end(),
                                  [&](const auto& r) { return rinex::NavRecordWritable(r->GetNavDataType(), v); });
    if (!left) continue;
    const std::string text = rinex::FormatNavRinex(whole, navOpt);
    check(streamed.has_value(), "the navigation file not written while read");
    check(*streamed == text, "navigation file written while read differs from the whole set's", text);
    check(wholeLines(*streamed), "navigation text ends inside a line", *streamed);
  }

  // The observations read again in the order of their epochs are the whole list's.
  std::set<Time> ofTheRun;
  for (const auto& t : epochs) ofTheRun.insert(*t);
  rtcm3::MSM7Converter fromFiles(std::move(facts.Scan), rtcm3::EpochFeed(facts, dates, *inputs), facts.NavChannels,
                                 stamp);
  rtcm3::MSM7Converter fromList(msms, epochs, facts.NavChannels, stamp);
  std::vector<rinex::ObsData> a, b;
  while (fromFiles.Next(a, 256) > 0) {}
  while (fromList.Next(b, 256) > 0) {}
  check(!fromFiles.Err(), "an observation message not read again");
  check(a.size() == b.size(), "epochs differ between the passes");
  for (size_t e = 0; e < a.size() && e < b.size(); ++e) {
    if (e > 0) check(a[e - 1].TT < a[e].TT, "observation epochs out of time order");
    check(ofTheRun.contains(a[e].TT), "an observation epoch the run does not give");
    check(a[e].TT == b[e].TT && a[e].Satobss.size() == b[e].Satobss.size(), "an epoch differs between the passes");
  }
  return 0;
}
