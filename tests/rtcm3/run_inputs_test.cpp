#include "rtcm3/run_inputs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rinex/obs/obs_header_values.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/rtcm3_test_util.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/stream_facts.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/bit_reader.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {
namespace {

using testing::LogCapture;

const utils::HeaderStamp kStamp{"kavro v.0.9.6", "tester", Time::Date(2024, 1, 31, 9, 5, 7, 0)};

Time T(int y, int mo, int d, int h = 0) { return Time::Date(y, mo, d, h, 0, 0, 0); }

// "" when a and b are the same text, else the first line where they differ.
std::string firstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  return Sprintf("at byte %d:\n  %s\n  %s", at, a.substr(from, a.find('\n', from) - from),
                 b.substr(from, b.find('\n', from) - from));
}

// A run over real logs, read from their files: facts, dates and the inputs for the second pass.
struct Run {
  RunFacts facts;
  RunDates dates;
  std::unique_ptr<RunInputs> inputs;
};
std::unique_ptr<Run> runOf(const std::vector<std::string>& paths) {
  auto run = std::make_unique<Run>();
  for (const auto& p : paths) EXPECT_TRUE(ReadFactsOfFile(p, run->facts));
  run->dates = SettleDates(run->facts, T(2026, 12, 15), false, false);
  run->inputs = FileInputs(run->facts);
  return run;
}

// The decoded ephemerides of the run, in reading order, with the dates settled.
std::vector<std::shared_ptr<RTCMEphemeris>> decodedEphemerides(Run& run) {
  std::vector<std::shared_ptr<RTCMEphemeris>> out;
  size_t dayLess = 0;
  for (size_t f = 0; f < run.facts.Files.size(); ++f) {
    auto src = run.inputs->Open(static_cast<uint16_t>(f));
    EXPECT_TRUE(src);
    if (!src) break;
    FrameReader fr(**src, "again");
    for (uint32_t seq = run.facts.Files[f].FirstSeq; fr.Next(); ++seq) {
      utils::BitReader br(fr.Payload());
      const int type = static_cast<int>(br.ReadBits64(12));
      std::shared_ptr<RTCMEphemeris> e = DecodeEphemeris(type, br);
      if (!e) continue;
      const auto r = run.facts.RecordOf(fr.Payload(), seq);
      if (!r) continue;
      e->Dated = run.facts.Records[*r].DayLess() ? run.dates.DayLessToc[dayLess++] : run.dates.RecordToc[*r];
      out.push_back(std::move(e));
    }
  }
  return out;
}

// The navigation file written while the inputs are read again is the one the whole set of
// decoded records gives, whatever the version, order and selection.
TEST(RunInputsTest, NavigationWrittenWhileRead) {
  const std::vector<std::vector<std::string>> logs = {{"eph.rtcm"},
                                                      {"week-rollover-STR17.rtcm3"},
                                                      {"testglo.rtcm3"},
                                                      {"GMSD7_20121014.rtcm3"},
                                                      {"missing-beidou-STR17.rtcm3", "dropped-packets-STR24.rtcm3"}};
  struct Case {
    const char* name;
    std::string version;
    rinex::OutOptRinexNav opt;
  };
  std::vector<Case> cases(6);
  for (auto& c : cases) c.opt.Etime = T(2100, 1, 1);
  cases[0].name = "3.04", cases[0].version = "3.04";
  cases[1].name = "4.01, sorted", cases[1].version = "4.01", cases[1].opt.SortPRN = true;
  cases[2].name = "2.11: several systems are written as 3.04", cases[2].version = "2.11";
  cases[3].name = "GLONASS alone, sorted", cases[3].version = "3.04", cases[3].opt.InclSat = {common::kSysGLO},
  cases[3].opt.SortPRN = true;
  cases[4].name = "one satellite", cases[4].version = "3.04",
  cases[4].opt.InclPRN = {common::MakePRN(common::kSysGPS, 31)};
  cases[5].name = "nothing in the window", cases[5].version = "3.04", cases[5].opt.Stime = T(2099, 1, 1);
  for (const auto& files : logs) {
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(testing::DataFile("rtcm3/" + f).string());
    SCOPED_TRACE(files.front());
    KAVRO_REQUIRE_DATA(paths.front());
    LogCapture log;
    auto run = runOf(paths);
    const auto ephs = decodedEphemerides(*run);
    ASSERT_EQ(ephs.size(), run->facts.EphCopies());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto streamed = StreamedNavText(run->facts, run->dates, *run->inputs, c.version, c.opt, kStamp, "test");
      rinex::Ephemeris whole = MakeNavData(ephs, c.version, kStamp, "test");
      const size_t before = whole.Data.size();
      const std::string text = rinex::FormatNavRinex(whole, c.opt);
      if (before > 0 && whole.Data.empty()) {
        ASSERT_FALSE(streamed);
        EXPECT_EQ(streamed.error().What(), "no data left after the time window and the system and satellite selection");
        continue;
      }
      ASSERT_TRUE(streamed) << streamed.error().What();
      EXPECT_EQ(firstDifference(*streamed, text), "");
    }
  }
}

// The observations read again in the order of their epochs are those the list of all messages
// gives, in every file the conversion writes.
TEST(RunInputsTest, ObservationsReadAgain) {
  for (const char* file : {"week-rollover-STR17.rtcm3", "GMSD7_20121014.rtcm3", "msm7.rtcm", "sept.rtcm"}) {
    SCOPED_TRACE(file);
    const auto path = testing::DataFile(std::string("rtcm3/") + file);
    KAVRO_REQUIRE_DATA(path);
    LogCapture log;
    auto run = runOf({path.string()});
    const MSM7List msms = testing::MsmListOf(testing::ReadFileText(path));
    // The list holds also the messages that make no epoch: none for those.
    std::vector<std::optional<Time>> epochs(msms.size());
    size_t k = 0;
    msm7Header h;
    for (size_t m = 0; m < msms.size(); ++m) {
      msms.DecodeHeader(m, h);
      if (HasEpoch(h)) epochs[m] = run->dates.Epoch(k++);
    }
    ASSERT_EQ(k, run->facts.Epochs.size());
    testing::TempDir dir;
    MSM7Converter fromFiles(std::move(run->facts.Scan), EpochFeed(run->facts, run->dates, *run->inputs),
                            run->facts.NavChannels, kStamp);
    ASSERT_TRUE(WriteConverted(fromFiles, (dir / "files.rnx").string(), "3.04", rinex::OutOptRinexObs{},
                               rinex::NewObsHeaderConfig(), ""));
    ASSERT_TRUE(ConvMSM7DatasToRinex(msms, epochs, (dir / "list.rnx").string(), "3.04", rinex::OutOptRinexObs{},
                                     rinex::NewObsHeaderConfig(), "", run->facts.NavChannels, kStamp));
    EXPECT_EQ(firstDifference(testing::ReadFileText(dir / "files.rnx"), testing::ReadFileText(dir / "list.rnx")), "");
  }
}

// Messages far from their place in reading order come out in the order of their epochs too,
// the spacing that thinning asks for before the first epoch the same: a file of earlier times
// given after a later one (its messages in order, or in two halves the later first), and a
// message amid the later file whose epoch lies before all of it. Each file holds more messages
// than the heap that orders the nearby ones.
TEST(RunInputsTest, MessagesFarFromTheirPlace) {
  const Time t0 = T(2024, 3, 13, 6);
  // n epochs a second apart from from, a 1013 every ten minutes among them.
  auto epochs = [](Time from, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const Time t = from.Add(kSecond * i);
      if (i % 600 == 0 && n > 1) s += testing::AsText(testing::Frame(testing::Msg1013At(t.Add(-kSecond * 18))));
      s += testing::AsText(testing::Frame(testing::GpsEpochAt(t)));
    }
    return s;
  };
  const std::string later =
      epochs(t0.Add(kSecond * 6000), 2500) + epochs(t0.Add(-kMinute * 30), 1) + epochs(t0.Add(kSecond * 8500), 2500);
  const struct {
    std::string name;
    std::vector<std::string> files;
  } cases[] = {
      {"earlier file after, in order", {later, epochs(t0, 5000)}},
      {"earlier file after, its later half first", {later, epochs(t0.Add(kSecond * 2500), 2500) + epochs(t0, 2500)}},
  };
  for (const auto& c : cases) {
    for (const double interval : {0.0, 30.0}) {
      SCOPED_TRACE(c.name + Sprintf(", interval %v", interval));
      struct Run run;
      for (size_t f = 0; f < c.files.size(); ++f) {
        utils::MemorySource src(c.files[f]);
        ReadFacts(src, "in" + std::to_string(f) + ".rtcm3", run.facts);
      }
      run.dates = SettleDates(run.facts, t0, true, false);
      run.inputs = MemoryInputs(run.facts, c.files);
      std::string all;
      for (const auto& f : c.files) all += f;
      const MSM7List msms = testing::MsmListOf(all);
      ASSERT_EQ(msms.size(), run.facts.Epochs.size());
      std::vector<std::optional<Time>> times(msms.size());
      for (size_t k = 0; k < msms.size(); ++k) times[k] = run.dates.Epoch(k);
      rinex::OutOptRinexObs opt;
      opt.Interval = interval;
      testing::TempDir dir;
      MSM7Converter fed(std::move(run.facts.Scan), EpochFeed(run.facts, run.dates, *run.inputs), run.facts.NavChannels,
                        kStamp);
      ASSERT_TRUE(WriteConverted(fed, (dir / "fed.rnx").string(), "3.04", opt, rinex::NewObsHeaderConfig(), ""));
      ASSERT_TRUE(ConvMSM7DatasToRinex(msms, times, (dir / "list.rnx").string(), "3.04", opt,
                                       rinex::NewObsHeaderConfig(), "", run.facts.NavChannels, kStamp));
      const std::string text = testing::ReadFileText(dir / "fed.rnx");
      EXPECT_EQ(firstDifference(text, testing::ReadFileText(dir / "list.rnx")), "");
      // The lone early epoch first of all, before the earlier file's.
      EXPECT_NE(text.find("> 2024 03 13 05 30  0.0000000  0  1"), std::string::npos);
      EXPECT_LT(text.find("> 2024 03 13 05 30"), text.find("> 2024 03 13 06 00  0.0000000"));
    }
  }
}

// An input that changed between the passes is named, with the offset where its frame was; no
// file is written from it.
TEST(RunInputsTest, InputChangedBetweenThePasses) {
  const auto frame = testing::Frame(testing::GpsEpochAt(T(2024, 3, 13, 12)));
  const auto record = testing::Frame(testing::Gps1019At(7, T(2024, 3, 13, 12)));
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += testing::AsText(frame) + testing::AsText(record);
  testing::TempDir dir;
  const std::string path = (dir / "in.rtcm3").string();
  testing::WriteFileText(path, bytes);
  LogCapture log;
  auto run = runOf({path});
  // Another message in place of the second epoch.
  std::string changed = bytes;
  changed.replace(frame.size() + record.size(), frame.size(),
                  testing::AsText(testing::Frame(testing::GpsEpochAt(T(2024, 3, 13, 13)))));
  testing::WriteFileText(path, changed);
  MSM7Converter conv(std::move(run->facts.Scan), EpochFeed(run->facts, run->dates, *run->inputs),
                     run->facts.NavChannels, kStamp);
  const Status st = WriteConverted(conv, (dir / "out.rnx").string(), "3.04", rinex::OutOptRinexObs{},
                                   rinex::NewObsHeaderConfig(), "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), Sprintf("%s: the frame at offset %d is not the one read there before: the file changed "
                                       "while it was converted",
                                       path, frame.size() + record.size()));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.rnx"));
  // The navigation records read again in order: a frame that was not there before.
  changed = bytes;
  changed.replace(frame.size(), record.size(),
                  testing::AsText(testing::Frame(testing::Gps1019At(8, T(2024, 3, 13, 12)))));
  testing::WriteFileText(path, changed);
  rinex::OutOptRinexNav opt;
  opt.Etime = T(2100, 1, 1);
  auto nav = StreamedNavText(run->facts, run->dates, *run->inputs, "3.04", opt, kStamp, "test");
  ASSERT_FALSE(nav);
  EXPECT_EQ(nav.error().What(), Sprintf("%s: the frame at offset %d is not one read before: the file changed while "
                                        "it was converted",
                                        path, frame.size()));
}

}  // namespace
}  // namespace kavro::rtcm3
