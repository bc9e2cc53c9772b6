#include "rtcm3/file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/gnss_time.h"
#include "common/log.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/rtcm3_test_util.h"
#include "rtcm3/run_dates.h"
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
  const int64_t s = t.Sub(common::GpsOrigin()).Nanoseconds() / 1'000'000'000;
  auto m = std::make_shared<msg1019>();
  m->GPSW = static_cast<uint32_t>((s / 604800) % 1024);
  m->Toc = static_cast<uint32_t>((s % 604800) / 16);
  return m;
}
std::shared_ptr<msg1045> galileoAt(Time t) {
  const int64_t s = t.Sub(common::GalileoOrigin()).Nanoseconds() / 1'000'000'000;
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

// The first 1020 of R20 in eph.rtcm states N4 = 2 (2002) and marks it reliable: in front of a
// stream of 2018 it neither dates the run nor is dated 2002 itself.
TEST(SettleAprioriDateTest, GlonassDateYearsOffDatesNothing) {
  auto r20 = std::make_shared<msg1020>();
  r20->SlotN = 20, r20->N4 = 2, r20->Nt = 946, r20->AdditionalData = 1, r20->Tb = 73;
  const Time d1013 = T(2018, 7, 18, 3, 20);
  std::vector<FileContent> files{contentOf({{r20}, {nullptr, d1013}, {galileoAt(T(2018, 7, 18, 3))}})};
  EXPECT_EQ(FirstStatedDate(files[0]), d1013);
  LogCapture log;
  EXPECT_EQ(SettleAprioriDate(files, T(2026, 12, 15), false, false).Date, d1013);
  EXPECT_EQ(r20->GetToc(), T(2018, 7, 18, 15, 15));
}

TEST(SettleFileDatesTest, FirstStatedDate) {
  auto glo = std::make_shared<msg1020>();
  glo->N4 = 8, glo->Nt = 1, glo->AdditionalData = 1, glo->Tb = 1;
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
      {"GLONASS never, even with N4 and Nt marked reliable", {{glo}}, std::nullopt},
      {"GLONASS before a Galileo", {{glo}, {galileoAt(T(2024, 1, 30, 1))}}, T(2024, 1, 30, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstStatedDate(contentOf(c.items)), c.want);
  }
}

TEST(SettleFileDatesTest, FirstGPSDate) {
  const Time now = T(2026, 12, 15);
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::optional<Time> want;
  };
  auto qzs = std::make_shared<msg1044>();
  qzs->Week = 686, qzs->Toc = 450;
  const Case cases[] = {
      // The same 10-bit week names 2012 and 2032: not the future.
      {"GPS of 2012", {{std::make_shared<msg1020>()}, {gpsAt(T(2012, 10, 14, 2))}}, T(2012, 10, 14, 2)},
      {"GPS of this week", {{gpsAt(T(2026, 12, 14))}}, T(2026, 12, 14)},
      {"QZSS", {{galileoAt(T(2024, 1, 30))}, {qzs}}, T(2012, 10, 14, 2)},
      {"none", {{std::make_shared<msg1020>()}, {galileoAt(T(2024, 1, 30))}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstGPSDate(contentOf(c.items), now), c.want);
  }
}

// ---- whole streams built from frames: the dates of a run ----

using Msgs = std::vector<std::vector<uint8_t>>;

using testing::Bds1042At;
using testing::Gal1046At;
using testing::GloEpochAt;
using testing::Gps1019At;
using testing::GpsEpochAt;
using testing::Msg1013At;

FileContent streamOf(const Msgs& msgs) {
  std::string bytes;
  for (const auto& m : msgs) bytes += AsText(Frame(m));
  utils::MemorySource src(bytes);
  return ReadRTCMStream(src, "s.rtcm3");
}
// The first GLONASS ephemeris of the file, and the first epoch its MSM7 messages get from date.
std::shared_ptr<RTCMEphemeris> firstGlonass(const FileContent& f) {
  for (const auto& e : f.Ephs) {
    if (e->MsgType() == 1020) return e;
  }
  return nullptr;
}
std::optional<Time> firstEpoch(const RunDates& dates, size_t file = 0) {
  for (const auto& t : dates.Of(file)) {
    if (t) return t;
  }
  return std::nullopt;
}

// A probe epoch of Tuesday 2024-01-30 02:00 with each kind of evidence around it, from a
// Saturday clock: it goes where the stream's own evidence puts it; a date given or the clock
// settle only what the stream leaves open; GLONASS days never move its week.
TEST(SettleAprioriDateTest, OptionDataAndEphemerides) {
  const Time now = T(2024, 2, 3), d1013 = T(2024, 1, 31), eph = T(2024, 1, 30, 2);
  const Time weekLater = T(2024, 2, 6, 2);
  struct Case {
    const char* name;
    std::vector<Msgs> files;
    std::optional<Time> apr;  // given
    bool fixAprDate;
    Time want;
    size_t file = 0;  // of the probe
  };
  const Case cases[] = {
      {"nothing dated: the week before the clock", {{GpsEpochAt(eph)}}, {}, false, eph},
      {"nothing dated, a date given four days after", {{GpsEpochAt(eph)}}, T(2024, 2, 3, 3), false, weekLater},
      {"given, the ephemeris sent with the epoch dates it",
       {{Gps1019At(7, eph), GpsEpochAt(eph)}},
       T(2024, 2, 3, 3),
       false,
       eph},
      {"given and fixed", {{Gps1019At(7, eph), GpsEpochAt(eph)}}, T(2024, 2, 3, 3), true, weekLater},
      {"the first date stated, in a later file", {{GpsEpochAt(eph)}, {Msg1013At(d1013)}}, T(2024, 2, 5), false, eph},
      {"a 1013 in the file before", {{Msg1013At(d1013)}, {GpsEpochAt(eph)}}, T(2024, 2, 5), false, eph, 1},
      {"a GPS week alone, fixed without a date given", {{Gps1019At(7, eph), GpsEpochAt(eph)}}, {}, true, eph},
      {"a 1013 with a GPS week", {{Gps1019At(7, eph), Msg1013At(d1013), GpsEpochAt(eph)}}, {}, false, eph},
      // The GLONASS record states the Tuesday of the probe: its day, not its week.
      {"GLONASS does not move its week",
       {{testing::Glo1020At(3, T(2024, 1, 30, 1, 45)), GpsEpochAt(eph)}},
       now,
       false,
       weekLater},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileContent> files;
    for (const auto& msgs : c.files) files.push_back(streamOf(msgs));
    LogCapture log;
    const RunDates dates = SettleAprioriDate(files, c.apr.value_or(now), c.apr.has_value(), c.fixAprDate);
    EXPECT_EQ(firstEpoch(dates, c.file), c.want);
  }
}

// Each ephemeris takes as its reference the epochs and 1013 dates around it in its file, the
// span between the one before and the one after, named by the nearer; in a file without either,
// the records near it; else the date given or the clock.
TEST(SettleAprioriDateTest, EachEphemerisTakesTheEvidenceAroundIt) {
  const Time now = T(2024, 4, 1);
  const Time a = T(2024, 3, 13, 10), b = T(2024, 3, 13, 14), rec = T(2024, 3, 13, 12);
  using S = DateSource;
  struct Case {
    const char* name;
    Msgs msgs;  // the record of interest is the last 1020 (slot 9)
    std::optional<Time> apr;
    Time from, until;
    DateSource src;
  };
  const auto r09 = testing::Msg1020(9, 40);
  const Case cases[] = {
      {"between two 1013 dates", {Msg1013At(a), r09, Msg1013At(b)}, {}, a, b, S::Message1013},
      {"between epochs, the one after nearer",
       {GpsEpochAt(a), Gps1019At(7, rec), r09, GpsEpochAt(b)},
       {},
       a,
       b,
       S::Epochs},
      {"after a 1013, nothing after", {Msg1013At(a), r09}, {}, a, a, S::Message1013},
      {"before the first epoch", {r09, Msg1013At(b), GpsEpochAt(b)}, {}, b, b, S::Message1013},
      {"records alone", {Gal1046At(5, rec), Gps1019At(7, rec), r09}, {}, rec, rec, S::Ephemerides},
      {"nothing but the date given", {r09}, T(2024, 3, 13), T(2024, 3, 13), T(2024, 3, 14).Add(-kNanosecond), S::Given},
      {"nothing at all: the day before the clock", {r09}, {}, now.Add(-kHour * 12), now.Add(-kHour * 12), S::Clock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileContent> files{streamOf(c.msgs)};
    LogCapture log;
    SettleAprioriDate(files, c.apr.value_or(now), c.apr.has_value(), false);
    const RTCMEphemeris& e = *files[0].Ephs.back();
    EXPECT_EQ(e.AprDate, c.from);
    EXPECT_EQ(e.AprUntil, c.until);
    EXPECT_EQ(static_cast<int>(e.AprSource), static_cast<int>(c.src));
  }
}

// A 1020 states a time of day: its day is the one nearest the epochs and 1013 dates around it,
// or the reference date; never the clock time of the ephemeris read before it, which may be a
// broadcast days old.
TEST(SettleAprioriDateTest, GlonassDatedByTheRunsTimeline) {
  const Time now = T(2024, 4, 1), day = T(2024, 3, 13, 16), stale = T(2024, 3, 11, 16);
  const auto r03 = testing::Msg1020(3, 75);  // 18:45 Moscow, 15:45 UTC
  const Time want = T(2024, 3, 13, 15, 45);
  struct Case {
    const char* name;
    Msgs msgs;
    std::optional<Time> apr;  // given
  };
  const Case cases[] = {
      {"1013 and epochs, then a Galileo record two days old", {Msg1013At(day), GpsEpochAt(day), Gal1046At(5, stale), r03}, {}},
      {"... the true date given", {Msg1013At(day), GpsEpochAt(day), Gal1046At(5, stale), r03}, day},
      {"read first: the first epoch after it", {r03, Gal1046At(5, stale), GpsEpochAt(day)}, {}},
      {"the epoch before it, not an earlier 1013", {Msg1013At(T(2024, 3, 12, 16)), GpsEpochAt(day), r03}, {}},
      {"no epoch, no 1013: the date given", {Gps1019At(7, day), Gal1046At(5, stale), r03}, day},
      {"no epoch, no 1013: the date the data state", {Bds1042At(6, day), Gal1046At(5, stale), r03}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileContent> files{streamOf(c.msgs)};
    LogCapture log;
    SettleAprioriDate(files, c.apr.value_or(now), c.apr.has_value(), false);
    const auto glo = firstGlonass(files[0]);
    ASSERT_TRUE(glo);
    EXPECT_EQ(glo->GetToc(), want) << glo->GetToc().String();
  }
}

// With N4 and Nt marked reliable, tb still fixes the time of day: a day they state that is not
// the one nearest the reference is said, once, and the reference's day is used.
TEST(SettleAprioriDateTest, GlonassDayFieldsOnlyConfirmTheDay) {
  const Time day = T(2024, 3, 13, 16);
  struct Case {
    const char* name;
    Msgs before;  // what the stream holds before the 1020
    int tb, nt;   // N4 = 8: 2024 to 2027; Nt 73 = 2024-03-13
    Time want;
    std::string stated;  // the date the warning names ("" for no warning)
    Time reference;
    std::string assumes = "Assumes the current date from other recent ephemerides.";
  };
  const Case cases[] = {
      {"the day stated", {Gps1019At(7, T(2024, 3, 13, 15))}, 75, 73, T(2024, 3, 13, 15, 45), "", {}},
      {"two days late",
       {Gps1019At(7, T(2024, 3, 13, 15))},
       75,
       75,
       T(2024, 3, 13, 15, 45),
       "2024-03-15 15:45:00 +0000 UTC",
       T(2024, 3, 13, 15)},
      {"a day early",
       {Gps1019At(7, T(2024, 3, 13, 15))},
       75,
       72,
       T(2024, 3, 13, 15, 45),
       "2024-03-12 15:45:00 +0000 UTC",
       T(2024, 3, 13, 15)},
      // 01:15 Moscow time of the 14th is 22:15 UTC of the 13th; Nt names the 13th.
      {"the UTC day for the Moscow day",
       {Gps1019At(7, T(2024, 3, 13, 21, 32))},
       5,
       73,
       T(2024, 3, 13, 22, 15),
       "2024-03-12 22:15:00 +0000 UTC",
       T(2024, 3, 13, 21, 32)},
      {"two days late, epochs around it",
       {Msg1013At(day), GpsEpochAt(day)},
       75,
       75,
       T(2024, 3, 13, 15, 45),
       "2024-03-15 15:45:00 +0000 UTC",
       day,
       "Assumes the date of the observation epochs around it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs msgs = c.before;
    msgs.push_back(testing::Msg1020(3, c.tb, c.nt, 8, 1));
    std::vector<FileContent> files{streamOf(msgs)};
    SettleAprioriDate(files, T(2024, 4, 1), false, false);
    const auto glo = firstGlonass(files[0]);
    ASSERT_TRUE(glo);
    LogCapture log;
    EXPECT_EQ(glo->GetToc(), c.want) << glo->GetToc().String();
    if (c.stated.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    } else {
      EXPECT_EQ(log.Messages(),
                (std::vector<std::string>{
                    "GLONASS date parameters (Nt and N4) of R03 give " + c.stated + ", far from the reference date.\n",
                    c.assumes + " aprDate: " + c.reference.String() + "\n"}));
    }
  }
}

// A date given more than half a week from the one the stream states yields to it, so that the
// observations stay with the navigation records; unless the date is fixed. Either way it is said.
TEST(SettleAprioriDateTest, GivenDateFarFromTheData) {
  const Time day = T(2024, 3, 13, 16);
  const Msgs dated = {Msg1013At(day), Bds1042At(6, day), Gal1046At(5, day), GpsEpochAt(day)};
  auto says = [](Time apr, Time stated, const char* outcome) {
    return "a priori date " + apr.String() + " is more than half a week from the date the data state, " +
           stated.String() + ": " + outcome + "\n";
  };
  const char* used = "the data's date is used";
  struct Case {
    const char* name;
    Msgs msgs;
    Time apr;
    bool fix;
    Time wantEpoch;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"four days before", dated, T(2024, 3, 9), false, day, says(T(2024, 3, 9), day, used)},
      {"four and a half days before", dated, T(2024, 3, 8, 12), false, day, says(T(2024, 3, 8, 12), day, used)},
      {"a week before", dated, T(2024, 3, 6, 16), false, day, says(T(2024, 3, 6, 16), day, used)},
      {"a week after", dated, T(2024, 3, 20, 16), false, day, says(T(2024, 3, 20, 16), day, used)},
      {"within half a week", dated, T(2024, 3, 11), false, day, ""},
      {"a GPS week, in the era given", {Gps1019At(7, day), GpsEpochAt(day)}, T(2024, 3, 9), false, day,
       says(T(2024, 3, 9), day, used)},
      {"fixed", dated, T(2024, 3, 9), true, T(2024, 3, 6, 16), says(T(2024, 3, 9), day, "kept as --fixaprdate asks")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileContent> files{streamOf(c.msgs)};
    LogCapture log;
    const RunDates dates = SettleAprioriDate(files, c.apr, true, c.fix);
    EXPECT_EQ(firstEpoch(dates), c.wantEpoch);
    if (c.warning.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    } else {
      EXPECT_EQ(log.Messages(), std::vector<std::string>{c.warning});
    }
  }
}

// GLONASS alone: a date given as a day (00:00) does not put a 1020 of the evening on the day
// before; the epochs around it settle its day.
TEST(SettleAprioriDateTest, GlonassOnlyStreamDatedByItsEpochs) {
  const Time epoch = T(2024, 3, 13, 20, 40);
  const auto r03 = testing::Msg1020(3, 95);  // 23:45 Moscow, 20:45 UTC
  struct Case {
    const char* name;
    Msgs msgs;
    Time apr;
  };
  const Case cases[] = {
      {"after the epoch, the day given", {GloEpochAt(epoch), r03}, T(2024, 3, 13)},
      {"before the epoch, the day given", {r03, GloEpochAt(epoch)}, T(2024, 3, 13)},
      {"the next morning given", {GloEpochAt(epoch), r03}, T(2024, 3, 14, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileContent> files{streamOf(c.msgs)};
    LogCapture log;
    const RunDates dates = SettleAprioriDate(files, c.apr, true, false);
    EXPECT_EQ(firstEpoch(dates), epoch.Add(kSecond * 18));  // GPS time
    const auto glo = firstGlonass(files[0]);
    ASSERT_TRUE(glo);
    EXPECT_EQ(glo->GetToc(), T(2024, 3, 13, 20, 45)) << glo->GetToc().String();
  }
}

// Nothing dates the stream and no date is given: the week is the clock's, said once, and no
// epoch or GLONASS ephemeris comes out after the clock.
TEST(SettleAprioriDateTest, NoDateAnywhere) {
  const Time now = T(2024, 3, 13, 12);  // a Wednesday
  const std::string fromClock =
      "no date in the data and no --aprdate: the week is taken from the clock, the last one before " + now.String() +
      "\n";
  struct Case {
    const char* name;
    Msgs msgs;
    std::optional<Time> wantEpoch, wantGlonass;
    bool said;
  };
  const Case cases[] = {
      {"an epoch of Friday: the Friday before", {GpsEpochAt(T(2024, 3, 15, 10))}, T(2024, 3, 8, 10), {}, true},
      {"an epoch of Monday", {GpsEpochAt(T(2024, 3, 11, 10))}, T(2024, 3, 11, 10), {}, true},
      {"an hour before the clock", {GpsEpochAt(T(2024, 3, 13, 11))}, T(2024, 3, 13, 11), {}, true},
      {"an hour after the clock: a week before", {GpsEpochAt(T(2024, 3, 13, 13))}, T(2024, 3, 6, 13), {}, true},
      {"a log that runs past the clock: a whole week back",
       {GpsEpochAt(T(2024, 3, 11, 10)), GpsEpochAt(T(2024, 3, 13, 13))},
       T(2024, 3, 4, 10),
       {},
       true},
      {"GLONASS ephemeris alone: the last such time before the clock",
       {testing::Msg1020(3, 75)},
       {},
       T(2024, 3, 12, 15, 45),
       true},
      {"GLONASS ephemeris with an epoch", {GpsEpochAt(T(2024, 3, 15, 10)), testing::Msg1020(3, 55)}, T(2024, 3, 8, 10),
       T(2024, 3, 8, 10, 45), true},
      {"nothing to date", {testing::Msg1013(0, 0)}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileContent> files{streamOf(c.msgs)};
    LogCapture log;
    const RunDates dates = SettleAprioriDate(files, now, false, false);
    EXPECT_EQ(log.Messages(), c.said ? std::vector<std::string>{fromClock} : std::vector<std::string>{});
    EXPECT_EQ(firstEpoch(dates), c.wantEpoch);
    if (c.wantGlonass) {
      const auto glo = firstGlonass(files[0]);
      ASSERT_TRUE(glo);
      EXPECT_EQ(glo->GetToc(), *c.wantGlonass) << glo->GetToc().String();
    }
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
  utils::MemorySource src(AsText(in));
  const FileContent f = ReadRTCMStream(src, "in.rtcm3");
  ASSERT_EQ(f.Dates.size(), 1u);
  EXPECT_EQ(f.Dates[0].Eph, -1);
  EXPECT_EQ(f.Dates[0].Date, Time::Date(2023, 2, 25, 1, 0, 0, 0));
  ASSERT_EQ(f.MSMs.size(), 1u);
  EXPECT_EQ(f.MSMs[0].Header.Sys, common::kSysGPS);
  EXPECT_TRUE(f.Ephs.empty());
  EXPECT_EQ(f.NotConverted, (std::map<int, int64_t>{{1230, 2}}));
  EXPECT_EQ(f.Stats.Frames, 9u);
  const auto msgs = log.Messages();
  ASSERT_EQ(msgs.size(), 4u) << log.All();
  EXPECT_EQ(msgs[0],
            "in.rtcm3: message 1097 at offset 72 announces 8 satellites and 9 signals, more than 64 cells; "
            "it is dropped\n");
  EXPECT_EQ(msgs[1], "in.rtcm3: message 1019 at offset 865 is shorter than its fields (4 bytes); it is dropped\n");
  EXPECT_EQ(msgs[2], "in.rtcm3: message 1019 at offset 875 names satellite number 0; it is dropped\n");
  EXPECT_EQ(msgs[3], "in.rtcm3: message 1020 at offset 942 names satellite number 0; it is dropped\n");
}

// A file cut short while it is read: the frames before the cut are kept, and the reading says
// that the file ended before the size it had when opened (a cut frame alone would pass for a
// stream that just stopped).
TEST(ReadRTCMStreamTest, FileCutShortWhileRead) {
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
  const FileContent f = ReadRTCMStream(**src, path);
  EXPECT_EQ(f.MSMs.size(), 2u);
  const auto msgs = log.Messages();
  ASSERT_EQ(msgs.size(), 1u) << log.All();
  EXPECT_EQ(msgs[0],
            Sprintf("failed to read RTCM file: file='%s', err='read %s: the file ended at %d bytes, before the "
                    "%d bytes it had when opened'\n",
                    path, path, cut, in.size()));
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
