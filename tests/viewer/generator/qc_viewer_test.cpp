/*
 * Tests how a quality check's per-satellite logs become the QC page. constructQcData builds six
 * series per satellite with NaN gap markers. constructSlipData places each cycle slip on a logged
 * epoch. The ToJs functions print both as JavaScript literals, and GenQCViewerHTML runs the check
 * on RINEX files and writes the page. makeCheck builds one QualityData whose values can be traced
 * by hand, and points prints series compactly so that expectations read as strings. The page tests
 * work in temporary directories with captured logs, and two of them read station files from the
 * test data.
 */
#include "viewer/generator/qc_viewer.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/number_text.h"
#include "qc/qc_test_util.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "viewer/generator/literal_format.h"
#include "viewer_test_util.h"

namespace kavro::viewer {
namespace {

// Stands for a missing elevation or value.
const double kNaN = std::nan("");
// at(s) is this epoch plus s seconds.
const Time kT0 = Time::Date(2020, 6, 25, 0, 0, 0, 0);

Time at(int seconds) { return kT0.Add(kSecond * seconds); }

// A log whose six series take value base + 10 * type + k at epoch k.
qc::QcLog makeLog(const std::vector<Time>& times, double base) {
  // The six loggers follow the order MP1, MP2, MP5, GF, MW, IOD1, which the tests match against
  // kQcTypes. For example, G05 (base 1) has value 1 + 10*5 + 0 = 51 for IOD1 at its first epoch.
  qc::QcLog log;
  utils::AverageLogger* logs[] = {&log.MP1, &log.MP2, &log.MP5, &log.GF, &log.MW, &log.IOD1};
  for (size_t type = 0; type < 6; ++type) {
    for (size_t k = 0; k < times.size(); ++k) {
      logs[type]->Toc.push_back(times[k]);
      logs[type]->Val.push_back(base + 10.0 * static_cast<double>(type) + static_cast<double>(k));
    }
  }
  for (size_t k = 0; k < times.size(); ++k) {
    log.Az.push_back(100.0 + static_cast<double>(k));
    // The NaN elevation at the second epoch checks that a missing elevation passes through as NaN.
    log.El.push_back(k == 1 ? kNaN : 10.0 + static_cast<double>(k));
  }
  return log;
}

qc::CycleSlip slip(Time t) {
  qc::CycleSlip s;
  s.Toc = t;
  s.DetectionType = "Offset-Mean";
  return s;
}

std::string points(const std::vector<ObservableQC>& pts) {
  std::string out;
  for (const auto& p : pts) {
    // TimeText gives "YYYY-MM-DDTHH:MM:SS.mmm", so characters 11 to 18 are HH:MM:SS. The value
    // gets three decimals and az/el two, as in the literal.
    out += TimeText(p.Time).substr(11, 8) + "=";
    common::AppendFixed(out, p.Val, 3);
    out += "/";
    common::AppendFixed(out, p.Az, 2);
    out += "/";
    common::AppendFixed(out, p.El, 2);
    out += " ";
  }
  return out;
}

qc::QualityData makeCheck() {
  qc::QualityData qd;
  const common::PRN g05 = common::MakePRN(common::kSysGPS, 5), r01 = common::MakePRN(common::kSysGLO, 1),
                    e11 = common::MakePRN(common::kSysGAL, 11);
  // G05: 30 s apart, then a pause of exactly 600 s (no marker), then 601 s (a marker).
  qd.Qclog[g05] = makeLog({at(0), at(30), at(630), at(1231)}, 1);
  qd.Qclog[r01] = makeLog({}, 0);  // no epochs: six empty series
  qd.Qclog[e11] = makeLog({at(60)}, 500);
  // One slip lies on a logged epoch (30 s), one between epochs 0 and 30 (15 s), and one after the
  // last epoch (1300 s). They are listed out of time order, and the marks keep that order.
  qd.CycleSlips[g05].MP1 = {slip(at(30)), slip(at(15)), slip(at(1300))};
  qd.CycleSlips[g05].GF = {slip(at(630))};
  // Empty slip lists still give these satellites an entry in the marks.
  qd.CycleSlips[r01] = {};
  qd.CycleSlips[e11] = {};
  return qd;
}

TEST(ConstructQcDataTest, SixSeriesPerSatelliteWithGapMarkers) {
  const auto data = constructQcData(makeCheck());
  // Satellites come out as GPS, GLONASS, Galileo.
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].PRN.String(), "G05");
  EXPECT_EQ(data[1].PRN.String(), "R01");
  EXPECT_EQ(data[2].PRN.String(), "E11");
  for (const auto& d : data) {
    ASSERT_EQ(d.Data.size(), 6u);
    for (size_t type = 0; type < 6; ++type) EXPECT_EQ(d.Data[type].QcType, kQcTypes[type]);
  }
  // Trace of G05 MP1. A marker comes before the first point. Then 1 at 0 s, and 2 at 30 s with NaN
  // elevation. The 600 s pause to 630 s gives no marker, then 3. The 601 s pause to 1231 s gives a
  // marker stamped with the next epoch's time, then 4.
  EXPECT_EQ(points(data[0].Data[0].Observables),
            "00:00:00=NaN/NaN/NaN 00:00:00=1.000/100.00/10.00 00:00:30=2.000/101.00/NaN "
            "00:10:30=3.000/102.00/12.00 00:20:31=NaN/NaN/NaN 00:20:31=4.000/103.00/13.00 ");
  EXPECT_EQ(points(data[0].Data[5].Observables),
            "00:00:00=NaN/NaN/NaN 00:00:00=51.000/100.00/10.00 00:00:30=52.000/101.00/NaN "
            "00:10:30=53.000/102.00/12.00 00:20:31=NaN/NaN/NaN 00:20:31=54.000/103.00/13.00 ");
  // A satellite with no epochs still has all six series, each empty.
  for (const auto& s : data[1].Data) EXPECT_TRUE(s.Observables.empty());
  // E11 MW is 500 + 10*4 + 0 = 540, after the leading marker.
  EXPECT_EQ(points(data[2].Data[4].Observables), "00:01:00=NaN/NaN/NaN 00:01:00=540.000/100.00/10.00 ");
}

TEST(ConstructSlipDataTest, MarksTakeTheFirstLoggedEpochAtOrAfterTheSlip) {
  const auto marks = constructSlipData(makeCheck());
  ASSERT_EQ(marks.size(), 3u);
  const auto& g05 = marks.at(common::MakePRN(common::kSysGPS, 5));
  ASSERT_EQ(g05.size(), 2u);  // only the types with slips, in type order
  EXPECT_EQ(g05[0].first, "MP1");
  // At a logged epoch; between two (the next one's values, the slip's own time); after the last.
  EXPECT_EQ(points(g05[0].second), "00:00:30=2.000/101.00/NaN 00:00:15=2.000/101.00/NaN 00:21:40=NaN/NaN/NaN ");
  EXPECT_EQ(g05[1].first, "GF");
  // The GF slip at 630 s takes epoch 2's values: 1 + 10*3 + 2 = 33, az 102, el 12.
  EXPECT_EQ(points(g05[1].second), "00:10:30=33.000/102.00/12.00 ");
  EXPECT_TRUE(marks.at(common::MakePRN(common::kSysGLO, 1)).empty());
  EXPECT_TRUE(marks.at(common::MakePRN(common::kSysGAL, 11)).empty());
}

TEST(ConstructSlipDataTest, SatelliteWithSlipsButNoLog) {
  qc::QualityData qd;
  // The slip has no logged epoch at all, so its mark is NaN at the slip's own time.
  qd.CycleSlips[common::MakePRN(common::kSysGPS, 7)].MW = {slip(at(0))};
  const auto marks = constructSlipData(qd);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(points(marks.begin()->second.at(0).second), "00:00:00=NaN/NaN/NaN ");
}

TEST(QcLiteralTest, Texts) {
  std::vector<dataAllQC> data(1);
  data[0].PRN = common::MakePRN(common::kSysGPS, 1);
  for (auto t : kQcTypes) data[0].Data.push_back({std::string(t), {}});
  data[0].Data[0].Observables = {{at(0), kNaN, kNaN, kNaN}, {at(0), -0.12345, 123.456, 45.6789}};
  // NaN is printed as the quoted text 'NaN'. Values are rounded to the literal's precision:
  // -0.12345 becomes '-0.123', 123.456 becomes '123.46' and 45.6789 becomes '45.68'. Each element
  // and each key is followed by a comma.
  EXPECT_EQ(ToJsString(data),
            "const viewMode = 'QCView';const allData = {G01:{MP1:[{x:'2020-06-25T00:00:00.000',y:'NaN',az:'NaN',"
            "el:'NaN'},{x:'2020-06-25T00:00:00.000',y:'-0.123',az:'123.46',el:'45.68'},],MP2:[],MP5:[],GF:[],MW:[],"
            "IOD1:[],},};");
  SlipMarks marks;
  marks[common::MakePRN(common::kSysGPS, 1)] = {};
  marks[common::MakePRN(common::kSysGPS, 2)] = {{"GF", {{at(30), 0.5, 1, 2}}}};
  EXPECT_EQ(ToJsStringSlip(marks),
            "const allSlipData = {G01:{},G02:{GF:[{x:'2020-06-25T00:00:30.000',y:'0.500',az:'1.00',el:'2.00'},],},};");
  // With no satellites, only the empty object is printed.
  EXPECT_EQ(ToJsStringSlip({}), "const allSlipData = {};");
}

TEST(GenQCViewerTest, NeedsObservationAndNavigationFiles) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> obs, nav;
    const char* want;
  };
  const Case cases[] = {
      {"no observation file", {}, {"b.nav"}, "no obs file found."},
      {"no navigation file", {"a.obs"}, {}, "no nav file found."},
  };
  // Either missing list fails before anything is written, so no page file appears.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / "page.html";
    auto st = GenQCViewerHTML(out.string(), c.obs, c.nav, qc::NewQcOption());
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().What(), c.want);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(GenQCViewerTest, FailedCheckNamesTheFiles) {
  testing::TempDir dir;
  const auto obs = dir / "a.obs";
  const auto nav = dir / "b.nav";
  testing::WriteFileText(obs, "not RINEX\n");
  testing::WriteFileText(nav, "not RINEX\n");
  testing::LogCapture log;
  // Text that is not RINEX makes the check fail.
  auto st = GenQCViewerHTML((dir / "page.html").string(), {obs.string()}, {nav.string()}, qc::NewQcOption());
  ASSERT_FALSE(st.has_value());
  const auto msgs = log.Messages();
  ASSERT_GE(msgs.size(), 2u) << log.All();
  // The second-to-last log line names both input lists; the last repeats the returned error at
  // warning level.
  EXPECT_EQ(msgs[msgs.size() - 2], "failed qc: obs= [" + obs.string() + "] , nav= [" + nav.string() + "]\n");
  EXPECT_EQ(msgs.back(), st.error().What() + "\n");
  EXPECT_EQ(log.Levels().back(), "[warning] ");
  EXPECT_FALSE(std::filesystem::exists(dir / "page.html"));
}

// A real station hour: the page holds every satellite of the check and its slips.
TEST(GenQCViewerTest, RealStationHour) {
  const auto obs = testing::DataFile("obs-rinex2/07590920.05o");
  const auto nav = testing::DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  testing::TempDir dir;
  const auto out = dir / "qc.html";
  testing::LogCapture log;
  auto st = GenQCViewerHTML(out.string(), {obs.string()}, {nav.string()}, qc::NewQcOption());
  ASSERT_TRUE(st.has_value()) << st.error().What();
  // The literal is split across data blocks, so the blocks are joined again before searching.
  const std::string html = testutil::JoinDataBlocks(testing::ReadFileText(out));
  EXPECT_NE(html.find("<title>kavro viewer (QC view)</title>"), std::string::npos);
  // Each observation and navigation file name stands in its own dd element.
  EXPECT_NE(html.find("<dd>" + obs.string() + "</dd>\n              <dd>" + nav.string() + "</dd>"), std::string::npos);
  EXPECT_NE(html.find("const viewMode = 'QCView';const allData = {G01:{MP1:[{x:'2005-04-02T00:19:30.001',y:'NaN',"
                      "az:'NaN',el:'NaN'},"),
            std::string::npos);
  EXPECT_NE(html.find("const allSlipData = {G01:{"), std::string::npos);
}

// Station 0759 (2005) against navigation data of 2020: the check says it goes on without
// elevations, and the page shows none (G01 used to be drawn at -31 degrees from a 2020 record).
TEST(GenQCViewerTest, NoElevationFromAnotherYearsRecords) {
  const auto obs = testing::DataFile("obs-rinex2/07590920.05o");
  const auto nav = testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  testing::TempDir dir;
  const auto out = dir / "qc.html";
  testing::LogCapture log;
  auto st = GenQCViewerHTML(out.string(), {obs.string()}, {nav.string()}, qc::NewQcOption());
  ASSERT_TRUE(st.has_value()) << st.error().What();
  EXPECT_TRUE(log.Contains("the check goes on without elevations")) << log.All();
  const std::string html = testutil::JoinDataBlocks(testing::ReadFileText(out));
  // The literal runs from allData's opening to its first "};", which closes the whole object.
  const size_t data = html.find("const allData = {G01:{MP1:[");
  ASSERT_NE(data, std::string::npos);
  const std::string literal = html.substr(data, html.find("};", data) - data);
  size_t points = 0;
  for (size_t p = 0; (p = literal.find("el:'", p)) != std::string::npos; ++p, ++points) {
    // Eight characters cover exactly "el:'NaN'". Any other elevation fails and shows the text
    // around it.
    ASSERT_EQ(literal.compare(p, 8, "el:'NaN'"), 0) << literal.substr(p, 16);
  }
  // Requires many points, so a literal with almost no elevations cannot pass by default.
  EXPECT_GT(points, 1000u);
}

TEST(GenQCViewerTest, NothingLeftAfterTheSelectionsGivesNoPage) {
  testing::TempDir dir;
  const auto obs = dir / "a.rnx";
  const auto nav = dir / "b.rnx";
  const Time t0 = Time::Date(2024, 3, 31, 0, 0, 0, 0);
  testing::WriteFileText(obs, testutil::ObsText({{t0, {{"G05", {20000000.1, 105000000.2}}}},
                                                 {t0.Add(kSecond * 30), {{"G05", {20000030.1, 105000030.2}}}}}));
  testing::WriteFileText(nav, qctest::GpsNavText({{"G05", t0}}));
  qc::QcOption opt = qc::NewQcOption();
  // The start time is set one hour after both epochs, so the window keeps nothing.
  opt.CommonOpt.Stime = t0.Add(kHour);
  const auto out = dir / "qc.html";
  auto st = GenQCViewerHTML(out.string(), {obs.string()}, {nav.string()}, opt);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().What(), "no data left after the time window");
  // The empty result is reported as NotFound, and no page is written.
  EXPECT_TRUE(Is(st.error(), ErrCode::NotFound));
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kavro::viewer
