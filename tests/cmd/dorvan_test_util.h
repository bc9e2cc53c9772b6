#pragma once
// What the end-to-end tests of the dorvan command share: the fixture that runs the built binary
// over streams built from frames, and the texts of epochs and navigation records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "merge_test_util.h"
#include "rtcm3/rtcm3_test_util.h"
#include "support/testdata.h"

namespace kavro::testing::dorvan {

namespace fs = std::filesystem;
using merge::EpochLines3;
using merge::Lines;

class DorvanTest : public merge::MergeTest {
 protected:
  // A stream of the week-end fixture behind a 1013 naming 2018-07-14 23:50 (MJD 58313).
  fs::path withDate() {
    const auto p = work_ / "dated.rtcm3";
    if (!fs::exists(p)) {
      WriteFileText(p, AsText(Frame(Msg1013(58313, 85800))) + ReadFileText(FixtureFile("rtcm3/msm7-week-end.rtcm3")));
    }
    return p;
  }
  fs::path obs() const { return work_ / "out.obs"; }
  fs::path nav() const { return work_ / "out.nav"; }
};

// Satellite and clock time (UTC text "2018 08 03 15 15 00") of every record of a RINEX 3
// navigation file.
inline std::vector<std::pair<std::string, std::string>> navRecords(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : merge::DataLines(text)) {
    if (l.size() >= 23 && std::isupper(static_cast<unsigned char>(l[0])) && l[3] == ' ' &&
        std::isdigit(static_cast<unsigned char>(l[4]))) {
      out.emplace_back(l.substr(0, 3), l.substr(4, 19));
    }
  }
  return out;
}

using Msgs = std::vector<std::vector<uint8_t>>;

inline Time T(int y, int mo, int d, int h = 0, int mi = 0, int sec = 0) { return Time::Date(y, mo, d, h, mi, sec, 0); }

// "> 2024 03 16 23 55  0.0000000", the first 29 columns of the epoch line of a GPS time.
inline std::string epochLine(Time gps) {
  const Civil c = gps.ToCivil();
  return Sprintf("> %04d %02d %02d %02d %02d %2d.0000000", c.year, c.month, c.day, c.hour, c.min, c.sec);
}
// "2024 03 17 00 00 00", the clock time of a navigation record.
inline std::string tocText(Time t) {
  const Civil c = t.ToCivil();
  return Sprintf("%04d %02d %02d %02d %02d %02d", c.year, c.month, c.day, c.hour, c.min, c.sec);
}

// GPS MSM7 messages of n epochs from t, one a second.
inline Msgs gpsEpochs(Time t, int n) {
  Msgs out;
  for (int i = 0; i < n; ++i) out.push_back(GpsEpochAt(t.Add(kSecond * i)));
  return out;
}
inline Msgs operator+(Msgs a, const Msgs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct StreamRun {
  RunResult r;
  std::vector<std::string> epochs;                           // the first 29 columns of each epoch line
  std::vector<std::pair<std::string, std::string>> records;  // satellite and clock time, sorted
  std::string Err() const { return StripLogPrefixes(r.err); }
};

class DorvanDatesTest : public DorvanTest {
 protected:
  // dorvan over the streams (one file each) with the options, both outputs asked for.
  StreamRun run(const std::vector<Msgs>& files, const std::vector<std::string>& opts) {
    std::vector<std::string> args = {"dorvan", "--outvern", "3.04", "--outnav", nav().string(), "--outobs",
                                     obs().string()};
    args.insert(args.end(), opts.begin(), opts.end());
    for (size_t i = 0; i < files.size(); ++i) {
      std::string bytes;
      for (const auto& m : files[i]) bytes += AsText(Frame(m));
      const auto in = work_ / ("in" + std::to_string(i) + ".rtcm3");
      WriteFileText(in, bytes);
      args.push_back(in.string());
    }
    fs::remove(obs());
    fs::remove(nav());
    StreamRun out;
    out.r = Run(args);
    if (fs::exists(obs())) {
      for (const auto& l : EpochLines3(ReadFileText(obs()))) out.epochs.push_back(l.substr(0, 29));
    }
    if (fs::exists(nav())) out.records = navRecords(ReadFileText(nav()));
    std::sort(out.records.begin(), out.records.end());
    return out;
  }
};

using Records = std::vector<std::pair<std::string, std::string>>;
inline Records sorted(Records r) {
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace kavro::testing::dorvan
