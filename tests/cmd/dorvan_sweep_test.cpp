// dorvan over generated RTCM 3 logs across the whole week: every epoch and every record it
// writes set beside the generator's truth. This is a slice of the sweep (every value of every
// dimension at least once, with the cases of known faults); bench/dorvan_sweep.sh runs the whole
// of it against any build.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rtcm3/stream_sweep.h"
#include "rtcm3/sweep_cases.h"
#include "rtcm3/sweep_verdict.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {

namespace {

namespace fs = std::filesystem;
using sweep::Case;

// The slice's cases in shards: each ctest test starts a sanitized test binary, which costs as
// much as a case, so a shard runs a few cases in turn (each named in its failure).
constexpr size_t kShards = 16;

class DorvanSweepTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  TempDir home_;
};

TEST_P(DorvanSweepTest, EveryEpochAndRecordAtItsTrueTime) {
  const std::vector<Case> cases = sweep::Slice();
  for (size_t i = GetParam(); i < cases.size(); i += kShards) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Name());
    TempDir work;
    const sweep::Stream s = sweep::Generate(c);
    std::vector<std::string> inputs;
    for (const auto& f : s.files) {
      WriteFileText(work.Path() / f.name, f.bytes);
      inputs.push_back((work.Path() / f.name).string());
    }
    const fs::path obs = work.Path() / "out.obs", nav = work.Path() / "out.nav";
    const RunResult r =
        RunKavro(sweep::DorvanArgs(c, inputs, obs.string(), nav.string()), {{"HOME", home_.Path().string()}});
    sweep::RunOutput out{r.status, StripLogPrefixes(r.err), "", ""};
    if (fs::exists(obs)) out.obs = ReadFileText(obs);
    if (fs::exists(nav)) out.nav = ReadFileText(nav);
    const sweep::Verdict v = sweep::Judge(c, s, out);
    std::string details;
    for (size_t k = 0; k < v.details.size() && k < 20; ++k) details += "  " + v.details[k] + "\n";
    EXPECT_TRUE(v.ok) << v.summary << "\n" << details << "standard error:\n" << out.err.substr(0, 1500);
  }
}

// "07": the shard's number.
std::string testName(const ::testing::TestParamInfo<size_t>& info) {
  return (info.param < 10 ? "0" : "") + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Slice, DorvanSweepTest, ::testing::Range<size_t>(0, kShards), testName);

// The slice holds every value of every dimension, so that no value is left to the bench alone.
TEST(DorvanSweepCases, SliceCoversEveryValue) { EXPECT_EQ(sweep::Uncovered(sweep::Slice()), ""); }

}  // namespace
}  // namespace kavro::testing
