#include "rtcm3/stream_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

RunFacts factsOf(const std::string& bytes, const std::string& name = "in.rtcm3") {
  RunFacts facts;
  utils::MemorySource src(bytes);
  ReadFacts(src, name, facts);
  return facts;
}

TEST(ReadFactsTest, Dispatch) {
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
  // Whole ephemeris messages of satellite number 0 (zeros after the number): 1019 and 1020.
  auto satZero = [](int type, size_t bytes) {
    BitWriter w;
    w.U(12, type).U(6, 0);
    while (w.Bits() < bytes * 8) w.U(1, 0);
    return w.Bytes();
  };
  const std::vector<uint8_t> in = cat({
      Frame(testing::Msg1013(60000, 3600)),
      Frame(testing::Msg1013(0, 3600)),  // no date: ignored
      Frame(testing::MSM7(1077, 1000, {{3}}, {{3, 2}})),
      Frame(testing::MSM7(1097, 1000, nine, cells)),  // 72 cells
      Frame(shortEph.Bytes()),
      Frame(satZero(1019, 61)),
      Frame(satZero(1020, 45)),
      Frame(station.Bytes()),
      Frame(station.Bytes()),
  });
  LogCapture log;
  const RunFacts f = factsOf(AsText(in));
  ASSERT_EQ(f.Dates.size(), 1u);
  EXPECT_EQ(f.Dates[0].Date, Time::Date(2023, 2, 25, 1, 0, 0, 0));
  EXPECT_EQ(f.Dates[0].Seq, 0u);
  ASSERT_EQ(f.Epochs.size(), 1u);
  EXPECT_EQ(f.Epochs[0].Sys, 'G');
  EXPECT_EQ(f.Epochs[0].Tag, 1000u);
  EXPECT_EQ(f.Epochs[0].Seq, 2u);
  EXPECT_TRUE(f.Records.empty());
  EXPECT_EQ(f.EphCopies(), 0u);
  ASSERT_EQ(f.Files.size(), 1u);
  EXPECT_EQ(f.Files[0].NotConverted, (std::map<int, int64_t>{{1230, 2}}));
  EXPECT_EQ(f.Files[0].Stats.Frames, 9u);
  EXPECT_EQ(f.Files[0].Bytes, in.size());
  const auto msgs = log.Messages();
  ASSERT_EQ(msgs.size(), 4u) << log.All();
  EXPECT_EQ(msgs[0],
            "in.rtcm3: message 1097 at offset 72 announces 8 satellites and 9 signals, more than 64 cells; "
            "it is dropped\n");
  EXPECT_EQ(msgs[1], "in.rtcm3: message 1019 at offset 865 is shorter than its fields (4 bytes); it is dropped\n");
  EXPECT_EQ(msgs[2], "in.rtcm3: message 1019 at offset 875 names satellite number 0; it is dropped\n");
  EXPECT_EQ(msgs[3], "in.rtcm3: message 1020 at offset 942 names satellite number 0; it is dropped\n");
}

// A caster sends each record again and again: the copies are one record, counted, with where
// the first lies and the places of the first and last copy in the run. A GLONASS record that
// states no day keeps each copy's place, each copy being dated where it lies.
TEST(ReadFactsTest, CopiesAreOneRecord) {
  const Time t = T(2024, 3, 13, 12);
  const auto g07 = Frame(testing::Gps1019At(7, t)), g08 = Frame(testing::Gps1019At(8, t));
  const auto e11 = Frame(testing::Gal1046At(11, t)), r03 = Frame(testing::Msg1020(3, 55));
  const auto r04 = Frame(testing::Glo1020At(4, t));
  const std::vector<uint8_t> in = cat({g07, e11, g07, r03, g07, g08, r03, g07, r04, g07, r04});
  const RunFacts f = factsOf(AsText(in));
  ASSERT_EQ(f.Records.size(), 5u);
  struct Want {
    const char* name;
    uint16_t type;
    int num;
    uint32_t count, firstSeq, lastSeq;
    uint64_t offset;
  };
  const uint64_t n19 = g07.size(), n46 = e11.size(), n20 = r03.size();
  const Want want[] = {
      {"G07", 1019, 7, 5, 0, 9, 0},
      {"E11", 1046, 11, 1, 1, 1, n19},
      {"R03 without its day", 1020, 3, 2, 3, 6, 2 * n19 + n46},
      {"G08", 1019, 8, 1, 5, 5, 3 * n19 + n46 + n20},
      {"R04", 1020, 4, 2, 8, 10, 5 * n19 + n46 + 2 * n20},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    const EphRecord& r = f.Records[i];
    EXPECT_EQ(r.Type, want[i].type);
    EXPECT_EQ(r.Num, want[i].num);
    EXPECT_EQ(r.Count, want[i].count);
    EXPECT_EQ(r.FirstSeq, want[i].firstSeq);
    EXPECT_EQ(r.LastSeq, want[i].lastSeq);
    EXPECT_EQ(r.Offset, want[i].offset);
  }
  EXPECT_TRUE(f.Records[2].DayLess());
  EXPECT_FALSE(f.Records[4].DayLess());
  ASSERT_EQ(f.DayLess.size(), 2u);
  EXPECT_EQ(f.DayLess[0].Seq, 3u);
  EXPECT_EQ(f.DayLess[1].Seq, 6u);
  EXPECT_EQ(f.EphCopies(), 11u);
  EXPECT_EQ(*f.FirstRecord, 0u);
  EXPECT_EQ(f.RecordOf(std::span(g08).subspan(3, g08.size() - 6)), 3u);
}

// A satellite sends one set at a time: the same bytes read again after more than four newer
// sets of its own satellite are sent anew (a session a week on, the week's edge crossed at the
// same moment), another record; after fewer, or after the sets of other satellites, they are a
// copy of the set still current.
TEST(ReadFactsTest, SameBytesAfterNewerSetsOfTheSatellite) {
  const Time t = T(2024, 3, 17, 0, 30);
  const auto set = Frame(testing::Bds1042At(6, t));
  auto newer = [&](int sat, int n) {
    std::vector<uint8_t> out;
    for (int i = 1; i <= n; ++i) {
      const auto f = Frame(testing::Bds1042At(sat, t.Add(kMinute * 30 * i)));
      out.insert(out.end(), f.begin(), f.end());
    }
    return out;
  };
  struct Case {
    const char* name;
    int sat, sets;  // the newer sets read between the two, and their satellite
    bool anew;      // the second is another record
  };
  const Case cases[] = {
      {"one newer set of its own", 6, 1, false},
      {"four newer sets of its own", 6, 4, false},
      {"five newer sets of its own", 6, 5, true},
      {"five newer sets of another satellite", 14, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunFacts f = factsOf(AsText(cat({set, newer(c.sat, c.sets), set})));
    const size_t records = 1 + static_cast<size_t>(c.sets) + (c.anew ? 1 : 0);
    ASSERT_EQ(f.Records.size(), records);
    EXPECT_EQ(f.Records[0].Count, c.anew ? 1u : 2u);
    EXPECT_EQ(f.RecordOf(std::span(set).subspan(3, set.size() - 6), static_cast<uint32_t>(c.sets) + 1),
              c.anew ? records - 1 : 0u);
  }
}

// A field whose value lies outside its format's range leaves its message out, said with the
// file, the offset and the value: it names no time, and would otherwise become data.
// A Keplerian record's body is its message less the week: the same set sent on both sides of
// the week's edge has one body in two records; a set of another issue of data, or another
// satellite, has another. GLONASS records state no week and have none.
TEST(ReadFactsTest, BodyIsTheMessageLessItsWeek) {
  struct Case {
    const char* name;
    std::vector<uint8_t> a, b;
    bool same;
  };
  const Case cases[] = {
      {"GPS, the week on", testing::Msg1019(5, 257, 100), testing::Msg1019(5, 258, 100), true},
      {"GPS, another issue of data", testing::Msg1019(5, 257, 100),
       testing::WithBits(testing::Msg1019(5, 257, 100), 48, 8, 7), false},
      {"GPS, another satellite", testing::Msg1019(5, 257, 100), testing::Msg1019(6, 257, 100), false},
      {"QZSS, the week on", testing::Msg1044(1, 257, 100), testing::Msg1044(1, 258, 100), true},
      {"QZSS, another clock time", testing::Msg1044(1, 257, 100), testing::Msg1044(1, 257, 101), false},
      {"Galileo, the week on", testing::Msg1046(11, 1280, 100), testing::Msg1046(11, 1281, 100), true},
      {"Galileo, another issue of data", testing::Msg1046(11, 1280, 100),
       testing::WithBits(testing::Msg1046(11, 1280, 100), 30, 10, 7), false},
      {"BeiDou, the week on", testing::Msg1042(6, 900, 100), testing::Msg1042(6, 901, 100), true},
      {"BeiDou, another clock time", testing::Msg1042(6, 900, 100), testing::Msg1042(6, 900, 101), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const RunFacts f = factsOf(AsText(Frame(c.a)) + AsText(Frame(c.b)));
    ASSERT_EQ(f.Records.size(), 2u);
    EXPECT_NE(f.Records[0].Body, 0u);
    EXPECT_EQ(f.Records[0].Body == f.Records[1].Body, c.same);
  }
  LogCapture log;
  const RunFacts glo = factsOf(AsText(Frame(testing::Msg1020(3, 40))));
  ASSERT_EQ(glo.Records.size(), 1u);
  EXPECT_EQ(glo.Records[0].Body, 0u);
}

TEST(ReadFactsTest, FieldsOutOfRange) {
  const Time t = T(2024, 3, 13, 12);
  auto glo = [](int day, int64_t tod) { return testing::MSM7(1087, 0, {{3, 70, 8}}, {{3, 2}}, day, tod); };
  struct Case {
    const char* name;
    std::vector<uint8_t> msg;
    std::string said;  // "" for none
    size_t epochs, records;
  };
  const Case cases[] = {
      {"GLONASS epoch with every bit set", glo(7, (int64_t{1} << 27) - 1),
       "has time of day 134217727 ms, outside 0..86399999; it is dropped", 0, 0},
      {"GLONASS time of day past the day", glo(2, 86'400'000),
       "has time of day 86400000 ms, outside 0..86399999; it "
       "is dropped",
       0, 0},
      {"GLONASS day not given, time of day in range", glo(7, 3'600'000), "", 1, 0},
      {"GPS epoch with every bit set", testing::MSM7(1077, (int64_t{1} << 30) - 1, {{3}}, {{3, 2}}),
       "has time of week 1073741823 ms, outside 0..604799999; it is dropped", 0, 0},
      {"GPS time of week past the week", testing::MSM7(1077, 604'800'000, {{3}}, {{3, 2}}),
       "has time of week 604800000 ms, outside 0..604799999; it is dropped", 0, 0},
      {"BeiDou time of week sent wrapped, 14 s before the week's end",
       testing::MSM7(1127, (int64_t{1} << 30) - 14'000, {{3}}, {{3, 2}}), "", 1, 0},
      {"tb 96", testing::Msg1020(3, 96), "has tb 96, outside 1..95; it is dropped", 0, 0},
      {"tb 127", testing::Msg1020(3, 127), "has tb 127, outside 1..95; it is dropped", 0, 0},
      {"tb 0", testing::Msg1020(3, 0), "has tb 0, outside 1..95; it is dropped", 0, 0},
      {"tb 95", testing::Msg1020(3, 95), "", 0, 1},
      {"Nt past the interval: the record stays, without its day", testing::Msg1020(3, 40, 1500, 8, 1),
       "has Nt 1500, outside 1..1461; its day is not used", 0, 1},
      {"GPS clock time past the week", testing::Msg1019(7, 300, 37800),
       "has toc 37800, outside 0..37799; it is dropped", 0, 0},
      {"Galileo clock time past the week", testing::Msg1046(7, 1300, 10080),
       "has toc 10080, outside 0..10079; it is dropped", 0, 0},
      {"BeiDou clock time past the week", testing::Msg1042(7, 1000, 75600),
       "has toc 75600, outside 0..75599; it is dropped", 0, 0},
      {"GPS clock time at the week's end", testing::Msg1019(7, 300, 37799), "", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int type = (c.msg[0] << 4) | (c.msg[1] >> 4);
    const auto lead = Frame(testing::Msg1013At(t));
    LogCapture log;
    const RunFacts f = factsOf(AsText(cat({lead, Frame(c.msg)})));
    EXPECT_EQ(f.Epochs.size(), c.epochs);
    EXPECT_EQ(f.Records.size(), c.records);
    if (c.said.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    } else {
      EXPECT_EQ(log.Messages(), std::vector<std::string>{
                                    Sprintf("in.rtcm3: message %d at offset %d ", type, lead.size()) + c.said + "\n"});
    }
  }
  // The seconds of day of a 1013 run to 86,399.
  LogCapture log;
  const RunFacts f = factsOf(AsText(Frame(testing::Msg1013(60000, 90000))));
  EXPECT_TRUE(f.Dates.empty());
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"in.rtcm3: message 1013 at offset 0 has seconds of day 90000, "
                                                     "outside 0..86399; it is dropped\n"});
}

// A file cut short while it is read: the frames before the cut are kept, and the reading says
// that the file ended before the size it had when opened (a cut frame alone would pass for a
// stream that just stopped).
TEST(ReadFactsTest, FileCutShortWhileRead) {
  const std::vector<uint8_t> frame = Frame(testing::MSM7(1077, 1000, {{3}}, {{3, 2}}));
  const std::vector<uint8_t> in = cat({frame, frame, frame, frame});
  testing::TempDir dir;
  const std::string path = (dir / "in.rtcm3").string();
  testing::WriteFileText(path, AsText(in));
  auto src = utils::FileSource::Open(path);
  ASSERT_TRUE(src);
  const size_t cut = 2 * frame.size() + frame.size() / 2;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
  LogCapture log;
  RunFacts f;
  ReadFacts(**src, path, f);
  EXPECT_EQ(f.Epochs.size(), 2u);
  const auto msgs = log.Messages();
  ASSERT_EQ(msgs.size(), 1u) << log.All();
  EXPECT_EQ(msgs[0],
            Sprintf("failed to read RTCM file: file='%s', err='read %s: the file ended at %d bytes, before the "
                    "%d bytes it had when opened'\n",
                    path, path, cut, in.size()));
}

TEST(ReadFactsTest, OnlyRegularFiles) {
  testing::TempDir dir;
  RunFacts f;
  EXPECT_FALSE(ReadFactsOfFile(dir.Path().string(), f));
  auto missing = ReadFactsOfFile((dir / "missing.rtcm3").string(), f);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().What().find("no such file or directory"), std::string::npos) << missing.error().What();
  EXPECT_EQ(ReadFactsOfFile(dir.Path().string(), f).error().What(), "not a regular file: " + dir.Path().string());
  EXPECT_TRUE(f.Files.empty());
}

// Every real stream decodes; the frames found are those a CRC-checked scan finds. The epochs
// are the MSM7 messages that carry cells; the ephemerides are counted copy by copy, and as the
// distinct records they are.
TEST(ReadFactsTest, RealStreams) {
  struct Case {
    const char* file;
    uint64_t frames;
    size_t epochs, ephs, records;
  };
  const Case cases[] = {
      {"GMSD7_20121014.rtcm3", 1143, 1028, 31, 31},
      {"javad.rtcm", 170, 111, 0, 0},  // 28 of its MSM7 messages carry no cell
      {"pygpsdata-MIXED-RTCM3.log", 7, 4, 0, 0},
      {"sept.rtcm", 296, 276, 4, 4},
      {"testglo.rtcm3", 429, 0, 38, 33},
      {"week-rollover-STR17.rtcm3", 9384, 5630, 302, 73},
      {"eph.rtcm", 1712, 0, 1712, 107},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testing::DataFile(std::string("rtcm3/") + c.file);
    KAVRO_REQUIRE_DATA(path);
    LogCapture log;
    RunFacts f;
    ASSERT_TRUE(ReadFactsOfFile(path.string(), f));
    EXPECT_EQ(f.Files.at(0).Stats.Frames, c.frames);
    EXPECT_EQ(f.Epochs.size(), c.epochs);
    EXPECT_EQ(f.EphCopies(), c.ephs);
    EXPECT_EQ(f.Records.size(), c.records);
  }
}

}  // namespace
}  // namespace kavro::rtcm3
