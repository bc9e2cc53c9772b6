// The slice of the tesmo sweep that every test run takes: every value of every dimension of the
// generated logs at least once (tesmo_sweep.h), one test per log so that a run spreads them over
// its jobs; bench/tesmo_sweep.sh runs the whole sweep.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "support/testdata.h"
#include "tesmo_sweep.h"

namespace kavro::testing {
namespace tesmo_sweep {
// A case in a test's name and messages: its own name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.Name(); }
}  // namespace tesmo_sweep

namespace {

class TesmoSweepTest : public ::testing::TestWithParam<tesmo_sweep::Case> {};

TEST_P(TesmoSweepTest, EveryRecordAgainstTheTruth) {
  if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  TempDir dir;
  EXPECT_EQ(tesmo_sweep::Run(GetParam(), dir / "case"), "");
}

INSTANTIATE_TEST_SUITE_P(Slice, TesmoSweepTest, ::testing::ValuesIn(tesmo_sweep::Slice()),
                         [](const ::testing::TestParamInfo<tesmo_sweep::Case>& info) {
                           std::string name = info.param.Name();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace kavro::testing
