#pragma once
// A run of RTCM 3 streams read for its facts and its dates settled, for the tests of the dating:
// the streams are built message by message, each given as a file of its own.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/gnss_time.h"
#include "rtcm3/rtcm3_test_util.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/stream_facts.h"
#include "support/log_capture.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3::settle_test {

using kavro::testing::AsText;
using kavro::testing::Frame;
using kavro::testing::GpsEpochAt;

inline Time T(int y, int mo, int d, int h = 0, int mi = 0) { return Time::Date(y, mo, d, h, mi, 0, 0); }

using Msgs = std::vector<std::vector<uint8_t>>;

// The facts of the streams (one file each) and the dates settled from them.
struct Settled {
  RunFacts facts;
  RunDates dates;

  // The epoch the first MSM7 message of a file gets.
  std::optional<Time> FirstEpoch(size_t file = 0) const {
    for (size_t i = 0; i < facts.Epochs.size(); ++i) {
      if (facts.Epochs[i].File == file) return dates.Epoch(i);
    }
    return std::nullopt;
  }
  // The clock time the first GLONASS ephemeris message is written with.
  std::optional<Time> FirstGlonass() const {
    for (size_t r = 0; r < facts.Records.size(); ++r) {
      if (!facts.Records[r].Glonass()) continue;
      if (!facts.Records[r].DayLess()) return dates.RecordToc[r];
      for (size_t i = 0; i < facts.DayLess.size(); ++i) {
        if (facts.DayLess[i].Record == r) return dates.DayLessToc[i];
      }
    }
    return std::nullopt;
  }
  // The clock time the record of the first message of the given number is written with.
  std::optional<Time> FirstOf(uint16_t type) const {
    for (size_t r = 0; r < facts.Records.size(); ++r) {
      if (facts.Records[r].Type == type && !facts.Records[r].DayLess()) return dates.RecordToc[r];
    }
    return std::nullopt;
  }
};

inline Settled settle(const std::vector<Msgs>& files, Time apr, bool aprGiven, bool fix = false) {
  Settled run;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string bytes;
    for (const auto& m : files[i]) bytes += AsText(Frame(m));
    utils::MemorySource src(bytes);
    ReadFacts(src, "s" + std::to_string(i) + ".rtcm3", run.facts);
  }
  run.dates = SettleDates(run.facts, apr, aprGiven, fix);
  return run;
}

// An observation file and an ephemeris file settled in either order they may be given in, each
// run handed to check with the place of the observation file: the dates may not depend on it.
template <class Check>
void inBothOrders(const Msgs& obs, const Msgs& nav, Time apr, bool aprGiven, Check check) {
  for (const bool navFirst : {false, true}) {
    SCOPED_TRACE(navFirst ? "ephemerides given first" : "observations given first");
    kavro::testing::LogCapture log;
    const Settled run = navFirst ? settle({nav, obs}, apr, aprGiven) : settle({obs, nav}, apr, aprGiven);
    check(run, navFirst ? size_t{1} : size_t{0});
  }
}

// A GLONASS copy without its day, of slot 3, whose clock time is tocUtc (a whole quarter hour),
// sent at sentUtc (tk, to 30 s).
inline std::vector<uint8_t> gloCopy(Time tocUtc, Time sentUtc) {
  const Civil toc = tocUtc.Add(kHour * 3).ToCivil(), sent = sentUtc.Add(kHour * 3).ToCivil();
  const int tk = sent.hour << 7 | sent.min << 1 | (sent.sec >= 30 ? 1 : 0);
  return testing::Msg1020(3, (toc.hour * 60 + toc.min) / 15, 0, 0, 0, tk);
}

// GPS epochs every five minutes from from to until (GPS time).
inline Msgs epochsEvery5(Time from, Time until) {
  Msgs m;
  for (Time t = from; t <= until; t = t.Add(kMinute * 5)) m.push_back(GpsEpochAt(t));
  return m;
}

inline Msgs join(std::initializer_list<Msgs> parts) {
  Msgs all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The clock times each record of a run is written with, in reading order.
inline std::vector<std::string> recordTimes(const Settled& run) {
  std::vector<std::pair<uint32_t, Time>> byFirst;
  for (size_t r = 0; r < run.facts.Records.size(); ++r) {
    byFirst.emplace_back(run.facts.Records[r].FirstSeq, run.dates.RecordToc[r]);
  }
  std::sort(byFirst.begin(), byFirst.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [seq, t] : byFirst) out.push_back(t.String());
  return out;
}

// The clock time each copy of a record is written with, in reading order: the records of every
// message of files (as given to settle) that is one.
inline std::vector<std::string> copyTimes(const Settled& run, const std::vector<Msgs>& files) {
  std::vector<std::string> out;
  uint32_t seq = 0;
  for (const auto& file : files) {
    for (const auto& m : file) {
      if (const auto r = run.facts.RecordOf(m, seq++)) out.push_back(run.dates.RecordToc[*r].String());
    }
  }
  return out;
}

}  // namespace kavro::rtcm3::settle_test
