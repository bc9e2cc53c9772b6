// The writer that writes epochs as they are made: the same file and the same messages as the
// whole-data-set writer, whatever the guessed header was, and no file where the write fails.

#include "rinex/obs/obs_stream_writer.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "rinex/obs/obs_reader.h"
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

  // Streams a copy of data to path, one epoch a batch, with the header guessed from first and
  // last; fail makes the batch source fail at that epoch.
  std::optional<Status> stream(const std::string& path, const OutOptRinexObs& opt, std::optional<Time> first,
                               std::optional<Time> last, size_t fail = SIZE_MAX) {
    ObsD head = data;
    head.Data.clear();
    size_t next = 0;
    EpochBatches batches = [&](std::vector<ObsData>& out) -> Result<size_t> {
      if (next == fail) return Failf("epoch %d unreadable", next);
      if (next == data.Data.size()) return size_t{0};
      out.push_back(data.Data[next++]);
      return size_t{1};
    };
    return StreamToFile(path, head, opt, HeaderGuess::Within(first, last, opt), batches);
  }

  ObsD data;
  std::string log;
  kavro::testing::TempDir dir;
};

TEST_F(ObsStreamWriterTest, SameFileAndMessagesAsTheWholeDataSet) {
  struct Case {
    const char* name;
    std::function<void(OutOptRinexObs&)> set;
    bool knownEnds;  // the guess knows the first and last epoch
    std::function<void(ObsD&)> edit = nullptr;  // a change of the file's header
  };
  const Case cases[] = {
      {"defaults", [](OutOptRinexObs&) {}, true},
      {"unknown ends: TIME OF LAST OBS guessed absent", [](OutOptRinexObs&) {}, false},
      {"a system dropped: the header shrinks", [](OutOptRinexObs& o) { o.ExclSat = {common::kSysGLO}; }, true},
      {"a satellite dropped", [](OutOptRinexObs& o) { o.ExclPRN = {common::MakePRN(common::kSysGPS, 3)}; }, true},
      {"GLONASS time", [](OutOptRinexObs& o) { o.SysTime = common::kSysGLO; }, true},
      {"sorted", [](OutOptRinexObs& o) { o.SortPRN = true; }, true},
      // The guessed header holds the same value: its message is the real header's, said once.
      {"a header value too wide for its field", [](OutOptRinexObs&) {}, true,
       [](ObsD& o) { o.HeaderData.Marker.X = 1e12; }},
  };
  const ObsD original = data;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data = original;
    if (c.edit) c.edit(data);
    OutOptRinexObs opt;
    c.set(opt);
    const auto whole = dir / "whole.rnx", streamed = dir / "streamed.rnx";
    log.clear();
    ObsD copy = data;
    ASSERT_TRUE(copy.Output(whole.string(), opt).has_value());
    const std::string wholeLog = log;
    log.clear();
    std::optional<Time> first, last;
    if (c.knownEnds) {
      first = data.Data.front().TT;
      last = data.Data.back().TT;
    }
    auto st = stream(streamed.string(), opt, first, last);
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(st->has_value()) << st->error().What();
    EXPECT_EQ(kavro::testing::ReadFileText(streamed), kavro::testing::ReadFileText(whole));
    EXPECT_EQ(log, wholeLog);
    if (c.edit) {
      EXPECT_NE(wholeLog.find("does not fit its field"), std::string::npos) << wholeLog;
    }
  }
}

TEST_F(ObsStreamWriterTest, FailuresLeaveNoFile) {
  const Time t0 = data.Data.front().TT;
  struct Case {
    const char* name;
    size_t fail;
    std::function<void(OutOptRinexObs&)> set;
    std::string want;
  };
  const Case cases[] = {
      {"the source fails", 1, [](OutOptRinexObs&) {}, "epoch 1 unreadable"},
      {"nothing kept", SIZE_MAX, [&](OutOptRinexObs& o) { o.Etime = t0.Add(-kSecond); },
       "no data left after the time window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutOptRinexObs opt;
    c.set(opt);
    const auto out = dir / "never.rnx";
    auto st = stream(out.string(), opt, data.Data.front().TT, data.Data.back().TT, c.fail);
    ASSERT_TRUE(st.has_value());
    ASSERT_FALSE(st->has_value());
    EXPECT_EQ(st->error().What(), c.want);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

TEST_F(ObsStreamWriterTest, NoRegularFileIsLeftToTheCaller) {
  auto st = stream("/dev/null", OutOptRinexObs{}, std::nullopt, std::nullopt);
  EXPECT_FALSE(st.has_value());
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace kavro::rinex
