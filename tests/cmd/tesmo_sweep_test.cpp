// The slice of the tesmo sweep that every test run takes: every value of every dimension of the
// generated logs at least once (tesmo_sweep.h); bench/tesmo_sweep.sh runs the whole sweep.

#include <gtest/gtest.h>

#include "support/testdata.h"
#include "tesmo_sweep.h"

namespace kavro::testing {
namespace {

TEST(TesmoSweepTest, EveryRecordOfEveryValueOfEveryDimension) {
  if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  TempDir dir;
  for (const tesmo_sweep::Case& c : tesmo_sweep::Slice()) {
    SCOPED_TRACE(c.Name());
    EXPECT_EQ(tesmo_sweep::Run(c, dir / "case"), "");
  }
}

}  // namespace
}  // namespace kavro::testing
