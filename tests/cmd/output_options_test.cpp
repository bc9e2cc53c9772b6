/*
 * Checks that ObsOutputOptions copies the common configuration's time window, satellite filters,
 * sort, interval and LLI setting into the observation output options for every row, while the time
 * system, code mask and elevation mask reach it only when the row's ObsOutputFields asks for them.
 * NavOutputOptions is checked for the same window, filters and sort.
 */
#include "cmd/output_options.h"

#include <gtest/gtest.h>

namespace kavro::cmd {
namespace {

// Each command takes its own set of the optional fields: an elevation or code mask given to a
// converter would change what it writes, and how.
TEST(ObsOutputOptionsTest, OptionalFieldsAsChosen) {
  common::CommonConfig c;
  c.Stime = Time::Date(2024, 1, 31, 0, 0, 0, 0);
  c.Etime = Time::Date(2024, 1, 31, 12, 0, 0, 0);
  c.ExclSat = {common::kSysSBS};
  c.InclPRN = {common::MakePRN(common::kSysGPS, 5)};
  c.DoSort = true;
  c.Interval = 30;
  c.KeepSkippedLLI = false;
  c.OutSysTime = common::kSysGAL;
  c.ElmaskVal = "10";
  common::ObsTypes mask;
  mask[common::kSysGPS] = {common::MakeObsCode("C1C")};

  struct Case {
    const char* name;
    ObsOutputFields fields;
    // What each optional field should read back as: set from c or the mask, or left at its
    // default.
    bool sysTime, codes, elevation;
  };
  const Case cases[] = {
      {"converters, clkcorr, ioncorr", {.timeSystem = true}, true, false, false},
      {"merge", {.timeSystem = true, .mask = &mask, .elevationMask = true}, true, true, true},
      {"rnxcsv, viewer", {.mask = &mask, .elevationMask = true}, false, true, true},
      {"nothing optional", {}, false, false, false},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.name);
    const rinex::OutOptRinexObs o = ObsOutputOptions(c, x.fields);
    EXPECT_EQ(o.Stime, c.Stime);
    EXPECT_EQ(o.Etime, c.Etime);
    EXPECT_EQ(o.ExclSat, c.ExclSat);
    EXPECT_EQ(o.InclPRN, c.InclPRN);
    EXPECT_TRUE(o.SortPRN);
    EXPECT_EQ(o.Interval, 30);
    EXPECT_FALSE(o.KeepSkippedLLI);
    // A time system that was not chosen stays a default-constructed SatSys, not GPS or any other
    // system.
    EXPECT_EQ(o.SysTime, x.sysTime ? common::kSysGAL : common::SatSys());
    // The mask holds codes for one system, GPS, so a passed mask gives size 1 and an absent one
    // gives 0.
    EXPECT_EQ(o.ObsTypes.size(), x.codes ? 1u : 0u);
    EXPECT_EQ(o.ElmaskVal, x.elevation ? "10" : "");
    // No row asks for the azimuth-elevation mask, so it stays false throughout.
    EXPECT_FALSE(o.ElmaskAzEl);
  }

  // The navigation options take no fields, so this one call covers every command.
  const rinex::OutOptRinexNav n = NavOutputOptions(c);
  EXPECT_EQ(n.Stime, c.Stime);
  EXPECT_EQ(n.ExclSat, c.ExclSat);
  EXPECT_EQ(n.InclPRN, c.InclPRN);
  EXPECT_TRUE(n.SortPRN);
}

}  // namespace
}  // namespace kavro::cmd
