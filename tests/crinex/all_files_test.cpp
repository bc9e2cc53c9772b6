// Every Compact RINEX file of the shared data decodes completely, and the damaged ones give
// their warnings while keeping every complete epoch.

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "crinex/scanner.h"
#include "crinex_test_util.h"
#include "support/testdata.h"
#include "utils/byte_source.h"

namespace kavro::crinex {
namespace {

using testutil::DecodeText;
using testutil::ReadAll;

std::string warningsText(const testutil::Decoded& d) {
  std::string s;
  for (const auto& w : d.warnings) s += "pos:" + std::to_string(w.Pos) + ", msg:" + w.Msg + "\n";
  return s;
}

TEST(CrinexAllFilesTest, DecodeEveryEpoch) {
  KAVRO_REQUIRE_DATA(testing::DataDir());
  struct Case {
    const char* file;
    size_t epochs;
  };
  // Epoch counts as the shared data's manifest gives them (flags 0 and 1).
  const Case cases[] = {
      // clang-format off
      {"crinex1/AJAC3550.21D", 2}, {"crinex1/KOSG0010.95D", 3}, {"crinex1/aopr0010.17d", 3},
      {"crinex1/barq071q.19d", 91}, {"crinex1/delf0010.21d", 105}, {"crinex1/eijs0010.21d", 79},
      {"crinex1/npaz3550.21d", 129}, {"crinex1/wsra0010.21d", 17}, {"crinex1/york0440.15d", 2880},
      {"crinex1/zegv0010.21d", 19}, {"crinex1/aber0440.16d.Z", 5}, {"crinex1/arol0090.01d.Z", 145},
      {"crinex1/bogi1210.09d.Z", 9}, {"crinex1/seat0440.16d.Z", 298}, {"crinex1/tlse0440.16d.Z", 661},
      // clang-format on
      {"crinex3/ACOR00ESP_R_20213550000_01D_30S_MO.crx", 25},
      {"crinex3/AGGO00ARG_S_20190250000_15M_01S_MO.crx", 900},
      {"crinex3/AJAC00FRA_R_20242090000_01D_30S_MO.crx.gz", 2880},
      {"crinex3/AJAC00FRA_R_20242100000_01D_30S_MO.crx.gz", 2880},
      {"crinex3/BME100HUN_R_20213550000_01D_30S_MO.crx", 25},
      {"crinex3/CEBR00ESP_R_20182000000_01D_30S_MO.crx.gz", 2880},
      {"crinex3/DJIG00DJI_R_20191820000_01D_30S_MO.crx.gz", 2880},
      {"crinex3/DOUR00BEL_R_20200130000_01D_30S_MO.crx", 43},
      {"crinex3/DUTH0630.22D", 3},
      {"crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz", 2880},
      {"crinex3/GRAS00FRA_R_20223151700_15M_01S_MO.crx.gz", 900},
      {"crinex3/NYA100NOR_S_20241240000_01D_30S_MO.crx.gz", 2880},
      {"crinex3/NYA100NOR_S_20241270000_01D_30S_MO.crx.gz", 2880},
      {"crinex3/NYA100NOR_S_20241280000_01D_30S_MO.crx.gz", 2880},
      {"crinex3/P43300USA_R_20190012056_17M_15S_MO.crx", 70},
      {"crinex3/VLNS0010.22D", 3},
      {"crinex3/YEBE00ESP_R_20230891800_01H_30S_MO.crx.gz", 120},
      {"crinex3/flrs0010.12d", 69},
      {"crinex3/pdel0010.21d", 67},
      {"obs-rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx", 19},
      {"crinex3/P43300USA_R_20190012056_17M_15S_MO.crx.bz2", 70},
      {"compressed/sample.crx.gz", 1},
      {"compressed/sample.crx.Z", 1},
      {"compressed/sample.crx.bz2", 1},
      {"archives/delf0010.21d.gz", 105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testing::DataFile(c.file);
    KAVRO_REQUIRE_DATA(path);
    const auto d = DecodeText(ReadAll(path), /*render=*/false);
    EXPECT_FALSE(d.err.has_value()) << d.err->What();
    EXPECT_EQ(d.epochs, c.epochs);
    EXPECT_EQ(warningsText(d), "");
  }
}

}  // namespace
}  // namespace kavro::crinex

namespace kavro::crinex {
namespace {

TEST(CrinexAllFilesTest, DamagedFilesKeepCompleteEpochs) {
  KAVRO_REQUIRE_DATA(testing::DataDir());
  struct Case {
    const char* name;
    const char* file;
    size_t epochs;
    const char* warnings;
    const char* err;
  };
  const Case cases[] = {
      {"cut after the record of the second epoch", "edge-cases/truncateA_U_20190320000_15M_30S_MO.crx", 1,
       "pos:36, msg:input ended inside the epoch: no data after the epoch record\n", ""},
      // The last satellite's line stops inside its second field ("5&", without its line end):
      // that line is not decoded; the ten satellites before it are.
      {"cut inside a data line", "edge-cases/truncateB_U_20190320000_15M_30S_MO.crx", 1,
       "pos:35, msg:input ended inside the data line of satellite 'G15' (no line end): the line is dropped; data of "
       "10 of 11 satellites read\n",
       ""},
      {"empty file", "edge-cases/emptyFile_U_20190320000_15M_30S_MO.crx", 0, "", "crinex: Bad magic value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = testing::DataFile(c.file);
    KAVRO_REQUIRE_DATA(path);
    const auto d = testutil::DecodeText(testutil::ReadAll(path));
    EXPECT_EQ(d.epochs, c.epochs);
    EXPECT_EQ(warningsText(d), c.warnings);
    EXPECT_EQ(d.err ? d.err->What() : "", c.err);
  }
}

}  // namespace
}  // namespace kavro::crinex

namespace kavro::crinex {
namespace {

// Version 1.0 flags after a gap, on a real file: a field left blank, or a satellite missing from
// an epoch, forgets its LLI and SS, so the next value carries only the flags written with it.
// The spots below are values that a decoder remembering flags across the gap marks with a loss
// of lock (49 values of this file do); the count is that of the whole file under the rule.
TEST(CrinexAllFilesTest, Version1FlagsAfterAGap) {
  const auto path = testing::DataFile("crinex1/tlse0440.16d.Z");
  KAVRO_REQUIRE_DATA(path);
  const std::string text = ReadAll(path);
  utils::MemorySource src(text);
  auto sc = NewScanner(src);
  ASSERT_TRUE(sc) << sc.error().What();
  Scanner& s = **sc;
  struct Spot {
    const char* epoch;
    const char* sat;
    size_t code;  // position in the file's code list (L1 P1 C1 L2 ...)
    const char* flags;
    bool seen = false;
  };
  Spot spots[] = {{"08:32:30", "R01", 3, " 7"},
                  {"12:13:30", "R04", 3, " 7"},
                  {"12:56:00", "S27", 9, " 6"},
                  {"13:51:30", "G21", 0, " 5"}};
  size_t lossOfLock = 0;
  while (s.ScanEpoch()) {
    const std::string t = common::DateTimeText(s.Epoch(), '-').substr(11);
    for (const auto& so : s.Data()) {
      for (const auto& o : so.ObsData) lossOfLock += o.LLI == '1';
      for (auto& sp : spots) {
        if (t != sp.epoch || so.SatId != sp.sat) continue;
        ASSERT_LT(sp.code, so.ObsData.size());
        const auto& o = so.ObsData[sp.code];
        EXPECT_EQ(std::string({o.LLI, o.SS}), sp.flags) << sp.epoch << " " << sp.sat;
        sp.seen = true;
      }
    }
  }
  EXPECT_FALSE(s.Err());
  for (const auto& sp : spots) EXPECT_TRUE(sp.seen) << sp.epoch << " " << sp.sat;
  EXPECT_EQ(lossOfLock, 282u);  // 331 when flags are remembered across gaps
}

}  // namespace
}  // namespace kavro::crinex
