/*
 * Tests the reading of the configuration's qc section into a QcOption. The fixture puts a tree of
 * values into the common registry, and GetQcConfigFromConfFile reads it back field by field. One
 * case checks that valid keys are taken. The other checks that rejected values leave the defaults
 * and log one warning each, in the reader's order rather than the order the keys were set.
 */
#include "cmd/qc_config.h"

#include <gtest/gtest.h>

#include "common/config.h"
#include "common/log.h"
#include "support/log_capture.h"

namespace kavro::cmd {
namespace {

using common::ConfigValue;
using qc::DefaultQcOption;
using qc::QcOption;
using qc::RefPosType;
using qc::SlipDetectionType;

class QcConfigTest : public ::testing::Test {
 protected:
  // The registry is shared by the whole process, so its root is cleared after each test and no
  // tree reaches the next one.
  void TearDown() override { common::Registry().Reset(); }
  // Dotted keys such as qc.slip.gf.win become nested maps. The whole root is replaced, so nothing
  // from an earlier Set remains.
  void Set(std::initializer_list<std::pair<const char*, ConfigValue>> kv) {
    ConfigValue root = ConfigValue::MakeMap();
    for (const auto& [k, v] : kv) root.SetPath(k, v);
    common::Registry().SetRoot(std::move(root));
  }
};

TEST_F(QcConfigTest, ValidKeysTaken) {
  Set({{"qc.elmask", ConfigValue::Float(7.5)},
       {"qc.elmaskSlipCount", ConfigValue::Int(0)},
       {"qc.elmaskNumObsCount", ConfigValue::Float(12.5)},
       {"qc.maxTimeGap", ConfigValue::String("5m")},
       {"qc.slip.mp.type", ConfigValue::String("sigma")},
       {"qc.slip.mp.ref", ConfigValue::String("single")},
       {"qc.slip.gf.thresh", ConfigValue::Float(0.1)},
       {"qc.slip.gf.win", ConfigValue::Int(30)},
       {"qc.slip.mw.thresh", ConfigValue::Float(2.0)}});
  const QcOption o = GetQcConfigFromConfFile();
  // The one qc.elmask value reaches the general slip mask and the MP and MW masks alike.
  EXPECT_EQ(o.ElmaskSlipDetect, 7.5);
  EXPECT_EQ(o.SlipDetOptMP.Elmask, 7.5);
  EXPECT_EQ(o.SlipDetOptMW.Elmask, 7.5);
  // 0 is accepted; the accepted range is 0 or more and below 90.
  EXPECT_EQ(o.ElmaskSlipCount, 0);
  EXPECT_EQ(o.ElmaskNumObsCount, 12.5);
  // "5m" is read as five minutes.
  EXPECT_EQ(o.MaxTimeGap, kMinute * 5);
  EXPECT_EQ(o.SlipDetOptMP.SlipDetectionType, SlipDetectionType::Sigma);
  EXPECT_EQ(o.SlipDetOptMP.RefPosType, RefPosType::Single);
  EXPECT_EQ(o.SlipDetOptGF.Threshold, 0.1);
  EXPECT_EQ(o.SlipDetOptGF.WindowSize, 30);
  EXPECT_EQ(o.SlipDetOptMW.Threshold, 2.0);
  EXPECT_EQ(o.SlipDetOptMW.SlipDetectionType, SlipDetectionType::Sigma);
}

TEST_F(QcConfigTest, InvalidValuesLeaveTheDefaultsWithAWarning) {
  // Each value is rejected for its own reason. 90 is not below 90, and -1 is under 0. NaN is a
  // string. 300 has no unit. A window of 0 is not above 0. "Velo" has a capital, "mean" is not ra
  // or single, and a threshold of 0 is not above 0.
  Set({{"qc.elmask", ConfigValue::Int(90)},
       {"qc.elmaskSlipCount", ConfigValue::Int(-1)},
       {"qc.elmaskNumObsCount", ConfigValue::String("NaN")},
       {"qc.maxTimeGap", ConfigValue::Int(300)},
       {"qc.slip.mp.win", ConfigValue::Int(0)},
       {"qc.slip.gf.type", ConfigValue::String("Velo")},
       {"qc.slip.gf.ref", ConfigValue::String("mean")},
       {"qc.slip.mw.thresh", ConfigValue::Float(0)}});
  // The capture starts before the read, so it collects all the warnings.
  testing::LogCapture log;
  const QcOption o = GetQcConfigFromConfFile();
  const QcOption& d = DefaultQcOption();
  EXPECT_EQ(o.ElmaskSlipDetect, d.ElmaskSlipDetect);
  EXPECT_EQ(o.ElmaskSlipCount, d.ElmaskSlipCount);
  EXPECT_EQ(o.ElmaskNumObsCount, d.ElmaskNumObsCount);
  EXPECT_EQ(o.MaxTimeGap, d.MaxTimeGap);
  // Whole option groups are compared, so a rejected key leaves every field of its group at the
  // default.
  EXPECT_EQ(o.SlipDetOptMP, d.SlipDetOptMP);
  EXPECT_EQ(o.SlipDetOptGF, d.SlipDetOptGF);
  EXPECT_EQ(o.SlipDetOptMW, d.SlipDetOptMW);
  const std::string mask = "expected an elevation angle of 0 or more and below 90 degrees";
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "configuration: qc.elmask: " + mask + ", found 90; ignored\n",
                                "configuration: qc.elmaskSlipCount: " + mask + ", found -1; ignored\n",
                                "configuration: qc.elmaskNumObsCount: " + mask + ", found 'NaN'; ignored\n",
                                "configuration: qc.maxTimeGap: expected a duration such as 120s or 2m0s, found 300; "
                                "ignored\n",
                                "configuration: qc.slip.gf.ref: expected ra or single, found 'mean'; ignored\n",
                                "configuration: qc.slip.gf.type: expected offset, sigma or velo, found 'Velo'; "
                                "ignored\n",
                                "configuration: qc.slip.mp.win: expected a whole number of epochs above 0, found 0; "
                                "ignored\n",
                                "configuration: qc.slip.mw.thresh: expected a number above 0, found 0; ignored\n",
                            }));
}

}  // namespace
}  // namespace kavro::cmd
