// Header values from the configuration's obsheader keys (read here, applied by Update) and from
// the command line (Modify), layered on a header read from a file.

#include "cmd/obs_header_config.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using cmd::ReadObsHeaderConfig;

using common::ConfigValue;

// Builds the registry from (key, value) pairs; cleared again when the object goes.
struct ConfigScope {
  // Each pair is set on one fresh root map, and the registry is reset before the root is set, so
  // no value from an earlier case or test is left behind; the destructor resets it again so later
  // tests see no configuration.
  explicit ConfigScope(std::vector<std::pair<std::string, ConfigValue>> kv) {
    ConfigValue root = ConfigValue::MakeMap();
    for (auto& [k, v] : kv) root.SetPath(k, std::move(v));
    common::Registry().Reset();
    common::Registry().SetRoot(std::move(root));
  }
  ~ConfigScope() { common::Registry().Reset(); }
};

// Comments and License are configured as lists of strings; this wraps each item as a string value.
ConfigValue List(std::vector<std::string> items) {
  ConfigValue l = ConfigValue::MakeList();
  for (auto& s : items) l.list.push_back(ConfigValue::String(std::move(s)));
  return l;
}

// A header as if read from a file: every checked field holds a value the cases do not configure,
// so a change or a kept value shows. LeapSec 17 and LeapSecF 18 differ, so a configured 18 shows
// which of the two was set.
RinexObsHeader Header() {
  RinexObsHeader h;
  h.Version = "3.04";
  h.Marker = Marker{"MARK", "1", "GEODETIC", 1.0, 2.0, 3.0};
  h.Antenna.DH = 0.1;
  h.Antenna.DE = 0.2;
  h.Antenna.DN = 0.3;
  h.RcvClkOffsAppl = 1;
  h.ExistsRcvClkOffs = true;
  h.LeapSeconds.LeapSec = 17;
  h.LeapSeconds.LeapSecF = 18;
  h.LeapSeconds.Sys = common::kSysGPS;
  h.ExistsLeapSec = true;
  h.Comments = {"from file"};
  h.License = {"file licence"};
  return h;
}

// An empty configuration passed to Update must leave each field as read.
TEST(ObsHeaderValues, NoConfigurationChangesNothing) {
  RinexObsHeader h = Header();
  Update(h, NewObsHeaderConfig());
  EXPECT_EQ(h.Marker.X, 1.0);
  EXPECT_EQ(h.Antenna.DH, 0.1);
  EXPECT_EQ(h.RcvClkOffsAppl, 1);
  EXPECT_EQ(h.LeapSeconds.LeapSec, 17);
  EXPECT_EQ(h.Comments, std::vector<std::string>{"from file"});
}

TEST(ObsHeaderValues, ConfiguredValues) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, ConfigValue>> kv;
    std::function<void(const RinexObsHeader&)> check;
  };
  // Each case gets its own registry and its own copy of Header(), so cases cannot leak into one
  // another.
  const Case cases[] = {
      {"a section without RcvClkOffsAppl leaves the record alone",
       {{"obsheader.observer", ConfigValue::String("ME")}},
       [](const RinexObsHeader& h) {
         // Setting another obsheader key does not touch RcvClkOffsAppl, which stays at the file's
         // 1.
         EXPECT_EQ(h.RcvClkOffsAppl, 1);
         EXPECT_EQ(h.Observer, "ME");
       }},
      {"RcvClkOffsAppl 2 is no value",
       {{"obsheader.RcvClkOffsAppl", ConfigValue::Int(2)}},
       [](const RinexObsHeader& h) { EXPECT_EQ(h.RcvClkOffsAppl, 1); }},
      {"RcvClkOffsAppl 0 is applied",
       {{"obsheader.RcvClkOffsAppl", ConfigValue::Int(0)}},
       [](const RinexObsHeader& h) {
         // Unlike 2 in the case before, 0 replaces the file's 1, and the record stays marked as
         // present.
         EXPECT_EQ(h.RcvClkOffsAppl, 0);
         EXPECT_TRUE(h.ExistsRcvClkOffs);
       }},
      {"position needs all three",
       {{"obsheader.marker.X", ConfigValue::Float(10)}, {"obsheader.marker.Y", ConfigValue::Float(20)}},
       [](const RinexObsHeader& h) { EXPECT_EQ(h.Marker.X, 1.0); }},
      {"position of three",
       {{"obsheader.marker.X", ConfigValue::Float(10)},
        {"obsheader.marker.Y", ConfigValue::Float(20)},
        {"obsheader.marker.Z", ConfigValue::String("30.5")}},
       [](const RinexObsHeader& h) { EXPECT_EQ(h.Marker.Z, 30.5); }},
      {"antenna height with zero eccentricities",
       {{"obsheader.antenna.dh", ConfigValue::Float(1.5)},
        {"obsheader.antenna.de", ConfigValue::Int(0)},
        {"obsheader.antenna.dn", ConfigValue::Int(0)}},
       [](const RinexObsHeader& h) {
         // All three antenna keys are given, and integer zeros count as given, so the whole record
         // is replaced.
         EXPECT_EQ(h.Antenna.DH, 1.5);
         EXPECT_EQ(h.Antenna.DE, 0);
         EXPECT_EQ(h.Antenna.DN, 0);
       }},
      {"antenna height alone is not applied",
       {{"obsheader.antenna.dh", ConfigValue::Float(1.5)}},
       [](const RinexObsHeader& h) { EXPECT_EQ(h.Antenna.DH, 0.1); }},
      {"leap seconds keep the rest of the record",
       {{"obsheader.LeapSeconds", ConfigValue::Int(18)}},
       [](const RinexObsHeader& h) {
         // Only LeapSec goes from 17 to 18; LeapSecF and the system come from the file.
         EXPECT_EQ(h.LeapSeconds.LeapSec, 18);
         EXPECT_EQ(h.LeapSeconds.LeapSecF, 18);
         EXPECT_EQ(h.LeapSeconds.Sys, common::kSysGPS);
       }},
      {"comments appended, licence replaced, control characters blanked",
       {{"obsheader.Comments", List({"configured"})}, {"obsheader.License", List({"CC\tBY"})}},
       [](const RinexObsHeader& h) {
         // The configured comment follows the file's one; the licence list replaces the file's,
         // and its tab becomes one blank.
         EXPECT_EQ(h.Comments, (std::vector<std::string>{"from file", "configured"}));
         EXPECT_EQ(h.License, std::vector<std::string>{"CC BY"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigScope scope(c.kv);
    RinexObsHeader h = Header();
    Update(h, ReadObsHeaderConfig());
    c.check(h);
  }
}

// Modify after Update: command-line options override values from the configuration as well as from
// the file.
TEST(ObsHeaderValues, OptionsAfterConfiguration) {
  ConfigScope scope(
      {{"obsheader.License", List({"configured licence"})}, {"obsheader.marker.name", ConfigValue::String("CONF")}});
  RinexObsHeader h = Header();
  Update(h, ReadObsHeaderConfig());
  EXPECT_EQ(h.Marker.Name, "CONF");
  common::HeaderOpt o;
  o.Mname = "OPT";
  // "0" is a number and is applied, so X goes from 1.0 to 0; Y's " 5" is not, so Y keeps the
  // file's 2.0.
  o.AprX = "0";
  o.AprY = " 5";  // leading blank: not a number
  // Unlike the configuration, a single antenna option is applied alone; DE keeps the file's 0.2.
  o.AntdH = "2.5";
  o.License = {"option licence"};
  Modify(h, o);
  EXPECT_EQ(h.Marker.Name, "OPT");
  EXPECT_EQ(h.Marker.X, 0);
  EXPECT_EQ(h.Marker.Y, 2.0);
  EXPECT_EQ(h.Antenna.DH, 2.5);
  EXPECT_EQ(h.Antenna.DE, 0.2);
  EXPECT_EQ(h.License, std::vector<std::string>{"option licence"});
}

// The layered values reach the written header.
TEST(ObsHeaderValues, WrittenHeader) {
  auto p = testing::DataFile("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  KAVRO_REQUIRE_DATA(p);
  auto d = ReadObsFile(p.string());
  ASSERT_TRUE(d.has_value());
  // Two epochs are enough to write a complete file.
  d->Data.resize(2);
  ConfigScope scope({{"obsheader.antenna.dh", ConfigValue::Float(1.5)},
                     {"obsheader.antenna.de", ConfigValue::Int(0)},
                     {"obsheader.antenna.dn", ConfigValue::Int(0)},
                     {"obsheader.observer", ConfigValue::String("CONFIGURED")}});
  // Configuration first, then the option: the option's observer replaces the configured one.
  Update(d->HeaderData, ReadObsHeaderConfig());
  common::HeaderOpt o;
  o.Observer = "FROM OPTION";
  Modify(d->HeaderData, o);
  testing::TempDir dir;
  ASSERT_TRUE(d->Output((dir / "o.rnx").string(), OutOptRinexObs{}).has_value());
  std::string text = testing::ReadFileText(dir / "o.rnx");
  // The antenna line from the configured values, as written: three fields 14 characters wide with
  // four decimals, and the label after them.
  EXPECT_NE(text.find("        1.5000        0.0000        0.0000                  ANTENNA: DELTA H/E/N"),
            std::string::npos);
  EXPECT_NE(text.find("FROM OPTION"), std::string::npos);
  // The configured observer is gone from the written file.
  EXPECT_EQ(text.find("CONFIGURED"), std::string::npos);
}

}  // namespace
}  // namespace kavro::rinex
