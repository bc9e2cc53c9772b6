#include "rtcm3/ephemeris.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rtcm3/frame_reader.h"
#include "rtcm3/rtcm3_test_util.h"
#include "rtcm3/station.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {
namespace {

using testing::LogCapture;

Time T(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return Time::Date(y, mo, d, h, mi, s, 0); }

const rinex::NavData& nav(const std::shared_ptr<rinex::EphData>& e) { return dynamic_cast<const rinex::NavData&>(*e); }

TEST(EphemerisTest, ClockTimeAndWeek) {
  struct Case {
    const char* name;
    std::shared_ptr<RTCMEphemeris> msg;
    Time apr;
    Time wantToc;
    double wantWeek;
  };
  auto gps = [](uint32_t week, uint32_t toc) {
    auto m = std::make_shared<msg1019>();
    m->GPSW = week, m->Toc = toc, m->Toe = toc;
    return m;
  };
  auto gal = [](uint32_t week, uint32_t toc) {
    auto m = std::make_shared<msg1045>();
    m->Week = week, m->Toc = toc, m->Toe = toc;
    return m;
  };
  auto bds = [](uint32_t week, uint32_t toc) {
    auto m = std::make_shared<msg1042>();
    m->Week = week, m->Toc = toc, m->Toe = toc;
    return m;
  };
  auto qzs = [](uint32_t week, uint32_t toc) {
    auto m = std::make_shared<msg1044>();
    m->Week = week, m->Toc = toc, m->Toe = toc;
    return m;
  };
  const Case cases[] = {
      {"GPS, third 1024-week era", gps(300, 100), T(2025, 1, 6), T(2025, 1, 5, 0, 26, 40), 2348},
      // The same wire week names 2009, 1985 and 2033 alike: the nearest to the date wins.
      {"GPS, second era", gps(985, 32400), T(2018, 7, 14), T(2018, 7, 14), 2009},
      {"GPS, second era seen from years later", gps(985, 32400), T(2026, 12, 14), T(2018, 7, 14), 2009},
      {"GPS, no earlier than week 0", gps(985, 32400), Time(), T(1998, 11, 28), 985},
      {"GPS set for Sunday 00:00 sent on Saturday", gps(985, 0), T(2018, 7, 14, 23, 50), T(2018, 7, 15), 2010},
      {"... a date far off moves no week", gps(985, 0), T(2026, 12, 14), T(2018, 7, 8), 2009},
      {"QZSS like GPS", qzs(985, 0), T(2018, 7, 14, 23, 50), T(2018, 7, 15), 2010},
      {"Galileo", gal(1300, 100), T(2024, 7, 21), T(2024, 7, 21, 1, 40), 2324},
      {"Galileo set for Saturday sent on Sunday", gal(986, 10070), T(2018, 7, 15, 0, 2), T(2018, 7, 14, 23, 50), 2009},
      {"BeiDou", bds(1000, 100), T(2025, 3, 2), T(2025, 3, 2, 0, 13, 20), 1000},
      // A reference a week off moves no week of a time away from the week's edge.
      {"Galileo, reference a week later", gal(988, 8110), T(2018, 8, 10), T(2018, 8, 3, 15, 10), 2012},
      {"BeiDou, reference a week earlier", bds(656, 60750), T(2018, 7, 27, 12), T(2018, 8, 3, 15), 656},
      {"GPS, reference a week later", gps(988, 30600), T(2018, 8, 10), T(2018, 8, 3, 16), 2012},
      {"... but a Sunday set sent on Saturday still moves", gps(988, 900), T(2018, 8, 4, 23), T(2018, 8, 5, 4), 2013},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.msg->AprDate = c.apr;
    EXPECT_EQ(c.msg->GetToc(), c.wantToc) << c.msg->GetToc().String();
    const auto e = c.msg->ToEphData();
    const auto& n = nav(e);
    EXPECT_EQ(n.Toc, c.wantToc);
    EXPECT_EQ(n.Toe, c.wantToc);
    EXPECT_EQ(n.Week, c.wantWeek);
  }
}

TEST(EphemerisTest, Accuracy) {
  struct Case {
    uint32_t index;
    double ura, sisa;
  };
  const Case cases[] = {{0, 2, 0},        {1, std::pow(2, 1.5), 0.01},
                        {6, 16, 0.06},    {7, 32, 0.07},
                        {15, 8192, 0.15}, {49, NAN, 0.49},
                        {50, NAN, 0.5},   {75, NAN, 1},
                        {100, NAN, 2},    {125, NAN, 6},
                        {126, NAN, -1},   {255, NAN, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    if (!std::isnan(c.ura)) {
      EXPECT_DOUBLE_EQ(URAToMetres(c.index), c.ura);
    }
    EXPECT_DOUBLE_EQ(SISAToMetres(c.index), c.sisa);
  }
}

TEST(EphemerisTest, FlagsAndClasses) {
  msg1019 g;
  g.FitInt = 0;
  EXPECT_EQ(nav(g.ToEphData()).FitInt, 4);
  g.FitInt = 1;
  EXPECT_EQ(nav(g.ToEphData()).FitInt, 0);
  msg1044 j;
  j.FitInt = 1;
  j.CodeOnL2 = 2;
  EXPECT_EQ(nav(j.ToEphData()).FitInt, 1);
  EXPECT_EQ(nav(j.ToEphData()).CodeL2, 0);

  for (auto [sat, type] : {std::pair{5u, "D2"}, {6u, "D1"}, {58u, "D1"}, {59u, "D2"}, {63u, "D2"}}) {
    msg1042 c;
    c.SatID = sat;
    EXPECT_EQ(nav(c.ToEphData()).NavDataType_.MsgType.View(), type) << sat;
  }

  msg1045 f;
  f.E5aHS = 3;
  EXPECT_EQ(nav(f.ToEphData()).Svhealth, 48);
  EXPECT_EQ(nav(f.ToEphData()).DataSrc, 258);
  EXPECT_EQ(nav(f.ToEphData()).NavDataType_, common::kEphGALFNAV);
  msg1046 i;
  i.E1bHS = 1;
  EXPECT_EQ(nav(i.ToEphData()).Svhealth, 2);
  EXPECT_EQ(nav(i.ToEphData()).DataSrc, 517);
  i.E1bHS = 0, i.E5bHS = 1, i.E5bDVS = 1, i.E1bDVS = 1;
  EXPECT_EQ(nav(i.ToEphData()).Svhealth, 1 + 64 + 128);
}

TEST(EphemerisTest, GlonassClockTime) {
  struct Case {
    const char* name;
    uint32_t n4, nt, reliable, tb;
    Time apr, want;
    std::string firstWarning;  // "" for none; the second names the reference date
  };
  const std::string notProvided = "GLONASS date parameters (Nt and N4) are not provided.\n";
  const Case cases[] = {
      {"four-year interval and day given", 8, 1, 1, 1, T(2024, 1, 1), T(2023, 12, 31, 21, 15), ""},
      // tb fixes the time of day: N4 and Nt only confirm the day nearest the reference.
      {"... three days from the reference", 8, 1, 1, 1, T(2024, 1, 3, 21), T(2024, 1, 3, 21, 15),
       "GLONASS date parameters (Nt and N4) of R05 give 2023-12-31 21:15:00 +0000 UTC, far from the reference "
       "date.\n"},
      {"day from the reference date", 0, 0, 1, 40, T(2025, 3, 10), T(2025, 3, 10, 7), notProvided},
      {"only N4 given is not enough", 8, 0, 1, 40, T(2025, 3, 10), T(2025, 3, 10, 7), notProvided},
      // The first 1020 of R20 in a stream of 2018-08-03 states N4 = 2 (2002), marked reliable.
      {"four-year interval years off", 2, 946, 1, 73, T(2018, 8, 3, 16), T(2018, 8, 3, 15, 15),
       "GLONASS date parameters (Nt and N4) of R05 give 2002-08-03 15:15:00 +0000 UTC, far from the reference "
       "date.\n"},
      {"... or more than half a week off", 8, 1, 1, 1, T(2024, 1, 4, 12), T(2024, 1, 4, 21, 15),
       "GLONASS date parameters (Nt and N4) of R05 give 2023-12-31 21:15:00 +0000 UTC, far from the reference "
       "date.\n"},
      {"not marked reliable", 6, 946, 0, 73, T(2018, 8, 3, 16), T(2018, 8, 3, 15, 15),
       "GLONASS date parameters (Nt and N4) of R05 are not marked reliable.\n"},
      // 00:15 Moscow time of the 11th is 21:15 UTC of the 10th, an hour before the reference.
      {"Moscow day after the UTC day", 0, 0, 0, 1, T(2025, 3, 10, 22), T(2025, 3, 10, 21, 15), notProvided},
      {"Moscow day before midnight UTC", 0, 0, 0, 95, T(2025, 3, 11, 0, 10), T(2025, 3, 10, 20, 45), notProvided},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    msg1020 m;
    m.SlotN = 5;
    m.N4 = c.n4, m.Nt = c.nt, m.AdditionalData = c.reliable, m.Tb = c.tb;
    m.AprDate = c.apr;
    EXPECT_EQ(m.GetToc(), c.want) << m.GetToc().String();
    if (c.firstWarning.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    } else {
      EXPECT_EQ(log.Messages(),
                (std::vector<std::string>{
                    c.firstWarning,
                    "Assumes the current date from other recent ephemerides. aprDate: " + c.apr.String() + "\n"}));
    }
  }
}

TEST(EphemerisTest, GlonassFrameTime) {
  struct Case {
    const char* name;
    uint32_t tk;
    Time toc;
    double want;
  };
  constexpr uint32_t k5h30m30s = (5 << 7) | (30 << 1) | 1;
  constexpr uint32_t k0h30m = 30 << 1;
  constexpr uint32_t k2h45m = (2 << 7) | (45 << 1);
  const Case cases[] = {
      {"Tuesday", k5h30m30s, T(2024, 1, 30, 2, 45), 2 * 86400 + 19830 - 10800},
      {"before 03:00 Moscow on a Sunday in UTC", k0h30m, T(2024, 1, 28, 21, 45), 1800 + 75600},
      // 00:30 Moscow time on Wednesday is 21:30 UTC on the Tuesday of toc.
      {"before 03:00 Moscow on a weekday", k0h30m, T(2024, 1, 30, 21, 45), 2 * 86400 + 1800 + 75600},
      // tb 13 (03:15 Moscow, 00:15 UTC on Wednesday), frame 02:45 Moscow: 23:45 UTC on Tuesday.
      {"frame before 03:00 Moscow, toc after", k2h45m, T(2024, 1, 31, 0, 15), 2 * 86400 + 85500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msg1020 m;
    m.Tk = c.tk;
    EXPECT_EQ(m.FrameTimeOfWeek(c.toc), c.want);
  }
}

// The frame time of the record resolves its Moscow day as the BINEX conversion does: a frame
// sent at 02:45 Moscow time for tb 13 (03:15) lies on the UTC day before toc.
TEST(EphemerisTest, GlonassFrameTimeOfTheRecord) {
  msg1020 m;
  m.SlotN = 5, m.FcN = 7;
  m.Tb = 13, m.Tk = (2 << 7) | (45 << 1);
  m.N4 = 8, m.Nt = 31, m.AdditionalData = 1;  // 2024-01-31, a Wednesday
  m.AprDate = T(2024, 1, 31);
  const auto e = m.ToEphData();
  const auto& g = dynamic_cast<const rinex::GNavData&>(*e);
  EXPECT_EQ(g.Toc, T(2024, 1, 31, 0, 15));
  EXPECT_EQ(g.Tk, 258300);
}

TEST(EphemerisTest, LatestGPSWeek) {
  struct Case {
    const char* name;
    uint32_t wire;
    double sow;
    Time notAfter;
    int want;
  };
  const Case cases[] = {
      {"2012 seen from 2026", 686, 0, T(2026, 12, 15), 1710},
      {"2012 seen from that very day", 686, 0, T(2012, 10, 14), 1710},
      {"... from the second before: the era before", 686, 1, T(2012, 10, 14), 686},
      {"2009 seen from 2026", 538, 518400, T(2026, 12, 15), 1562},
      {"no earlier than the first era", 538, 0, T(1985, 1, 1), 538},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LatestGPSWeek(c.wire, c.sow, c.notAfter), c.want);
  }
  msg1019 g;
  g.GPSW = 686, g.Toc = 450;  // 02:00
  EXPECT_EQ(LatestGPSClockTime(g, T(2026, 12, 15)), T(2012, 10, 14, 2));
  EXPECT_EQ(LatestGPSClockTime(msg1045(), T(2026, 12, 15)), std::nullopt);
}

TEST(EphemerisTest, GlonassUnits) {
  msg1020 m;
  m.SlotN = 5, m.FcN = 8, m.En = 17, m.Bn = 1;
  m.TauN = -1;  // sign bit 1, magnitude 1
  m.X = 1 << 11, m.Xv = 1 << 20, m.Xa = 1 << 30;
  m.GammaN = 1;
  m.N4 = 8, m.Nt = 1, m.AdditionalData = 1;
  m.AprDate = T(2024, 1, 1);
  const auto e = m.ToEphData();
  const auto& g = dynamic_cast<const rinex::GNavData&>(*e);
  EXPECT_EQ(g.Prn.String(), "R05");
  EXPECT_EQ(g.FCN, 1);
  EXPECT_EQ(g.Age, 17);
  EXPECT_EQ(g.Health, 1);
  EXPECT_EQ(g.TauN, std::ldexp(1, -30));
  EXPECT_EQ(g.X, 1000);
  EXPECT_EQ(g.Xv, 1000);
  EXPECT_EQ(g.Xa, 1000);
  EXPECT_EQ(g.GammaN, std::ldexp(1, -40));
  EXPECT_EQ(g.NavDataType_, common::kEphGLOFDMA);
}

TEST(StationTest, Messages) {
  using testing::BitWriter;
  auto arp = [](int64_t x, bool withHeight) {
    BitWriter w;
    w.U(12, withHeight ? 1006 : 1005).U(12, 13).U(6, 0).U(4, 0).U(38, x).U(2, 0).U(38, 2).U(2, 0).U(38, -3);
    if (withHeight) w.U(16, 0xFFFF);
    return w.Bytes();
  };
  // The message's bytes stay alive while the reader reads them.
  std::vector<uint8_t> bytes;
  auto read = [&](std::vector<uint8_t> b) {
    bytes = std::move(b);
    utils::BitReader br(bytes);
    br.ReadBits64(12);
    return br;
  };
  auto br = read(arp(-1, false));
  StationARP a = Decode1005(br);
  EXPECT_EQ(a.StationID, 13u);
  EXPECT_DOUBLE_EQ(a.X, -0.0001);
  EXPECT_DOUBLE_EQ(a.Y, 0.0002);
  EXPECT_DOUBLE_EQ(a.Z, -0.0003);
  br = read(arp(39'000'000'000, true));
  a = Decode1006(br);
  EXPECT_DOUBLE_EQ(a.X, 3'900'000);
  EXPECT_DOUBLE_EQ(a.Height, 6.5535);
  EXPECT_FALSE(br.Failed());

  br = read(testing::Msg1013(60000, 3600));
  EXPECT_EQ(Decode1013(br), T(2023, 2, 25, 1));
  br = read(testing::Msg1013(0, 3600));
  EXPECT_EQ(Decode1013(br), std::nullopt);
}

// One message of each ephemeris type from a real stream, as RINEX 3.04 records. Every value
// agrees with RTKLIB's convbin on the same frames, except the transmission time (here the
// clock or ephemeris time of the message), the URA of index 1 (2.83 m, convbin 2.8 m) and the
// QZSS L2 code and L2 P flags (not carried over).
TEST(EphemerisTest, RealMessagesAsRinex) {
  const std::string stream = testing::ReadFileText(testing::FixtureFile("rtcm3/eph-each.rtcm3"));
  std::vector<std::unique_ptr<RTCMEphemeris>> ephs;
  FrameReader fr(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()), "eph");
  while (fr.Next()) {
    utils::BitReader br(fr.Payload());
    const int type = static_cast<int>(br.ReadBits64(12));
    if (auto e = DecodeEphemeris(type, br)) ephs.push_back(std::move(e));
  }
  ASSERT_EQ(ephs.size(), 7u);
  // Referred to a date a week before the stream's day (2018-08-03): the records keep the weeks
  // the messages name. The GLONASS record is dated on the run's timeline, here the stream's day.
  for (const auto& e : ephs) e->AprDate = e->MsgType() == 1020 ? T(2018, 8, 3, 16) : T(2018, 7, 27, 12);
  std::string got;
  for (const auto& e : ephs) got += e->ToNavRinex3();
  const auto want = testing::FixtureFile("rtcm3/eph-each.rnx");
  if (got != testing::ReadFileText(want)) {
    testing::TempDir dir;
    const auto keep = dir.Path().parent_path() / "eph-each.got.rnx";
    testing::WriteFileText(keep, got);
    ADD_FAILURE() << "records differ from " << want << "; written to " << keep;
  }
}

}  // namespace
}  // namespace kavro::rtcm3
