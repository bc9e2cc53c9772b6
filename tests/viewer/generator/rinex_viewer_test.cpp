/*
 * Tests the observation view. convToViewerData groups an observation set into per-satellite,
 * per-code series with NaN gap markers. ToJsStringRV prints those series as the page's JavaScript
 * literal. GenRinexViewerHTML reads files, applies options and writes the page. The points helper
 * prints each point as time and value. The fixture writes small RINEX 3.04 files into a temporary
 * directory and holds a two-epoch data set for the page tests. Those tests check content,
 * escaping, options, warnings, and that a failure leaves an earlier page untouched.
 */
#include "viewer/generator/rinex_viewer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/number_text.h"
#include "rinex/obs/obs_test_util.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "viewer/generator/literal_format.h"
#include "viewer/generator/viewer_test_util.h"
#include "viewer/jsdata/asset_store.h"

namespace kavro::viewer {
namespace {

using rinex::testutil::Epoch;
using rinex::testutil::Sat;

const double kNaN = std::nan("");
const Time kT0 = Time::Date(2024, 3, 31, 0, 0, 0, 0);

Time at(int seconds) { return kT0.Add(kSecond * seconds); }

// A point as "time text=value" with the value printed as in the literal.
std::vector<std::string> points(const obsSeries& s) {
  std::vector<std::string> out;
  for (const auto& p : s.Observables) {
    std::string v;
    // Three decimals, as in the literal; a NaN value prints as "NaN".
    common::AppendFixed(v, p.Val, 3);
    out.push_back(TimeText(p.Time).substr(11, 8) + "=" + v);
  }
  return out;
}

TEST(ConvToViewerDataTest, SeriesPerSatelliteAndCodeWithGapMarkers) {
  rinex::ObsD obs;
  auto& types = obs.HeaderData.ObsTypes;
  // Values map to codes by position in this list. G05 {2, 1} is therefore L1C = 2 and C1C = 1. S1C
  // never gets a value.
  types[common::kSysGPS] = {common::MakeObsCode("L1C"), common::MakeObsCode("C1C"), common::MakeObsCode("S1C")};
  types[common::kSysGLO] = {common::MakeObsCode("C1C")};
  types[common::kSysGAL] = {common::MakeObsCode("C1X")};
  obs.Data = {
      Epoch(at(0), {Sat("J01", {1.0}), Sat("E11", {4}), Sat("G05", {2, 1}), Sat("R01", {3})}),
      // A missing value is a point of its own and keeps the series going.
      Epoch(at(30), {Sat("G05", {kNaN, 5}), Sat("R01", {kNaN}), Sat("E11", {6})}),
      // 601 s later: a marker; then exactly 600 s later: none.
      Epoch(at(631), {Sat("G05", {8, 7})}),
      // E11 has a value with no code beyond its list; it is left out.
      Epoch(at(1231), {Sat("G05", {10, 9}), Sat("E11", {11, 99})}),
  };

  const auto data = convToViewerData(obs);
  // J01 is listed first in the first epoch but comes out last, so satellites are ordered by system
  // rather than by first appearance.
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data[0].PRN.String(), "G05");
  EXPECT_EQ(data[1].PRN.String(), "R01");
  EXPECT_EQ(data[2].PRN.String(), "E11");
  EXPECT_EQ(data[3].PRN.String(), "J01");
  EXPECT_TRUE(data[3].Data.empty());  // J has no code list: its values have no code

  // Codes in code order, and S1C, which never got a value, has no series.
  ASSERT_EQ(data[0].Data.size(), 2u);
  EXPECT_EQ(data[0].Data[0].ObsCode.Str.View(), "C1C");
  EXPECT_EQ(data[0].Data[1].ObsCode.Str.View(), "L1C");
  // C1C trace: marker and 1 at 0 s, 5 at 30 s, then a marker and 7 after the 601 s pause, then 9
  // after exactly 600 s with no marker.
  EXPECT_EQ(points(data[0].Data[0]), (std::vector<std::string>{"00:00:00=NaN", "00:00:00=1.000", "00:00:30=5.000",
                                                               "00:10:31=NaN", "00:10:31=7.000", "00:20:31=9.000"}));
  // L1C's NaN at 30 s is an ordinary point, not a marker; the gap marker still comes at 00:10:31.
  EXPECT_EQ(points(data[0].Data[1]), (std::vector<std::string>{"00:00:00=NaN", "00:00:00=2.000", "00:00:30=NaN",
                                                               "00:10:31=NaN", "00:10:31=8.000", "00:20:31=10.000"}));
  ASSERT_EQ(data[1].Data.size(), 1u);
  // R01 has no epoch after 30 s, so its NaN is the series' last point.
  EXPECT_EQ(points(data[1].Data[0]), (std::vector<std::string>{"00:00:00=NaN", "00:00:00=3.000", "00:00:30=NaN"}));
  ASSERT_EQ(data[2].Data.size(), 1u);
  // E11 skips from 30 s to 1231 s, a 1201 s pause, so a marker comes at 00:20:31. Its extra value
  // 99 has no code and is dropped.
  EXPECT_EQ(points(data[2].Data[0]), (std::vector<std::string>{"00:00:00=NaN", "00:00:00=4.000", "00:00:30=6.000",
                                                               "00:20:31=NaN", "00:20:31=11.000"}));
}

// RINEX writes 0.000 for a signal not observed: the chart breaks there as at a blank, in code,
// phase, Doppler and signal-strength columns alike, in RINEX 2 and 3 files as read. Each series
// has its gap marker at 00:00:00, then the epochs 00:00:00, 00:00:30 and 00:01:00.
TEST(ConvToViewerDataTest, ZeroValuesAreGaps) {
  struct Case {
    const char* name;
    const char* file;
    const char* sat;
    const char* code;
    // A value of 0.000 in the file is expected to read as NaN here.
    std::vector<std::string> want;  // the values of the three epochs
  };
  const char* v2 = "rinex/obs_zeros_211.rnx";
  const char* v3 = "rinex/obs_zeros_304.rnx";
  const Case cases[] = {
      {"RINEX 2 code", v2, "G01", "C1", {"20000000.123", "NaN", "20000060.123"}},
      {"RINEX 2 phase, a zero with a flag", v2, "G01", "L1", {"105000000.456", "NaN", "105000060.456"}},
      {"RINEX 2 Doppler", v2, "G01", "D1", {"-1234.567", "NaN", "-1234.550"}},
      {"RINEX 2 signal strength", v2, "G01", "S1", {"45.000", "NaN", "47.000"}},
      {"RINEX 2 zero first", v2, "G02", "L1", {"NaN", "110000030.456", "NaN"}},
      {"RINEX 2 zero and blank alike", v2, "G02", "D1", {"NaN", "987.650", "NaN"}},
      {"RINEX 3 code", v3, "G01", "C1C", {"20000000.123", "NaN", "20000060.123"}},
      {"RINEX 3 phase, a zero with a flag", v3, "G01", "L1C", {"105000000.456", "NaN", "105000060.456"}},
      {"RINEX 3 Doppler", v3, "G01", "D1C", {"-1234.567", "NaN", "-1234.550"}},
      {"RINEX 3 signal strength", v3, "G01", "S1C", {"45.000", "NaN", "47.000"}},
      {"RINEX 3 zero first", v3, "G02", "C1C", {"NaN", "21000030.123", "21000060.123"}},
      {"RINEX 3 zero and blank alike", v3, "G02", "D1C", {"NaN", "987.650", "NaN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture files hold three epochs, 30 s apart, from midnight.
    auto obs = rinex::ReadObsFile(testing::FixtureFile(c.file).string());
    ASSERT_TRUE(obs.has_value()) << obs.error().What();
    const auto data = convToViewerData(*obs);
    auto sat =
        std::find_if(data.begin(), data.end(), [&](const dataAllRinexView& d) { return d.PRN.String() == c.sat; });
    ASSERT_NE(sat, data.end());
    auto series = std::find_if(sat->Data.begin(), sat->Data.end(),
                               [&](const obsSeries& s) { return s.ObsCode.Str.View() == c.code; });
    ASSERT_NE(series, sat->Data.end());
    // Adds the leading marker that every series starts with.
    const std::vector<std::string> want = {"00:00:00=NaN", "00:00:00=" + c.want[0], "00:00:30=" + c.want[1],
                                           "00:01:00=" + c.want[2]};
    EXPECT_EQ(points(*series), want);
  }
}

TEST(ConvToViewerDataTest, EmptyDataSetGivesNoSatellite) {
  rinex::ObsD obs;
  obs.HeaderData.ObsTypes[common::kSysGPS] = {common::MakeObsCode("C1C")};
  // A code list in the header alone yields no satellite.
  EXPECT_TRUE(convToViewerData(obs).empty());
}

TEST(ToJsStringRVTest, LiteralText) {
  std::vector<dataAllRinexView> data(2);
  data[0].PRN = common::MakePRN(common::kSysGPS, 1);
  data[0].Data.push_back(
      {common::MakeObsCode("C1C"),
       {{at(0), kNaN}, {at(0), 20000000.1234}, {Time::Date(2024, 3, 31, 0, 0, 30, 500999999), -1.5}}});
  data[0].Data.push_back({common::MakeObsCode("L1C"), {}});
  data[1].PRN = common::MakePRN(common::kSysGLO, 24);
  // The empty L1C series prints [], and R24, which has no series, prints {}.
  EXPECT_EQ(ToJsStringRV(data),
            "const viewMode = 'obsRinexView';const allData = {"
            "G01:{C1C:[{x:'2024-03-31T00:00:00.000',y:'NaN'},{x:'2024-03-31T00:00:00.000',y:'20000000.123'},"
            "{x:'2024-03-31T00:00:30.500',y:'-1.500'},],L1C:[],},R24:{},};");
  EXPECT_EQ(ToJsStringRV({}), "const viewMode = 'obsRinexView';const allData = {};");
}

// ---- page generation ----

class GenRinexViewerTest : public ::testing::Test {
 protected:
  // Writes a 3.04 file from the given epochs into the temporary directory and returns its path.
  std::string write(const std::string& name, const std::vector<testutil::EpochLines>& epochs) {
    const auto p = dir_ / name;
    testing::WriteFileText(p, testutil::ObsText(epochs));
    return p.string();
  }
  std::string page(const std::string& out) { return testing::ReadFileText(out); }

  testing::TempDir dir_;
  // With the G: C1C L1C, R: C1C and E: C1X L5X lists, G05 is in both epochs, R01 only in the first
  // and E11 only in the second.
  const std::vector<testutil::EpochLines> day_ = {
      {at(0), {{"G05", {20000000.1, 105000000.2}}, {"R01", {19000000.3}}}},
      {at(30), {{"G05", {20000030.1, 105000030.2}}, {"E11", {23000000.4, 120000000.5}}}},
  };
};

TEST_F(GenRinexViewerTest, WritesTheWholePage) {
  const std::string obs = write("a.rnx", day_);
  const std::string out = (dir_ / "page.html").string();
  testing::LogCapture log;
  // Here the page is built with no navigation files and default options.
  auto st = GenRinexViewerHTML({obs}, {}, out, {});
  ASSERT_TRUE(st.has_value()) << st.error().What();
  const std::string html = page(out);
  EXPECT_TRUE(html.starts_with("\n<!DOCTYPE html>"));
  EXPECT_TRUE(html.ends_with("</html>"));
  EXPECT_NE(html.find("<dd>" + obs + "</dd>"), std::string::npos);
  EXPECT_NE(html.find("Licenses included:\n" + std::string(jsdata::LicenseText()) + "\n-->"), std::string::npos);
  // Every stored script and style sheet is written in whole, each once.
  for (const char* name : {"jslib/module_min/chartjs/chart.min.js", "jslib/module_min/jquery/jquery-3.6.0.min.js",
                           "jslib/js/graph.js", "jslib/css/reset.css", "jslib/css/layout.css"}) {
    SCOPED_TRACE(name);
    const auto content = jsdata::Asset(name);
    ASSERT_TRUE(content.has_value());
    const size_t first = html.find(*content);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(html.find(*content, first + 1), std::string::npos);
  }
  // The literal stands in data blocks, cut after the object's opening brace and each satellite.
  EXPECT_NE(
      html.find("<script type=\"text/plain\" class=\"kavro-data\">\nconst viewMode = 'obsRinexView';const allData = {"
                "</script>\n<script type=\"text/plain\" class=\"kavro-data\">"
                "G05:{C1C:[{x:'2024-03-31T00:00:00.000',y:'NaN'},{x:'2024-03-31T00:00:00.000',y:'20000000.100'},"),
      std::string::npos);
  // E11 starts at 30 s, so its leading marker carries that time.
  EXPECT_NE(html.find("E11:{C1X:[{x:'2024-03-31T00:00:30.000',y:'NaN'}"), std::string::npos);
  // A successful run logs nothing.
  EXPECT_TRUE(log.Lines().empty()) << log.All();
}

TEST_F(GenRinexViewerTest, FileNamesAreJoinedAndEscaped) {
  const std::string a = write("a.rnx", day_);
  const std::string b = write("b<script>alert('x')</script>&.rnx", {{at(60), {{"G05", {1, 2}}}}});
  const std::string out = (dir_ / "page.html").string();
  ASSERT_TRUE(GenRinexViewerHTML({a, b}, {}, out, {}).has_value());
  const std::string html = page(out);
  // Names are joined with ", ". In b's name, < becomes &lt;, ' becomes &#39; and & becomes &amp;.
  EXPECT_NE(html.find("<dd>" + a + ", " + dir_.Path().string() +
                      "/b&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;.rnx</dd>"),
            std::string::npos);
  EXPECT_EQ(html.find("<script>alert("), std::string::npos);
}

TEST_F(GenRinexViewerTest, CodeMaskAndSelectionApply) {
  const std::string obs = write("a.rnx", day_);
  const std::string out = (dir_ / "page.html").string();
  rinex::OutOptRinexObs opt;
  opt.ObsTypes[common::kSysGPS] = {common::MakeObsCode("C1C")};
  // The mask keeps only C1C for GPS, and ExclSat drops the GLONASS system, so L1C and R01 both
  // vanish.
  opt.ExclSat = {common::kSysGLO};
  ASSERT_TRUE(GenRinexViewerHTML({obs}, {}, out, opt).has_value());
  const std::string html = page(out);
  EXPECT_NE(html.find("G05:{C1C:["), std::string::npos);
  EXPECT_EQ(html.find("L1C:["), std::string::npos);
  EXPECT_EQ(html.find("R01:{"), std::string::npos);
}

// Without navigation files the elevation mask cannot be computed: it removes nothing and says
// so once.
TEST_F(GenRinexViewerTest, ElevationMaskWithoutNavigationWarnsOnce) {
  const std::string obs = write("a.rnx", day_);
  const std::string out = (dir_ / "page.html").string();
  rinex::OutOptRinexObs opt;
  // The mask value is given as text.
  opt.ElmaskVal = "80";
  testing::LogCapture log;
  ASSERT_TRUE(GenRinexViewerHTML({obs}, {}, out, opt).has_value());
  EXPECT_EQ(log.Count("elevation mask not applied: no navigation data was read"), 1u) << log.All();
  // The warning is the only log line.
  EXPECT_EQ(log.Lines().size(), 1u) << log.All();
  // R01 is still in the page, so the mask removed nothing.
  EXPECT_NE(page(out).find("R01:{C1C:["), std::string::npos);
}

TEST_F(GenRinexViewerTest, FailuresLeaveNoPage) {
  const std::string obs = write("a.rnx", day_);
  const std::string bad = (dir_ / "bad.rnx").string();
  testing::WriteFileText(bad, "not a RINEX file\n");
  const std::string out = (dir_ / "page.html").string();
  // Each case must leave this earlier content unchanged.
  testing::WriteFileText(out, "old page");

  struct Case {
    const char* name;
    std::vector<std::string> obs;
    std::string out;
    const char* wantErr;
    const char* wantLog;
  };
  // Writing to /dev/full fails on Linux with no space left.
  const Case cases[] = {
      {"merge fails", {bad}, out, "no data found", ""},
      {"output cannot be created",
       {obs},
       (dir_ / "no/such/dir/page.html").string(),
       "failed to create '",
       "error in outputing HTML: failed to create '"},
      {"write fails",
       {obs},
       "/dev/full",
       "failed to write '/dev/full': ",
       "error in output HTML: failed to write '/dev/full': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    auto st = GenRinexViewerHTML(c.obs, {}, c.out, {});
    ASSERT_FALSE(st.has_value());
    EXPECT_NE(st.error().What().find(c.wantErr), std::string::npos) << st.error().What();
    EXPECT_TRUE(log.Contains(c.wantLog)) << log.All();
    EXPECT_EQ(page(out), "old page");
  }
  // Nothing is left behind beside the target either.
  size_t files = 0;
  // a.rnx, bad.rnx and page.html are the only files, so no failed write leaves an extra file
  // beside the target.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.Path())) ++files;
  EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace kavro::viewer
