// dorvan over generated RTCM 3 logs across the whole week: every epoch and every record it
// writes set beside the generator's truth. This is a slice of the sweep (every value of every
// dimension at least once, with the cases of known faults); bench/dorvan_sweep.sh runs the whole
// of it against any build.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "rtcm3/stream_sweep.h"
#include "rtcm3/sweep_cases.h"
#include "rtcm3/sweep_verdict.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {

namespace sweep {
// Shown by gtest (and in the test list of ctest) for a case: its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.Name(); }
}  // namespace sweep

namespace {

namespace fs = std::filesystem;
using sweep::Case;

class DorvanSweepTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  TempDir work_, home_;
};

TEST_P(DorvanSweepTest, EveryEpochAndRecordAtItsTrueTime) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.Name());
  const sweep::Stream s = sweep::Generate(c);
  std::vector<std::string> inputs;
  for (const auto& f : s.files) {
    WriteFileText(work_ / f.name, f.bytes);
    inputs.push_back((work_ / f.name).string());
  }
  const fs::path obs = work_ / "out.obs", nav = work_ / "out.nav";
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

// "07": the case's number; gtest shows its name beside it.
std::string testName(const ::testing::TestParamInfo<Case>& info) {
  return (info.index < 10 ? "0" : "") + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Slice, DorvanSweepTest, ::testing::ValuesIn(sweep::Slice()), testName);

// The slice holds every value of every dimension, so that no value is left to the bench alone.
TEST(DorvanSweepCases, SliceCoversEveryValue) { EXPECT_EQ(sweep::Uncovered(sweep::Slice()), ""); }

}  // namespace
}  // namespace kavro::testing
