#include "rtcm3/file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/log.h"
#include "rtcm3/rtcm3_test_util.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {
namespace {

using testing::AsText;
using testing::BitWriter;
using testing::Frame;
using testing::LogCapture;

Time T(int y, int mo, int d, int h = 0, int mi = 0) { return Time::Date(y, mo, d, h, mi, 0, 0); }

// A GPS ephemeris with the clock time t (GPS week and seconds of week of t).
std::shared_ptr<msg1019> gpsAt(Time t) {
  const int64_t s = t.Sub(GPSOrigin()).Nanoseconds() / 1'000'000'000;
  auto m = std::make_shared<msg1019>();
  m->GPSW = static_cast<uint32_t>((s / 604800) % 1024);
  m->Toc = static_cast<uint32_t>((s % 604800) / 16);
  return m;
}
std::shared_ptr<msg1045> galileoAt(Time t) {
  const int64_t s = t.Sub(GalileoOrigin()).Nanoseconds() / 1'000'000'000;
  auto m = std::make_shared<msg1045>();
  m->Week = static_cast<uint32_t>(s / 604800);
  m->Toc = static_cast<uint32_t>((s % 604800) / 60);
  return m;
}

// Dated messages in reading order: an ephemeris or a 1013 date.
struct Item {
  Item(std::shared_ptr<RTCMEphemeris> e) : eph(std::move(e)) {}  // NOLINT: tables read better
  Item(std::nullptr_t, Time d) : date(d) {}
  std::shared_ptr<RTCMEphemeris> eph;
  Time date;
};
FileContent contentOf(const std::vector<Item>& items) {
  FileContent f;
  for (const auto& it : items) {
    if (it.eph) {
      f.Dates.push_back({static_cast<int>(f.Ephs.size()), Time()});
      f.Ephs.push_back(it.eph);
    } else {
      f.Dates.push_back({-1, it.date});
    }
  }
  return f;
}

TEST(SettleFileDatesTest, FileDateAndReferenceDate) {
  const Time eph = T(2024, 1, 30, 2), d1013 = T(2024, 1, 31), start = T(2024, 2, 3);
  struct Case {
    const char* name;
    std::vector<Item> items;
    Time wantFileDate;
  };
  const Case cases[] = {
      {"1013 after the ephemeris resets the file date", {{gpsAt(eph)}, {nullptr, d1013}}, d1013},
      {"ephemeris after the 1013 moves it earlier", {{nullptr, d1013}, {gpsAt(eph)}}, eph},
      {"GLONASS does not move it", {{std::make_shared<msg1020>()}}, start},
      {"nothing dated", {}, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileContent f = contentOf(c.items);
    EXPECT_EQ(SettleFileDates(f, start), c.wantFileDate);
  }
}

TEST(SettleFileDatesTest, EachEphemerisGetsTheReferenceDateInForce) {
  const Time start = T(2024, 1, 31, 12), gal = T(2024, 1, 31, 10, 20), d1013 = T(2024, 1, 31, 11);
  auto gloFirst = std::make_shared<msg1020>(), gloAfterGal = std::make_shared<msg1020>(),
       gloAfter1013 = std::make_shared<msg1020>();
  FileContent f = contentOf({{gloFirst}, {galileoAt(gal)}, {gloAfterGal}, {nullptr, d1013}, {gloAfter1013}});
  SettleFileDates(f, start);
  EXPECT_EQ(gloFirst->AprDate, start);
  EXPECT_EQ(f.Ephs[1]->AprDate, start);
  EXPECT_EQ(gloAfterGal->AprDate, gal);
  EXPECT_EQ(gloAfter1013->AprDate, d1013);
}

TEST(SettleFileDatesTest, FirstStatedDate) {
  auto glo = std::make_shared<msg1020>();
  glo->N4 = 8, glo->Nt = 1, glo->Tb = 1;
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::optional<Time> want;
  };
  const Case cases[] = {
      {"a GPS week says nothing on its own", {{gpsAt(T(2024, 1, 30))}}, std::nullopt},
      {"GLONASS without its date says nothing", {{std::make_shared<msg1020>()}}, std::nullopt},
      {"1013", {{gpsAt(T(2024, 1, 30))}, {nullptr, T(2024, 1, 31)}}, T(2024, 1, 31)},
      {"Galileo", {{galileoAt(T(2024, 1, 30, 1))}, {nullptr, T(2024, 1, 31)}}, T(2024, 1, 30, 1)},
      {"GLONASS with N4 and Nt", {{glo}}, T(2023, 12, 31, 21, 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstStatedDate(contentOf(c.items)), c.want);
  }
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ReadRTCMStreamTest, Dispatch) {
  std::vector<testing::MsmSat> nine;
  std::vector<testing::MsmCell> cells;
  for (int s = 1; s <= 8; ++s) {
    nine.push_back({s});
    for (int g = 1; g <= 9; ++g) cells.push_back({s, g});
  }
  BitWriter station;
  station.U(12, 1230).U(12, 0).U(8, 0);
  BitWriter shortEph;
  shortEph.U(12, 1019).U(6, 3).U(10, 100);
  const std::vector<uint8_t> in = cat({
      Frame(testing::Msg1013(60000, 3600)),
      Frame(testing::Msg1013(0, 3600)),  // no date: ignored
      Frame(testing::MSM7(1077, 1000, {{3}}, {{3, 2}})),
      Frame(testing::MSM7(1097, 1000, nine, cells)),  // 72 cells
      Frame(shortEph.Bytes()),
      Frame(station.Bytes()),
      Frame(station.Bytes()),
  });
  LogCapture log;
  utils::MemorySource src(AsText(in));
  const FileContent f = ReadRTCMStream(src, "in.rtcm3");
  ASSERT_EQ(f.Dates.size(), 1u);
  EXPECT_EQ(f.Dates[0].Eph, -1);
  EXPECT_EQ(f.Dates[0].Date, Time::Date(2023, 2, 25, 1, 0, 0, 0));
  ASSERT_EQ(f.MSMs.size(), 1u);
  EXPECT_EQ(f.MSMs[0].Header.Sys, common::kSysGPS);
  EXPECT_TRUE(f.Ephs.empty());
  EXPECT_EQ(f.NotConverted, (std::map<int, int64_t>{{1230, 2}}));
  EXPECT_EQ(f.Stats.Frames, 7u);
  const auto msgs = log.Messages();
  ASSERT_EQ(msgs.size(), 2u) << log.All();
  EXPECT_EQ(msgs[0],
            "in.rtcm3: message 1097 at offset 72 announces 8 satellites and 9 signals, more than 64 cells; "
            "it is dropped\n");
  EXPECT_EQ(msgs[1], "in.rtcm3: message 1019 at offset 865 is shorter than its fields (4 bytes); it is dropped\n");
}

TEST(ReadRTCMFileTest, OnlyRegularFiles) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadRTCMFile(dir.Path().string()));
  auto missing = ReadRTCMFile((dir / "missing.rtcm3").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().What().find("no such file or directory"), std::string::npos) << missing.error().What();
  EXPECT_EQ(ReadRTCMFile((dir.Path()).string()).error().What(), "not a regular file: " + dir.Path().string());
}

// Every real stream decodes; the frames found are those a CRC-checked scan finds (for the NTRIP
// capture: of the raw bytes, chunk headers included).
TEST(ReadRTCMFileTest, RealStreams) {
  struct Case {
    const char* file;
    uint64_t frames;
    size_t msms, ephs;
  };
  const Case cases[] = {
      {"GMSD7_20121014.rtcm3", 1143, 1028, 31},
      {"javad.rtcm", 170, 139, 0},
      {"pygpsdata-MIXED-RTCM3.log", 7, 4, 0},
      {"sept.rtcm", 296, 276, 4},
      {"testglo.rtcm3", 429, 0, 38},
      {"week-rollover-STR17.rtcm3", 9384, 5630, 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testing::DataFile(std::string("rtcm3/") + c.file);
    KAVRO_REQUIRE_DATA(path);
    LogCapture log;
    auto f = ReadRTCMFile(path.string());
    ASSERT_TRUE(f) << f.error().What();
    EXPECT_EQ(f->Stats.Frames, c.frames);
    EXPECT_EQ(f->MSMs.size(), c.msms);
    EXPECT_EQ(f->Ephs.size(), c.ephs);
  }
}

}  // namespace
}  // namespace kavro::rtcm3
