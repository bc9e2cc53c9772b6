// The writer of a converter's epochs, made a batch at a time: the same file and the same messages
// as the whole-data-set writer after the same phase shifts and version conversion, whatever the
// guessed header was and whatever the selections, and no file where the write fails.

#include "rinex/obs/obs_stream_writer.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/number_parse.h"
#include "logger/logger.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/phase_shift.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

class ObsStreamWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the time stamp "yyyy/mm/dd hh:mm:ss ": two runs compared may lie a second apart.
    logger::SetSink([this](std::string_view l) {
      if (l.size() > 20 && l[4] == '/' && l[19] == ' ') l.remove_prefix(20);
      log += l;
    });
    auto obs = ReadObsFile(kavro::testing::FixtureFile("rinex/obs_mixed_304.rnx").string());
    ASSERT_TRUE(obs.has_value()) << obs.error().What();
    data = std::move(*obs);
  }
  void TearDown() override { logger::SetSink(nullptr); }

  // n epochs step apart from the first one's time, the fixture's two epochs in turn.
  void series(int n, Duration step) {
    const std::vector<ObsData> two = data.Data;
    data.Data.clear();
    for (int i = 0; i < n; ++i) {
      ObsData ep = two[static_cast<size_t>(i % 2)];
      ep.TT = two[0].TT.Add(step * i);
      data.Data.push_back(std::move(ep));
    }
  }

  // What the converters wrote with every epoch at hand: phase shifts, the version's codes, then
  // the whole-data-set writer.
  Status whole(const std::string& path, const std::string& version, const OutOptRinexObs& opt,
               const std::string& phaseShift) {
    ObsD copy = data;
    if (!phaseShift.empty()) {
      if (auto st = ShiftPhase(copy, phaseShift); !st) logger::Warnf("phase shifts not applied: %v\n", st.error());
    }
    if (version.starts_with("2")) {
      if (auto c = ConvObsDVersion(copy, version); !c) return Fail(c.error());
    }
    copy.HeaderData.Version = version;
    return copy.Output(path, opt);
  }

  // Writes a copy of data to path through WriteMadeEpochs, batch epochs at a time, with the
  // first and last epoch told when known; fail makes the epochs fail at that one.
  Status made(const std::string& path, const std::string& version, const OutOptRinexObs& opt,
              const std::string& phaseShift, bool knownEnds = true, size_t batch = 1, size_t fail = SIZE_MAX) {
    ObsD head = data;
    head.Data.clear();
    size_t next = 0;
    MadeEpochs m;
    if (knownEnds) {
      m.First = data.Data.front().TT;
      m.Last = data.Data.back().TT;
    }
    m.Spacing = [&] { return data.GuessIntervalByNumData(); };
    m.Next = [&](std::vector<ObsData>& out) -> Result<size_t> {
      size_t n = 0;
      for (; n < batch && next < data.Data.size(); ++n, ++next) {
        if (next == fail) return Failf("epoch %d unreadable", next);
        out.push_back(data.Data[next]);
      }
      return n;
    };
    return WriteMadeEpochs(path, head, version, opt, phaseShift, m);
  }

  ObsD data;
  std::string log;
  kavro::testing::TempDir dir;
};

TEST_F(ObsStreamWriterTest, SameFileAndMessagesAsTheWholeDataSet) {
  struct Case {
    const char* name;
    std::function<void(OutOptRinexObs&)> set;
    std::string version = "3.04";
    std::string phaseShift{};
    bool knownEnds = true;  // the guess knows the first and last epoch
    std::function<void(ObsD&)> edit = nullptr;  // a change of the data set
  };
  // Epochs half a second apart: thinning tests them at a tenth of a second, as the spacing of all
  // of them says (at a whole second every other epoch would round onto the grid).
  auto halfSeconds = [this](ObsD&) { series(40, kMillisecond * 500); };
  auto seconds = [this](ObsD&) { series(40, kSecond); };
  const Case cases[] = {
      {"defaults", [](OutOptRinexObs&) {}},
      {"unknown ends: TIME OF LAST OBS guessed absent", [](OutOptRinexObs&) {}, "3.04", "", false},
      {"a system dropped: the header shrinks", [](OutOptRinexObs& o) { o.ExclSat = {common::kSysGLO}; }},
      {"a satellite dropped", [](OutOptRinexObs& o) { o.ExclPRN = {common::MakePRN(common::kSysGPS, 3)}; }},
      {"GLONASS time", [](OutOptRinexObs& o) { o.SysTime = common::kSysGLO; }},
      {"sorted", [](OutOptRinexObs& o) { o.SortPRN = true; }},
      // The guessed header holds the same value: its message is the real header's, said once.
      {"a header value too wide for its field", [](OutOptRinexObs&) {}, "3.04", "", true,
       [](ObsD& o) { o.HeaderData.Marker.X = 1e12; }},
      {"RINEX 2.11: codes converted, values without a counterpart named", [](OutOptRinexObs&) {}, "2.11"},
      {"RINEX 2.11 of GPS alone", [](OutOptRinexObs& o) { o.InclSat = {common::kSysGPS}; }, "2.11"},
      {"phase shifts", [](OutOptRinexObs&) {}, "3.04", "G:L1C 0.25,L2W -0.5"},
      {"phase shifts and RINEX 2.11", [](OutOptRinexObs&) {}, "2.11", "G:L1C 0.25,L2W -0.5"},
      {"a phase-shift table that cannot be read", [](OutOptRinexObs&) {}, "3.04", "no colon"},
      {"thinned, whole seconds", [](OutOptRinexObs& o) { o.Interval = 5; }, "3.04", "", true, seconds},
      {"thinned, loss of lock carried", [](OutOptRinexObs& o) { o.Interval = 5, o.KeepSkippedLLI = true; }, "3.04",
       "", true, seconds},
      {"thinned, loss of lock carried into RINEX 2.11",
       [](OutOptRinexObs& o) { o.Interval = 5, o.KeepSkippedLLI = true; }, "2.11", "", true, seconds},
      {"thinned, epochs off the whole second", [](OutOptRinexObs& o) { o.Interval = 2; }, "3.04", "", true,
       halfSeconds},
      {"thinned within a time window",
       [&](OutOptRinexObs& o) {
         o.Interval = 2;
         o.Stime = data.Data.front().TT.Add(kSecond * 3);
         o.Etime = data.Data.front().TT.Add(kSecond * 12);
       },
       "3.04", "", true, halfSeconds},
      {"a code mask", [](OutOptRinexObs& o) { o.ObsTypes[common::kSysGPS] = {common::MakeObsCode("C1C")}; }},
      {"an elevation mask without navigation data", [](OutOptRinexObs& o) { o.ElmaskVal = "10"; }},
  };
  const ObsD original = data;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t batch : {size_t{1}, size_t{7}}) {
      SCOPED_TRACE(batch);
      data = original;
      if (c.edit) c.edit(data);
      OutOptRinexObs opt;
      c.set(opt);
      const auto wholeFile = dir / "whole.rnx", streamed = dir / "streamed.rnx";
      log.clear();
      ASSERT_TRUE(whole(wholeFile.string(), c.version, opt, c.phaseShift)) << log;
      const std::string wholeLog = log;
      log.clear();
      auto st = made(streamed.string(), c.version, opt, c.phaseShift, c.knownEnds, batch);
      ASSERT_TRUE(st.has_value()) << st.error().What();
      EXPECT_EQ(kavro::testing::ReadFileText(streamed), kavro::testing::ReadFileText(wholeFile));
      // The same messages; the whole data set gave those of the header steps after the epochs.
      auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::string_view l : Split(text, '\n')) out.emplace_back(l);
        std::sort(out.begin(), out.end());
        return out;
      };
      EXPECT_EQ(lines(log), lines(wholeLog));
      if (std::string_view(c.name).starts_with("a header value too wide")) {
        EXPECT_NE(wholeLog.find("does not fit its field"), std::string::npos) << wholeLog;
      }
    }
  }
}

TEST_F(ObsStreamWriterTest, FailuresLeaveNoFile) {
  const Time t0 = data.Data.front().TT;
  struct Case {
    const char* name;
    size_t fail;
    std::function<void(OutOptRinexObs&)> set;
    std::string version;
    std::string want;
  };
  const Case cases[] = {
      {"the source fails", 1, [](OutOptRinexObs&) {}, "3.04", "epoch 1 unreadable"},
      {"the source fails while thinning", 1, [](OutOptRinexObs& o) { o.Interval = 30; }, "2.11",
       "epoch 1 unreadable"},
      {"nothing kept", SIZE_MAX, [&](OutOptRinexObs& o) { o.Etime = t0.Add(-kSecond); }, "3.04",
       "no data left after the time window"},
      {"nothing kept in RINEX 2.11", SIZE_MAX, [&](OutOptRinexObs& o) { o.Etime = t0.Add(-kSecond); }, "2.11",
       "no data left after the time window"},
      {"no version", SIZE_MAX, [](OutOptRinexObs&) {}, "", "not supported RINEX version ''"},
      {"no version, thinned", SIZE_MAX, [](OutOptRinexObs& o) { o.Interval = 30; }, "",
       "not supported RINEX version ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutOptRinexObs opt;
    c.set(opt);
    const auto out = dir / "never.rnx";
    auto st = made(out.string(), c.version, opt, "", true, 1, c.fail);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().What(), c.want);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

// Where every epoch used to be made before the version was looked at (thinning, phase shifts),
// the epochs are still made, for their messages, before an unsupported version is refused; a
// source that fails then says so instead.
TEST_F(ObsStreamWriterTest, UnsupportedVersionMakesTheEpochsWhereTheWholeSetDid) {
  struct Case {
    const char* name;
    double interval;
    size_t fail;
    std::string want;
  };
  const Case cases[] = {
      {"written as made: refused at once", 0, 1, "not supported RINEX version ''"},
      {"thinned: made first", 30, 1, "epoch 1 unreadable"},
      {"thinned: made, then refused", 30, SIZE_MAX, "not supported RINEX version ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutOptRinexObs opt;
    opt.Interval = c.interval;
    auto st = made((dir / "never.rnx").string(), "", opt, "", true, 1, c.fail);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().What(), c.want);
  }
}

// Standard output and devices are written too, the header held back until the last epoch
// settles it.
TEST_F(ObsStreamWriterTest, DevicesAreWritten) {
  log.clear();
  ASSERT_TRUE(made("/dev/null", "3.04", OutOptRinexObs{}, ""));
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace kavro::rinex
