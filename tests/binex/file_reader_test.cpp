#include "binex/file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "binex/encoder.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::binex {
namespace {

using test::Bytes;
using test::EncEpoch;
using test::EncObs;
using test::EncSat;

constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440;  // 2024-02-08 00:00 GPS time
constexpr auto BE = ByteOrder::BigEndian;
constexpr auto LE = ByteOrder::LittleEndian;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes epochRecord(std::uint32_t minute, ByteOrder order = BE, bool enhanced = false) {
  EncObs o;
  o.Range = 21000000000;
  o.Phase = 100;
  const EncEpoch e{minute, 0, {}, 0, {}, {EncSat{5, 0, 0, {o}}, EncSat{3, 1, 0, {o}}}};
  return test::Record(0x7F, test::Message7f05(e, order), order, enhanced);
}

Bytes ancillaryRecord(std::uint32_t minute, ByteOrder order = BE) {
  std::array<std::optional<Bytes>, 14> items;
  items[2] = test::EncodeMgfzi(555);
  return test::Record(0x7E, test::Message7e00(minute, 0, items, order), order, true);
}

Bytes siteRecord(std::uint32_t minute, ByteOrder order = BE) {
  return test::Record(0x00, test::Message00(minute, 0, 0, 0x19, test::LengthText("TRIMBLE NETR9"), order), order);
}

Bytes ephRecord(const BinexEphemeris::Record& r, ByteOrder order = BE, bool enhanced = false) {
  return test::Record(0x01, test::Message01(r, order), order, enhanced);
}

BinexContents read(const Bytes& stream, std::string_view name = "a.bnx") {
  SpanReader r(stream);
  return ReadBinexStream(r, name, Time::Date(2030, 1, 1, 0, 0, 0, 0));
}

struct Counts {
  size_t epochs, ephs, anc, site;
  bool operator==(const Counts&) const = default;
};
Counts counts(const BinexContents& c) {
  return {c.Epochs.size(), c.Ephemerides.size(), c.Ancillary.size(), c.Site.size()};
}
void PrintTo(const Counts& c, std::ostream* os) { *os << c.epochs << "/" << c.ephs << "/" << c.anc << "/" << c.site; }

// Every record kind in both byte orders and with both checksum kinds.
Bytes goodStream() {
  Bytes s;
  for (ByteOrder order : {BE, LE}) {
    s = cat({s, siteRecord(kMinutes, order), ephRecord(test::SampleGPS(), order),
             ephRecord(test::SampleGLO(), order, true), ephRecord(test::SampleSBAS(), order),
             ephRecord(test::SampleGALLegacy(), order, true), ephRecord(test::SampleBDS(), order),
             ephRecord(test::SampleQZS(), order), ephRecord(test::SampleGAL(), order),
             ancillaryRecord(kMinutes + 5, order)});
  }
  return cat({s, epochRecord(kMinutes + 1), epochRecord(kMinutes + 2, BE, true)});
}

TEST(ReadBinexStreamTest, EveryRecordKind) {
  testing::LogCapture log;
  const BinexContents c = read(goodStream());
  EXPECT_EQ(counts(c), (Counts{2, 14, 2, 2}));
  EXPECT_TRUE(log.Warnings().empty()) << log.All();
  EXPECT_EQ(c.Latest, Time::Date(2024, 2, 8, 0, 5, 0, 0));
  for (const auto& e : c.Ephemerides) {
    if (const auto* g = std::get_if<GLOnav>(&e.Rec())) {
      EXPECT_EQ(g->RefTime, c.Latest);
    }
  }
  EXPECT_EQ(c.Site[0].Message, "TRIMBLE NETR9");
  EXPECT_FALSE(c.Err);
}

TEST(ReadBinexStreamTest, GLONASSWithoutDataTimeUsesNow) {
  const BinexContents c = read(ephRecord(test::SampleGLO()));
  ASSERT_EQ(c.Ephemerides.size(), 1u);
  EXPECT_EQ(std::get<GLOnav>(c.Ephemerides[0].Rec()).RefTime, Time::Date(2030, 1, 1, 0, 0, 0, 0));
}

TEST(ReadBinexStreamTest, DamagedStreams) {
  const Bytes good = cat({epochRecord(kMinutes), siteRecord(kMinutes), epochRecord(kMinutes + 1)});
  Bytes badSum = epochRecord(kMinutes + 7);
  badSum.back() ^= 0x01;
  // A record whose message holds a whole good record: after its failed check the search resumes
  // right after its sync byte and finds the inner one.
  Bytes wrapper = test::Record(0x7F, cat({Bytes{0x02}, siteRecord(kMinutes + 3)}));
  wrapper.back() ^= 0x01;
  const Bytes cut(good.begin(), good.end() - 4);
  Bytes manyGood;
  for (int i = 0; i < 64; ++i) manyGood = cat({manyGood, good});
  ASSERT_GT(manyGood.size(), 4100u);
  struct Case {
    const char* name;
    Bytes stream;
    Counts want;
    std::vector<std::string> warnings;  // texts the warnings hold, in order
  };
  const Case cases[] = {
      {"junk before a record", cat({Bytes{0x12}, good}), {2, 0, 0, 1}, {"a.bnx: 1 bytes from byte 0 skipped"}},
      {"false sync bytes",
       cat({Bytes{0xE2, 0x7F, 0x05, 0x00, 0xC2, 0xC8}, good}),
       {2, 0, 0, 1},
       {"skipped invalid data: err='a.bnx: record at byte 0: checksum/CRC failed",
        "a.bnx: 6 bytes from byte 0 skipped: no valid BINEX record found there\n"}},
      {"huge length",
       cat({Bytes{0xE2, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}, good}),
       {2, 0, 0, 1},
       {"a.bnx: 6 bytes from byte 0 skipped"}},
      // Claims 4095 bytes (a CRC-32), summed directly: the good records inside are found.
      {"long false record after a good one",
       cat({good, Bytes{0xE2, 0x7F, 0x9F, 0x7F}, manyGood}),
       {2 + 2 * 64, 0, 0, 1 + 64},
       {"skipped invalid data: err='a.bnx: record at byte " + std::to_string(good.size()) +
            ": checksum/CRC failed: calculated(CRC32)=",
        "a.bnx: 4 bytes from byte " + std::to_string(good.size()) + " skipped"}},
      {"bad checksum",
       cat({good, badSum, good}),
       {4, 0, 0, 2},
       {"skipped invalid data: err='a.bnx: record at byte " + std::to_string(good.size()) +
            ": checksum/CRC failed: calculated(8bit checksum)=",
        "bytes from byte " + std::to_string(good.size()) + " skipped"}},
      // clang-format off
      {"a good record inside a bad one", wrapper, {0, 0, 0, 1},
       {"skipped invalid data", "a.bnx: 4 bytes from byte 0", "a.bnx: 1 bytes from byte " + std::to_string(wrapper.size() - 1)}},
      {"cut off", cut, {1, 0, 0, 1}, {"bytes from byte " + std::to_string(epochRecord(kMinutes).size() + siteRecord(kMinutes).size()) + " skipped"}},
      {"sync byte at the end", cat({good, Bytes{0xE2}}), {2, 0, 0, 1},
       // clang-format on
       {"a.bnx: 1 bytes from byte " + std::to_string(good.size())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    const BinexContents got = read(c.stream);
    EXPECT_EQ(counts(got), c.want);
    const auto w = log.Warnings();
    ASSERT_EQ(w.size(), c.warnings.size()) << log.All();
    for (size_t i = 0; i < w.size(); ++i) EXPECT_NE(w[i].find(c.warnings[i]), std::string::npos) << w[i];
  }
}

// Inside a run of skipped bytes, a candidate claiming more than 64 KiB is checked whatever
// follows the bytes it claims.
TEST(ReadBinexStreamTest, LongCandidatesInsideSkippedBytes) {
  const Bytes good = cat({siteRecord(kMinutes), epochRecord(kMinutes)});
  for (std::uint8_t after : {std::uint8_t{0x00}, std::uint8_t{0xE2}}) {
    SCOPED_TRACE(after);
    Bytes s = {0x12, 0xE2, 0x7F};
    const Bytes len = test::EncodeUbnxi(70000);
    s.insert(s.end(), len.begin(), len.end());
    s.insert(s.end(), 70000 + 4, 0x00);
    s.insert(s.end(), {after, 0x05});
    s = cat({s, good});
    testing::LogCapture log;
    const BinexContents c = read(s);
    EXPECT_EQ(counts(c), (Counts{1, 0, 0, 1}));
    const auto w = log.Warnings();
    ASSERT_EQ(w.size(), 1u) << log.All();
    EXPECT_NE(w[0].find("(1 more candidate records failed their check)"), std::string::npos) << w[0];
  }
}

Bytes siteText(size_t n, ByteOrder order = BE, bool enhanced = false) {
  return test::Record(0x00, test::Message00(kMinutes, 0, 0, 0, test::LengthText(std::string(n, 'x')), order), order,
                      enhanced);
}

// A record after skipped bytes is checked from the running checksums of the loop, one after a
// good record from its own bytes: both find it, whatever its checksum kind.
TEST(ReadBinexStreamTest, RecordsOfEveryChecksumKindAfterJunk) {
  struct Case {
    const char* name;
    size_t text;
    bool enhanced;
  };
  const Case cases[] = {
      {"regular, XOR", 20, false},          {"regular, CRC-16", 200, false}, {"regular, CRC-32", 5000, false},
      {"regular, MD5", 1048576, false},     {"enhanced, CRC-16", 20, true},  {"enhanced, CRC-32", 200000, true},
      {"enhanced, MD5", 1048576 + 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes rec = siteText(c.text, BE, c.enhanced);
    const Bytes s = cat({Bytes{0x12}, rec, rec, Bytes{0x12, 0xE2}, rec});
    testing::LogCapture log;
    const BinexContents got = read(s);
    EXPECT_EQ(counts(got), (Counts{0, 0, 0, 3}));
    ASSERT_EQ(got.Site.size(), 3u);
    EXPECT_EQ(got.Site[2].Message.size(), c.text);
    const auto w = log.Warnings();
    ASSERT_EQ(w.size(), 2u) << log.All();
    EXPECT_NE(w[0].find("a.bnx: 1 bytes from byte 0 skipped"), std::string::npos) << w[0];
    EXPECT_NE(w[1].find("a.bnx: 2 bytes from byte " + std::to_string(1 + 2 * rec.size()) + " skipped"),
              std::string::npos)
        << w[1];
  }
}

// A sync byte every fifth byte, each claiming 64 KiB: the candidates overlap and all fail, and
// the records behind them are all found.
TEST(ReadBinexStreamTest, OverlappingCandidatesHideNoRecord) {
  Bytes crafted;
  for (int i = 0; i < 20000; ++i) crafted.insert(crafted.end(), {0xE2, 0x7F, 0x84, 0x80, 0x00});
  Bytes good;
  for (std::uint32_t k = 0; k < 400; ++k) good = cat({good, epochRecord(kMinutes + k)});
  const Bytes s = cat({crafted, good});
  // The candidates that fit in the input: each takes 5 head bytes, 65536 message bytes and a
  // CRC-32. The first has a warning of its own.
  size_t fit = 0;
  for (size_t at = 0; at < crafted.size(); at += 5) fit += at + 5 + 65536 + 4 <= s.size();
  ASSERT_GT(fit, 9000u);
  testing::LogCapture log;
  const BinexContents got = read(s);
  EXPECT_EQ(counts(got), (Counts{400, 0, 0, 0}));
  const auto w = log.Warnings();
  ASSERT_EQ(w.size(), 2u) << log.All();
  EXPECT_NE(w[0].find("skipped invalid data: err='a.bnx: record at byte 0: checksum/CRC failed: calculated(CRC32)="),
            std::string::npos)
      << w[0];
  EXPECT_NE(w[1].find(Sprintf("a.bnx: 100000 bytes from byte 0 skipped: no valid BINEX record found there (%d more "
                              "candidate records failed their check)\n",
                              fit - 1)),
            std::string::npos)
      << w[1];
}

// Puts at byte `at` of s the head of a false record of a megabyte or more whose checksum ends at
// byte `after`, and there, before the end, a sync byte (of a record type that is not converted),
// so that a record may follow it.
void putFalseHead(Bytes& s, size_t at, size_t after) {
  const Bytes head = cat({Bytes{0xE2, 0x7F}, test::EncodeUbnxi(static_cast<std::uint32_t>(after - at - 5 - 16))});
  ASSERT_EQ(head.size(), 5u);
  std::copy(head.begin(), head.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
  if (after == s.size()) return;
  ASSERT_LE(after + 2, s.size());
  s[after] = 0xE2;
  s[after + 1] = 0x02;
}

// Records of more than 64 KiB amid skipped bytes, whatever follows them, and records of a megabyte
// or more that begin inside a false one of that size: found. Inside a false one amid skipped bytes
// such a record is only taken when a record or the end of the input follows it, and inside two it
// is not checked (every byte is hashed at most twice in vain): the warning counts it.
TEST(ReadBinexStreamTest, LongRecordsAmidJunk) {
  const Bytes crc = siteText(70000);
  const Bytes md5 = siteText(1 << 20);
  const Bytes small = siteRecord(kMinutes);
  // stream: the bytes; heads: (at, distance of the claimed end from the end of the stream).
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::pair<size_t, size_t>> heads;
    size_t sites;
    std::vector<std::string> warnings;  // texts the warnings hold, in order
  };
  const Case cases[] = {
      {"CRC-32 record between junk",
       cat({Bytes{0x12}, crc, Bytes{0x12, 0x00}}),
       {},
       1,
       {"a.bnx: 1 bytes from byte 0 skipped: no valid BINEX record found there\n",
        "a.bnx: 2 bytes from byte " + std::to_string(1 + crc.size()) + " skipped"}},
      {"MD5 record between junk",
       cat({Bytes{0x12}, md5, Bytes{0x12, 0x00}}),
       {},
       1,
       {"a.bnx: 1 bytes from byte 0 skipped: no valid BINEX record found there\n",
        "a.bnx: 2 bytes from byte " + std::to_string(1 + md5.size()) + " skipped"}},
      {"MD5 record inside a false one, before a record",
       cat({Bytes{0x12}, Bytes(15, 0), md5, small, Bytes(40, 0)}),
       {{1, 30}},
       2,
       {"a.bnx: 16 bytes from byte 0 skipped: no valid BINEX record found there (1 more candidate records failed "
        "their check)\n",
        "a.bnx: 40 bytes from byte " + std::to_string(16 + md5.size() + small.size()) + " skipped"}},
      {"MD5 record inside a false one, at the end",
       cat({Bytes{0x12}, Bytes(15, 0), md5}),
       {{1, 0}},
       1,
       {"a.bnx: 16 bytes from byte 0 skipped: no valid BINEX record found there (1 more candidate records failed "
        "their check)\n"}},
      {"MD5 record inside a false one, before junk: not taken",
       cat({Bytes{0x12}, Bytes(15, 0), md5, Bytes(40, 0)}),
       {{1, 30}},
       0,
       {Sprintf("a.bnx: %d bytes from byte 0 skipped: no valid BINEX record found there (1 more candidate records "
                "failed their check)\n",
                16 + md5.size() + 40)}},
      {"MD5 record after a good one, inside a false one",
       cat({Bytes{0x12}, Bytes(15, 0), small, md5, Bytes(40, 0)}),
       {{1, 30}},
       2,
       {"a.bnx: 16 bytes from byte 0 skipped: no valid BINEX record found there (1 more candidate records failed "
        "their check)\n",
        "a.bnx: 40 bytes from byte " + std::to_string(16 + small.size() + md5.size()) + " skipped"}},
      {"MD5 record inside two false ones",
       cat({Bytes{0x12}, Bytes(25, 0), md5, small, Bytes(60, 0)}),
       {{1, 50}, {11, 30}},
       1,
       {Sprintf("a.bnx: %d bytes from byte 0 skipped: no valid BINEX record found there (2 more candidate records "
                "failed their check; 1 candidate records of 1 MiB or more not checked, inside failed ones)\n",
                26 + md5.size()),
        "a.bnx: 60 bytes from byte " + std::to_string(26 + md5.size() + small.size()) + " skipped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes s = c.stream;
    for (const auto& [at, fromEnd] : c.heads) putFalseHead(s, at, s.size() - fromEnd);
    testing::LogCapture log;
    const BinexContents got = read(s);
    EXPECT_EQ(counts(got), (Counts{0, 0, 0, c.sites}));
    const auto w = log.Warnings();
    EXPECT_EQ(w.size(), c.warnings.size()) << log.All();
    for (size_t i = 0; i < w.size() && i < c.warnings.size(); ++i) {
      EXPECT_NE(w[i].find(c.warnings[i]), std::string::npos) << w[i];
    }
  }
}

TEST(ReadBinexStreamTest, RecordsThatAreNotConverted) {
  EncObs o;
  o.Range = 21000000000;
  const EncEpoch invalid{kMinutes, 0, {}, 0, {}, {EncSat{5, 0, 0, {o}}, EncSat{9, 9, 0, {o}}, EncSat{210, 5, 0, {o}}}};
  QZSnav qzs207 = test::SampleQZS();
  qzs207.PRN = 207;
  const Bytes emptyEpoch = {0xE2, 0x7F, 0x00, 0x7F};
  const Bytes ancillary7 = test::Record(0x7E, {0x00, 0, 0, 0, 1, 0, 0});
  struct Case {
    const char* name;
    Bytes stream;
    Counts want;
    std::vector<std::string> lines;  // texts the log holds
  };
  const Case cases[] = {
      {"empty 0x7f message, then a record",
       cat({emptyEpoch, siteRecord(kMinutes)}),
       {1, 0, 0, 1},
       {"records not converted (not supported): [0x7f (1)]"}},
      {"0x7f sub-record 02",
       test::Record(0x7F, {0x02, 0, 0}),
       {1, 0, 0, 0},
       {"records not converted (not supported): [0x7f-02 (1)]"}},
      {"0x7e of 7 bytes",
       ancillary7,
       {0, 0, 0, 0},
       {"[debug] failed to read 0x7e: byte length too short (len<8): len=7"}},
      {"0x7e sub-record 01", test::Record(0x7E, {0x01, 0, 0, 0, 1, 0, 0, 0x01, 0x05}), {0, 0, 0, 0}, {"[0x7e-01 (1)]"}},
      {"unsupported record ID", test::Record(0x02, {1, 2, 3}), {0, 0, 0, 0}, {"[0x02 (1)]"}},
      {"little-endian epoch",
       epochRecord(kMinutes, LE),
       {0, 0, 0, 0},
       {"a.bnx: 1 observation epochs (0x7f-05) dropped, the first: record at byte 0: little endian is not supported"}},
      {"invalid satellites",
       test::Record(0x7F, test::Message7f05(invalid)),
       {1, 0, 0, 0},
       {"a.bnx: observations of satellites without a valid identity dropped: [system ID 5 number 210 (1) system ID 9 "
        "number 9 (1)]"}},
      {"ephemeris of no valid satellite",
       ephRecord(qzs207),
       {0, 0, 0, 0},
       {"a.bnx: record at byte 0: ephemeris of no valid satellite dropped"}},
      {"unsupported nav type",
       test::Record(0x01, {0x07, 0, 0, 0}),
       {0, 0, 0, 0},
       {"skipped not supported nav: err='a.bnx: record at byte 0: not supported nav type: navtype(subID)='7''"}},
      {"short ephemeris",
       test::Record(0x01, {0x01, 0, 0, 0}),
       {0, 0, 0, 0},
       {"failed to read ephemeris: err='a.bnx: record at byte 0: unexpected EOF'"}},
      {"one-byte ephemeris", test::Record(0x01, {0x01}), {0, 0, 0, 0}, {"failed to read ephemeris: buf='[1]'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    const BinexContents got = read(c.stream);
    EXPECT_EQ(counts(got), c.want);
    for (const auto& l : c.lines) EXPECT_TRUE(log.Contains(l)) << log.All();
  }
}

// A source that serves its bytes through ReadAt, for the buffered reader.
class MemoryFile : public RandomAccessSource {
 public:
  explicit MemoryFile(Bytes b) : b_(std::move(b)) {}
  Result<size_t> ReadAt(std::uint8_t* buf, size_t n, std::uint64_t off) override {
    if (off >= b_.size()) return size_t{0};
    const size_t k = std::min<size_t>(n, b_.size() - off);
    std::memcpy(buf, b_.data() + off, k);
    return k;
  }
  std::uint64_t Size() const override { return b_.size(); }

 private:
  Bytes b_;
};

TEST(ReadBinexStreamTest, BufferedInputGivesWhatWholeInputGives) {
  Bytes badSum = epochRecord(kMinutes + 7);
  badSum.back() ^= 0x01;
  const Bytes stream = cat({Bytes{0xE2, 0x12}, goodStream(), badSum, goodStream(), Bytes{0xE8, 0x7F}});
  testing::LogCapture whole;
  const BinexContents want = read(stream);
  const auto wantLines = whole.Messages();
  for (size_t buffer : {1u, 3u, 7u, 64u, 4096u}) {
    SCOPED_TRACE(buffer);
    MemoryFile f(stream);
    BufferedReader r(f, buffer);
    testing::LogCapture log;
    const BinexContents got = ReadBinexStream(r, "a.bnx", Time::Date(2030, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(counts(got), counts(want));
    EXPECT_EQ(log.Messages(), wantLines);
    for (size_t i = 0; i < got.Ephemerides.size(); ++i) {
      EXPECT_EQ(Sprintf("%#v", got.Ephemerides[i]), Sprintf("%#v", want.Ephemerides[i]));
    }
  }
}

// A file cut short after it was opened ends its reading with an error naming the size it had,
// never as a file that simply ended there.
TEST(RegularFileTest, FileCutShortWhileReadFails) {
  testing::TempDir dir;
  const std::string path = (dir / "a.bnx").string();
  testing::WriteFileText(path, std::string(100, 'x'));
  auto f = RegularFile::Open(path);
  ASSERT_TRUE(f) << f.error().What();
  ASSERT_EQ(::truncate(path.c_str(), 40), 0);
  std::uint8_t buf[64];
  auto head = (*f)->ReadAt(buf, 30, 0);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, 30u);
  auto cut = (*f)->ReadAt(buf, sizeof buf, 30);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().What(),
            "read " + path + ": the file ended at 40 bytes, before the 100 bytes it had when opened");
  auto end = (*f)->ReadAt(buf, sizeof buf, 100);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
}

TEST(ReadBinexFileTest, OnlyRegularFiles) {
  testing::TempDir dir;
  auto missing = ReadBinexFile((dir / "none.bnx").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().What(), "open " + (dir / "none.bnx").string() + ": no such file or directory");
  auto folder = ReadBinexFile(dir.Path().string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().What(), "not a regular file: " + dir.Path().string());

  const Bytes s = goodStream();
  testing::WriteFileText(dir / "a.bnx", std::string(s.begin(), s.end()));
  auto c = ReadBinexFile((dir / "a.bnx").string());
  ASSERT_TRUE(c);
  EXPECT_EQ(counts(*c), (Counts{2, 14, 2, 2}));
}

// Real receiver files, in the folder binex/ of the real data: random bytes before and after
// them cost none of their records.
TEST(ReadBinexFileTest, RealFilesKeepEveryRecordAmidJunk) {
  const auto dir = testing::DataFile("binex");
  KAVRO_REQUIRE_DATA(dir);
  testing::TempDir tmp;
  std::mt19937 rng(3);
  Bytes junk(64 << 10);
  for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".bnx") continue;
    SCOPED_TRACE(entry.path().string());
    testing::LogCapture quiet;
    auto clean = ReadBinexFile(entry.path().string());
    ASSERT_TRUE(clean);
    const std::string text = testing::ReadFileText(entry.path());
    const auto path = tmp / "junk.bnx";
    testing::WriteFileText(path, std::string(junk.begin(), junk.end()) + text + std::string(junk.begin(), junk.end()));
    auto damaged = ReadBinexFile(path.string());
    ASSERT_TRUE(damaged);
    EXPECT_EQ(counts(*damaged), counts(*clean));
    ++seen;
  }
  if (seen == 0) GTEST_SKIP() << "no .bnx file in " << dir;
}

}  // namespace
}  // namespace kavro::binex
