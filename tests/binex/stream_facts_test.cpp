#include "binex/stream_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "binex/encoder.h"
#include "binex/file_reader.h"
#include "binex/input_records.h"
#include "common/gnss_time.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::binex {
namespace {

using test::Bytes;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::uint32_t minutesOf(Time t) { return static_cast<std::uint32_t>(t.SecondsSince(common::GpsOrigin()) / 60); }

Bytes epochAt(Time t, std::uint16_t ms = 0, int galileo = 0) {
  test::EncObs o;
  o.Range = 21000000000;
  o.Phase = 100;
  test::EncEpoch e{minutesOf(t), ms, {}, 0, {}, {test::EncSat{5, 0, 0, {o}}}};
  if (galileo > 0) e.Sats.push_back(test::EncSat{galileo, 3, 0, {o}});
  return test::Record(0x7F, test::Message7f05(e));
}

// n epochs a minute apart from t.
Bytes epochs(Time t, int n) {
  Bytes s;
  for (int i = 0; i < n; ++i) s = cat({s, epochAt(t.Add(kMinute * i))});
  return s;
}

Bytes ancillaryAt(Time t, std::uint16_t ms = 0) {
  std::array<std::optional<Bytes>, 14> items;
  items[0] = test::EncodeMgfzi(1013250);
  return test::Record(0x7E, test::Message7e00(minutesOf(t), ms, items));
}

Bytes gpsAt(Time t) {
  GPSnav g = test::SampleGPS();
  const std::int64_t s = t.SecondsSince(common::GpsOrigin());
  g.GPSW = static_cast<std::uint16_t>(s / 604800);
  g.ToC = static_cast<std::int32_t>(s % 604800);
  g.ToW = g.ToC - 120;
  return test::Record(0x01, test::Message01(g));
}

// A GLONASS record of R03 whose clock time is t (UTC), its day number moved by `days`.
Bytes glonassAt(Time t, int days = 0) {
  GLOnav n = test::SampleGLO();
  n.SlotN = 2;
  const Time moscow = t.Add(kHour * 3);
  const int y = moscow.Year();
  n.GLODayNum = static_cast<std::uint16_t>(
      (moscow.SecondsSince(Time::Date(y - y % 4, 1, 1, 0, 0, 0, 0)) / 86400 + days + 1461) % 1461 + 1);
  const Civil c = moscow.ToCivil();
  n.TimeOfDay = static_cast<std::uint32_t>(c.hour * 3600 + c.min * 60 + c.sec);
  n.Tk = n.TimeOfDay - 30;
  return test::Record(0x01, test::Message01(n));
}

const Time kMar13 = Time::Date(2024, 3, 13, 2, 0, 0, 0);
const Time kNow = Time::Date(2026, 12, 1, 0, 0, 0, 0);

// The facts of the streams read as inputs a.bnx, b.bnx, ... and settled.
struct SettledRun {
  RunFacts facts;
  explicit SettledRun(const std::vector<Bytes>& streams) {
    for (size_t i = 0; i < streams.size(); ++i) {
      SpanReader r(streams[i]);
      EXPECT_FALSE(facts.Read(r, std::string(1, static_cast<char>('a' + i)) + ".bnx"));
    }
    facts.Settle(kNow);
  }
  // Kind and time of each record kept, in reading order (GLONASS and GPS ephemerides named).
  std::vector<std::string> Kept() const {
    std::vector<std::string> out;
    for (const RecordFact& f : facts.Records()) {
      if (!f.Kept() || f.Kind == FactKind::Site) continue;
      const std::string what = f.Kind == FactKind::Ephemeris   ? f.Sat().String()
                               : f.Kind == FactKind::Ancillary ? "anc"
                                                               : "epoch";
      out.push_back(Sprintf("%s %s", what, f.When().String()));
    }
    return out;
  }
};

std::vector<std::string> timesOf(const char* what, Time t, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Sprintf("%s %s", what, t.Add(kMinute * i).String()));
  return out;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A time more than a year from every other of the run, in a group of times holding less than a
// quarter of the largest group's, is no data: its record is left out and named, wherever it was
// read.
TEST(RunFactsTest, RecordsFarFromTheBulkOfTheDataAreLeftOut) {
  const Time y2031 = Time::Date(2031, 6, 1, 0, 0, 0, 0);
  const Time y2028 = Time::Date(2028, 3, 13, 2, 0, 0, 0);
  const size_t e = epochAt(kMar13).size();
  const std::string bulk = "(2024-03-13 02:00:00 to 2024-03-13 02:11:00)";
  struct Case {
    const char* name;
    std::vector<Bytes> streams;
    std::vector<std::string> kept;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"an epoch of minute 0 amid the data",
       {cat({epochs(kMar13, 6), epochAt(common::GpsOrigin()), epochs(kMar13.Add(kMinute * 6), 6)})},
       timesOf("epoch", kMar13, 12),
       {Sprintf("a.bnx: 1 observation epoch lies more than a year from the bulk of the data %s and is left out: "
                "[1980-01-06 00:00:00 +0000 UTC (record at byte %d)]\n",
                bulk, 6 * e)}},
      {"the far epoch read first",
       {cat({epochAt(common::GpsOrigin()), epochs(kMar13, 12)})},
       timesOf("epoch", kMar13, 12),
       {Sprintf("a.bnx: 1 observation epoch lies more than a year from the bulk of the data %s and is left out: "
                "[1980-01-06 00:00:00 +0000 UTC (record at byte 0)]\n",
                bulk)}},
      {"a GPS ephemeris and an ancillary record seven years on",
       {cat({epochs(kMar13, 6), gpsAt(y2031), ancillaryAt(y2031), epochs(kMar13.Add(kMinute * 6), 6)})},
       timesOf("epoch", kMar13, 12),
       {Sprintf("a.bnx: 1 ancillary record lies more than a year from the bulk of the data %s and is left out: "
                "[2031-06-01 00:00:00 +0000 UTC (record at byte %d)]\n",
                bulk, 6 * e + gpsAt(y2031).size()),
        Sprintf("a.bnx: 1 ephemeris lies more than a year from the bulk of the data %s and is left out: [G05 "
                "2031-06-01 00:00:00 +0000 UTC (record at byte %d)]\n",
                bulk, 6 * e)}},
      {"far records in both inputs, each named with its input",
       {cat({epochs(kMar13, 6), epochAt(y2031)}), cat({epochAt(y2031), epochs(kMar13.Add(kMinute * 6), 6)})},
       timesOf("epoch", kMar13, 12),
       {Sprintf("a.bnx: 1 observation epoch lies more than a year from the bulk of the data %s and is left out: "
                "[2031-06-01 00:00:00 +0000 UTC (record at byte %d)]\n",
                bulk, 6 * e),
        Sprintf("b.bnx: 1 observation epoch lies more than a year from the bulk of the data %s and is left out: "
                "[2031-06-01 00:00:00 +0000 UTC (record at byte 0)]\n",
                bulk)}},
      // Three in 2031 against twelve: a quarter, which stays; two do not.
      {"a session a quarter the size of the largest stays",
       {cat({epochs(kMar13, 12), epochs(y2031, 3)})},
       join({timesOf("epoch", kMar13, 12), timesOf("epoch", y2031, 3)}),
       {}},
      {"a session less than a quarter the size of the largest goes",
       {cat({epochs(kMar13, 12), epochs(y2031, 2)})},
       timesOf("epoch", kMar13, 12),
       {Sprintf("a.bnx: 2 observation epochs lie more than a year from the bulk of the data %s and are left out: "
                "[2031-06-01 00:00:00 +0000 UTC (record at byte %d) 2031-06-01 00:01:00 +0000 UTC (record at byte "
                "%d)]\n",
                bulk, 12 * e, 13 * e)}},
      {"two sessions four years apart",
       {cat({epochs(kMar13, 6), epochs(y2028, 6)})},
       join({timesOf("epoch", kMar13, 6), timesOf("epoch", y2028, 6)}),
       {}},
      // Four copies of one record against twelve epochs: a quarter, every copy counted.
      {"a GPS ephemeris sent four times seven years on stays",
       {cat({epochs(kMar13, 12), gpsAt(y2031), gpsAt(y2031), gpsAt(y2031), gpsAt(y2031)})},
       join({timesOf("epoch", kMar13, 12), {"G05 " + y2031.String()}}),
       {}},
      // One record, its copies named where each lies: the first five, and how many more.
      {"a GPS ephemeris sent seven times seven years on",
       {[&] {
         Bytes s = epochs(kMar13, 30);
         for (int k = 0; k < 7; ++k) s = cat({s, gpsAt(y2031), epochAt(kMar13.Add(kMinute * (30 + k)))});
         return s;
       }()},
       timesOf("epoch", kMar13, 37),
       {[&] {
         const size_t g = gpsAt(y2031).size();
         std::string items;
         for (size_t k = 0; k < 5; ++k) {
           items += Sprintf("%sG05 2031-06-01 00:00:00 +0000 UTC (record at byte %d)", k ? " " : "", 30 * e + k * (g + e));
         }
         return Sprintf("a.bnx: 7 ephemerides lie more than a year from the bulk of the data (2024-03-13 02:00:00 to "
                        "2024-03-13 02:36:00) and are left out: [%s] and 2 more\n",
                        items);
       }()}},
      // A GLONASS day number read against the data can still name a day two years from them.
      {"a GLONASS day two years off",
       {cat({epochs(kMar13, 6), glonassAt(kMar13.Add(kMinute * 15)), glonassAt(kMar13.Add(kMinute * 15), 730),
             epochs(kMar13.Add(kMinute * 6), 6)})},
       join({timesOf("epoch", kMar13, 6),
             {"R03 " + kMar13.Add(kMinute * 15).String()},
             timesOf("epoch", kMar13.Add(kMinute * 6), 6)}),
       {Sprintf("a.bnx: 1 ephemeris lies more than a year from the bulk of the data %s and is left out: [R03 "
                "2026-03-13 02:15:00 +0000 UTC (record at byte %d)]\n",
                bulk, 6 * e + glonassAt(kMar13).size())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    SettledRun run(c.streams);
    EXPECT_EQ(run.Kept(), c.kept);
    EXPECT_EQ(log.Messages(), c.messages);
  }
}

// An ephemeris sent again and again in one input is one record, its copies counted; each copy is
// still read again, where it lies, in reading order. GLONASS records, dated against the data
// around each, and records dated outside the years kavro supports, named where each lies, stay
// one record a copy; the same bytes in another input are another record.
TEST(RunFactsTest, AnEphemerisSentAgainIsOneRecord) {
  const Time t2 = kMar13.Add(kHour * 2);
  const Time far = Time::Date(2150, 1, 1, 0, 0, 0, 0);
  const Bytes g1 = gpsAt(kMar13), g2 = gpsAt(t2), r = glonassAt(kMar13.Add(kMinute * 15)), out = gpsAt(far);
  const Bytes a = cat({epochAt(kMar13), g1, g2, out, epochAt(kMar13.Add(kMinute)), g1, r, g2, out,
                       epochAt(kMar13.Add(kMinute * 2)), g1, r});
  const Bytes b = cat({g1, epochAt(kMar13.Add(kMinute * 3))});
  testing::LogCapture log;
  SettledRun run({a, b});
  const RunFacts& f = run.facts;
  const auto kept = f.Kept(FactKind::Ephemeris);
  std::vector<std::string> got;
  for (std::uint32_t i : kept) {
    got.push_back(Sprintf("%s %s x%d", f.Records()[i].Sat().String(), f.Records()[i].When().String(), f.Copies(i)));
  }
  const std::vector<std::string> want = {"G05 " + kMar13.String() + " x3", "G05 " + t2.String() + " x2",
                                         "R03 " + kMar13.Add(kMinute * 15).String() + " x1",
                                         "R03 " + kMar13.Add(kMinute * 15).String() + " x1",
                                         "G05 " + kMar13.String() + " x1"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(f.EphemerisCopies(), 3u + 2 + 2 + 2 + 1);
  // The two records dated in 2150, each copy named.
  ASSERT_EQ(log.Messages().size(), 1u) << log.All();
  EXPECT_NE(log.Messages()[0].find("a.bnx: 2 ephemerides lie outside the years"), std::string::npos) << log.All();

  // Read whole: every copy kept, in reading order.
  const auto copiesOf = [](const Bytes& stream) {
    SpanReader rd(stream);
    testing::LogCapture quiet;
    const BinexContents c = ReadBinexStream(rd, "a.bnx", kNow);
    std::vector<std::string> out;
    for (const BinexEphemeris& e : c.Ephemerides) out.push_back(e.GetPRN().String() + " " + e.ClockTime().String());
    return out;
  };
  const std::string G1 = "G05 " + kMar13.String(), G2 = "G05 " + t2.String();
  const std::string R = "R03 " + Time::Date(2024, 3, 13, 2, 15, 0, 0).String();
  EXPECT_EQ(copiesOf(a), (std::vector<std::string>{G1, G2, G1, R, G2, G1, R}));
}

// A field that dates a record outside its range leaves the record out as it is read, named.
TEST(RunFactsTest, FieldsOutOfRangeLeaveTheirRecordOut) {
  GLOnav day0 = test::SampleGLO();
  day0.GLODayNum = 0;
  GPSnav week = test::SampleGPS();
  week.ToC = 604800;
  const Bytes lead = epochs(kMar13, 2);
  struct Case {
    const char* name;
    Bytes record;
    std::string message;
  };
  const Case cases[] = {
      {"epoch of 60000 ms", epochAt(kMar13, 60000),
       "a.bnx: observation epoch (0x7f-05) at byte %d left out: milliseconds 60000 outside 0 to 59999\n"},
      {"ancillary record of 65535 ms", ancillaryAt(kMar13, 65535),
       "a.bnx: ancillary record (0x7e-00) at byte %d left out: milliseconds 65535 outside 0 to 59999\n"},
      {"GLONASS day 0", test::Record(0x01, test::Message01(day0)),
       "a.bnx: ephemeris R05 (0x01-02) at byte %d left out: day number 0 outside 1 to 1461\n"},
      {"GPS clock time of 604800 s", test::Record(0x01, test::Message01(week)),
       "a.bnx: ephemeris G05 (0x01-01) at byte %d left out: clock time 604800 outside 0 to 604799\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    SettledRun run({cat({lead, c.record, lead})});
    EXPECT_EQ(run.Kept().size(), 4u);
    std::string want = c.message;
    want.replace(want.find("%d"), 2, std::to_string(lead.size()));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{want});
  }
}

// GLONASS day numbers are read against the data of the whole run, whatever input holds them: an
// input of GLONASS ephemerides alone before or after the observations of eight days.
TEST(RunFactsTest, GLONASSDatedAgainstEveryInput) {
  Bytes nav, obs;
  std::vector<std::string> want;
  for (int day = 0; day < 8; ++day) {
    const Time t = kMar13.Add(kHour * 24 * day);
    nav = cat({nav, glonassAt(t.Add(kMinute * 15))});
    want.push_back("R03 " + t.Add(kMinute * 15).String());
    obs = cat({obs, epochAt(t)});
  }
  for (const bool navFirst : {true, false}) {
    SCOPED_TRACE(navFirst ? "ephemerides first" : "observations first");
    testing::LogCapture log;
    SettledRun run(navFirst ? std::vector<Bytes>{nav, obs} : std::vector<Bytes>{obs, nav});
    std::vector<std::string> got;
    for (const RecordFact& f : run.facts.Records()) {
      if (f.Kind == FactKind::Ephemeris && f.Kept()) got.push_back("R03 " + f.When().String());
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(log.Messages().empty()) << log.All();
  }
}

// The signals of an epoch left out for lying far from the data stay out of the header's types.
TEST(RunFactsTest, FarEpochsDeclareNothing) {
  SettledRun run({cat({epochs(kMar13, 6), epochAt(Time::Date(2031, 1, 1, 0, 0, 0, 0), 0, 11)})});
  auto types = run.facts.TakeObsTypes().Finish();
  ASSERT_TRUE(types);
  EXPECT_TRUE(types->Types.contains(common::kSysGPS));
  EXPECT_FALSE(types->Types.contains(common::kSysGAL));
}

// The second pass reads a record again only where the first found it, as it was then.
TEST(InputRecordsTest, AnInputChangedSinceItWasReadFails) {
  testing::TempDir dir;
  const auto path = (dir / "a.bnx").string();
  const Bytes stream = epochs(kMar13, 3);
  testing::WriteFileText(path, std::string(stream.begin(), stream.end()));
  RunFacts facts;
  {
    auto f = RegularFile::Open(path);
    ASSERT_TRUE(f);
    BufferedReader r(**f);
    ASSERT_FALSE(facts.Read(r, path));
  }
  facts.Settle(kNow);
  Bytes changed = stream;
  changed[stream.size() / 3 + 10] ^= 0x01;  // a byte of the second record's message
  testing::WriteFileText(path, std::string(changed.begin(), changed.end()));
  InputRecords in({path});
  RecordEpochs src(facts, in);
  ASSERT_EQ(src.size(), 3u);
  EXPECT_EQ(src.Get(0).Header.TimeTag, kMar13);
  EXPECT_EQ(src.Failed(), nullptr);
  (void)src.Get(1);
  ASSERT_NE(src.Failed(), nullptr);
  EXPECT_EQ(src.Failed()->What(), Sprintf("%s: record at byte %d changed since it was first read: checksum/CRC failed",
                                          path, stream.size() / 3));
}

// A file cut to `cut` bytes right after a read that handed on bytes beyond the cut: the first
// pass then holds records whose bytes are gone.
class CutAfterRead final : public RandomAccessSource {
 public:
  CutAfterRead(std::unique_ptr<RegularFile> f, std::string path, std::uint64_t cut)
      : f_(std::move(f)), path_(std::move(path)), cut_(cut) {}
  Result<size_t> ReadAt(std::uint8_t* buf, size_t n, std::uint64_t off) override {
    auto r = f_->ReadAt(buf, n, off);
    if (r && !done_ && off + *r > cut_) {
      done_ = true;
      EXPECT_EQ(::truncate(path_.c_str(), static_cast<off_t>(cut_)), 0);
    }
    return r;
  }
  std::uint64_t Size() const override { return f_->Size(); }

 private:
  std::unique_ptr<RegularFile> f_;
  std::string path_;
  std::uint64_t cut_;
  bool done_ = false;
};

// An input cut short while the first pass reads it is read again as it now is: the records both
// passes read are converted, every one of them readable again, and the cut is named once.
TEST(ReadInputTest, AnInputCutShortWhileReadIsReadAgain) {
  struct Case {
    const char* name;
    int epochs;
    double cutAt;  // share of the stream's bytes; 1: not cut
  };
  const Case cases[] = {
      {"not cut", 20, 1},
      {"cut inside a record, after the last read", 20, 0.5},
      {"cut before the first record ends", 20, 0.01},
      // Beyond one read of the first pass: a later read meets the end, or none follows.
      {"a long input cut inside its first read", 9000, 0.3},
      {"a long input cut inside its last read", 9000, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = (dir / "a.bnx").string();
    Bytes stream;
    std::vector<size_t> ends;  // of each epoch's record
    for (int i = 0; i < c.epochs; ++i) {
      const Bytes r = epochAt(kMar13.Add(kMinute * i));
      stream.insert(stream.end(), r.begin(), r.end());
      ends.push_back(stream.size());
    }
    testing::WriteFileText(path, std::string(stream.begin(), stream.end()));
    const auto cut = static_cast<std::uint64_t>(static_cast<double>(stream.size()) * c.cutAt);
    int opened = 0;
    auto open = [&](const std::string& p) -> Result<std::unique_ptr<RandomAccessSource>> {
      auto f = RegularFile::Open(p);
      if (!f) return Fail(f.error());
      if (opened++ > 0 || c.cutAt >= 1) return std::unique_ptr<RandomAccessSource>(std::move(*f));
      return std::unique_ptr<RandomAccessSource>(std::make_unique<CutAfterRead>(std::move(*f), p, cut));
    };
    testing::LogCapture log;
    RunFacts facts;
    ASSERT_TRUE(ReadInput(facts, path, open));
    facts.Settle(kNow);
    const size_t whole = static_cast<size_t>(std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= cut; }));
    const auto kept = facts.Kept(FactKind::Epoch);
    EXPECT_EQ(kept.size(), whole);
    // Said once: by the read that met the end, or after the reading by the size.
    const auto said = log.Messages();
    if (c.cutAt >= 1) {
      EXPECT_TRUE(said.empty()) << log.All();
    } else {
      ASSERT_EQ(said.size(), 1u) << log.All();
      EXPECT_TRUE(said[0].starts_with(
          Sprintf("failed to read BINEX file: file='%s', err='read %s: the file ended at ", path, path)))
          << said[0];
      EXPECT_TRUE(said[0].ends_with(Sprintf("before the %d bytes it had when opened'\n", stream.size()))) << said[0];
    }
    InputRecords in({path});
    RecordEpochs src(facts, in);
    ASSERT_EQ(src.size(), whole);
    for (size_t i = 0; i < src.size(); ++i) {
      EXPECT_EQ(src.Get(i).Header.TimeTag, kMar13.Add(kMinute * static_cast<std::int64_t>(i)));
      ASSERT_EQ(src.Failed(), nullptr) << src.Failed()->What();
    }
  }
}

}  // namespace
}  // namespace kavro::binex
