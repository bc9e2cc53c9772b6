/*
 * Tests the decoder for the BINEX 0x7f-05 observation record. That covers the epoch header, the
 * satellite head byte, the observable blocks (later ones inherit the flag bytes of the first), and
 * the scaling of range, phase, Doppler, C/No and slip fields. Most messages come from the test
 * encoder and are read back with Read0x7f, so the encoder and decoder check each other. The last
 * test covers ObsMessages, the store of raw messages, along with their byte order, that the
 * streamed RINEX output reads from.
 */
#include "binex/obs_record.h"

#include <gtest/gtest.h>

#include "binex/encoder.h"
#include "utils/byte_source.h"

namespace kavro::binex {
namespace {

using test::Bytes;
using test::EncEpoch;
using test::EncObs;
using test::EncSat;

constexpr auto BE = ByteOrder::BigEndian;

// An epoch at 2024-02-08 00:00:30.500 GPS time.
constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440;

EncObs firstObs(int code, std::int64_t rangeMM) {
  EncObs o;
  o.Code = code;
  o.Range = rangeMM;
  return o;
}

// A failed decode is recorded and an empty record returned, so the test's later size checks fail
// clearly rather than crash.
Binex0x7fData decode(const Bytes& msg) {
  auto d = Read0x7f(msg, BE);
  EXPECT_TRUE(d) << d.error().What();
  return d ? *d : Binex0x7fData{};
}

TEST(Read0x7fTest, EpochHeader) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    Bytes extra;
    int nsv, clkFlag, sysFlag, clk, reset;
    size_t offsets;
  };
  // The low 6 flag bits hold the satellite count minus one, so 0x00 gives 1 and 0x3F gives 64.
  // 0x80 adds a clock field and 0x40 adds a block of system time offsets.
  const Case cases[] = {
      {"one satellite, nothing more", 0x00, {}, 1, 0, 0, 0, 0, 0},
      {"64 satellites", 0x3F, {}, 64, 0, 0, 0, 0, 0},
      {"clock field", 0x80, {0xBF, 0xFF, 0xFB}, 1, 1, 0, -5, 2, 0},
      {"offset block", 0x40, {0x20, 0xFF, 0xFE, 0xD4, 0x01, 0x00, 0x00, 0x0C, 0x03}, 1, 0, 1, 0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Writer w(BE);
    // The time tag is minutes as a U32 plus milliseconds as a U16, so 30500 ms gives 30.5 s after
    // the minute.
    w.U32(kMinutes).U16(30500).U8(c.flags).Raw(c.extra);
    SpanReader r(w.Out());
    auto h = Read0x7f05Header(r, BE);
    ASSERT_TRUE(h) << h.error().What();
    EXPECT_EQ(h->TimeTag, Time::Date(2024, 2, 8, 0, 0, 30, 500000000));
    EXPECT_EQ(h->Nsv, c.nsv);
    EXPECT_EQ(h->RxClkOffFlag, c.clkFlag);
    EXPECT_EQ(h->SysTimeHeaderFlag, c.sysFlag);
    EXPECT_EQ(h->RxClkOff, c.clk);
    EXPECT_EQ(h->MsecReset, c.reset);
    ASSERT_EQ(h->SysTimeOffsets.size(), c.offsets);
    // Each header must use up exactly its optional fields, leaving nothing for the satellite
    // reader.
    EXPECT_EQ(r.Remaining(), 0u);
  }
  // The offsets: system 1 with -300, system 3 with 12.
  test::Writer w(BE);
  w.U32(kMinutes).U16(0).U8(0x40).Raw({0x20, 0xFF, 0xFE, 0xD4, 0x01, 0x00, 0x00, 0x0C, 0x03});
  SpanReader r(w.Out());
  auto h = Read0x7f05Header(r, BE);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->SysTimeOffsets[0].SatsysID, 1);
  EXPECT_EQ(h->SysTimeOffsets[0].SysTimeOffset, -300);
  EXPECT_EQ(h->SysTimeOffsets[1].SatsysID, 3);
  EXPECT_EQ(h->SysTimeOffsets[1].SysTimeOffset, 12);
}

TEST(Read0x7fTest, SatelliteHeadByte) {
  struct Case {
    std::uint8_t head;
    int sys, blocks, health;
  };
  // The cases show the layout: the low nibble is the system, bits 4-6 are the block count and bit
  // 7 is health. So 0x23 gives system 3 with 2 blocks, and 0x80 gives health 1 with no blocks.
  for (const Case& c : {Case{0x23, 3, 2, 0}, Case{0x80, 0, 0, 1}, Case{0x76, 6, 7, 0}}) {
    SCOPED_TRACE(c.head);
    Bytes in = {0x11, c.head};
    if (c.blocks > 0) {
      // Observables without flag bytes: code, C/No, 5 or 2 range bytes, 3 phase bytes.
      for (int i = 0; i < c.blocks; ++i) {
        in.insert(in.end(), {0x01, 0x64});
        // The first block of a satellite has a 5-byte range field, and each later block has a
        // 2-byte offset.
        in.insert(in.end(), static_cast<size_t>(i == 0 ? 5 : 2), 0x00);
        in.insert(in.end(), {0x00, 0x00, 0x00});
      }
    }
    SpanReader r(in);
    auto s = Read0x7f05Obs(r, BE);
    ASSERT_TRUE(s) << s.error().What();
    EXPECT_EQ(s->PRN, 0x11);
    EXPECT_EQ(s->SatSysID, c.sys);
    EXPECT_EQ(s->NumObsBlocks, c.blocks);
    EXPECT_EQ(s->SvHealth, c.health);
    EXPECT_EQ(s->Obss.size(), static_cast<size_t>(c.blocks));
  }
}

TEST(Read0x7fTest, LaterBlocksInheritTheFirstBlocksFlags) {
  EncObs a = firstObs(1, 22000000000);
  a.Doppler = a.Reduced = a.Expanded = a.SlipCnt = true;
  a.Fcn = -3;
  // b has no flag bytes and c has only the channel byte, so each must take its flags from a.
  EncObs b;  // no flag bytes at all
  b.Code = 11;
  b.WriteFlags = false;
  EncObs c;  // only a channel byte
  c.Code = 12;
  c.Kind0 = false;
  c.Fcn = 5;
  EncSat s{3, 1, 0, {a, b, c}};
  const Binex0x7fData d = decode(test::Message7f05(EncEpoch{kMinutes, 0, {}, 0, {}, {s}}));
  ASSERT_EQ(d.Data.size(), 1u);
  ASSERT_EQ(d.Data[0].Obss.size(), 3u);
  for (const Binex0x7f05Obs& o : d.Data[0].Obss) {
    SCOPED_TRACE(o.ObsCode);
    EXPECT_EQ(o.DopplerPresent, 1);
    EXPECT_EQ(o.ReducedAccuracy, 1);
    EXPECT_EQ(o.ExpandedDelta, 1);
    EXPECT_EQ(o.SlipCountPresent, 1);
    // The slip-count width bit is not inherited, so later blocks read an 8-bit count unless they
    // set it.
    EXPECT_EQ(o.SlipCountBit, 0);
    EXPECT_EQ(o.FcNPresent, 1);
  }
  EXPECT_EQ(d.Data[0].Obss[0].FcN, -3);
  EXPECT_EQ(d.Data[0].Obss[1].FcN, -3);
  // c's own channel byte replaces the inherited -3.
  EXPECT_EQ(d.Data[0].Obss[2].FcN, 5);
}

TEST(Read0x7fTest, RangeAndPhaseFields) {
  struct Case {
    const char* name;
    bool expanded, reduced;
    int rangeCode;
    std::int64_t range;  // of the second block
    int phaseCode;
    std::int64_t phase;
    double wantRange, wantDCNoRange, wantPhase, wantDCNoPhase;
  };
  // Phase counts 0.00002 m, or 0.0001 m when reduced, with bit 22 as the sign. Expanded phase is
  // 0x400001 × 0.00002 = 83.8861 m. 0xFFF6 is -10 as a 16-bit value, which gives -0.010 m. The
  // refinement codes give 0.1, -0.2 and -0.1.
  const Case cases[] = {
      {"phase 0x400001", false, false, 0, 0, 1, 1, 0, 0, 0.00002, 0.1},
      {"phase 0x400001 reduced", false, true, 0, 0, 1, 1, 0, 0, 0.0001, 0.1},
      {"phase 0x400001 expanded", true, false, 0, 0, 0, 0x400001, 0, 0, 83.8861, 0},
      {"range 0xC0000A expanded", true, false, 3, 10, 0, 0, 0.010, -0.1, 0, 0},
      {"range 0xFFF6", false, false, 0, 0xFFF6, 0, 0, -0.010, 0, 0, 0},
      {"refinement code 2", false, false, 0, 0, 2, 0, 0, 0, 0, -0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncObs a = firstObs(1, 21000000123);
    a.Expanded = c.expanded;
    a.Reduced = c.reduced;
    EncObs b;
    b.Code = 13;
    b.WriteFlags = false;
    b.RangeCode = c.rangeCode;
    b.Range = c.range;
    b.PhaseCode = c.phaseCode;
    b.Phase = c.phase;
    const Binex0x7fData d = decode(test::Message7f05(EncEpoch{kMinutes, 0, {}, 0, {}, {EncSat{7, 0, 0, {a, b}}}}));
    ASSERT_EQ(d.Data.at(0).Obss.size(), 2u);
    const Binex0x7f05Obs& o = d.Data[0].Obss[1];
    EXPECT_NEAR(o.Prange, c.wantRange, 1e-12);
    EXPECT_FLOAT_EQ(o.DCNoRange, static_cast<float>(c.wantDCNoRange));
    EXPECT_NEAR(o.Phase, c.wantPhase, 1e-12);
    EXPECT_FLOAT_EQ(o.DCNoPhase, static_cast<float>(c.wantDCNoPhase));
    // The first block's range is not changed by the cases and stays at 21000000123 mm.
    EXPECT_DOUBLE_EQ(d.Data[0].Obss[0].Prange, 21000000.123);
  }
}

TEST(Read0x7fTest, FirstRangeFieldCarriesRefinementAndMillimetres) {
  // The largest 38-bit count, 2^38-1 mm, gives 274877906.943 m.
  EncObs a = firstObs(1, (std::int64_t{1} << 38) - 1);
  a.RangeCode = 2;
  const Binex0x7fData d = decode(test::Message7f05(EncEpoch{kMinutes, 0, {}, 0, {}, {EncSat{7, 0, 0, {a}}}}));
  EXPECT_DOUBLE_EQ(d.Data.at(0).Obss.at(0).Prange, 274877906.943);
  EXPECT_FLOAT_EQ(d.Data[0].Obss[0].DCNoRange, -0.2f);
}

TEST(Read0x7fTest, DopplerAndSlipCount) {
  EncObs a = firstObs(1, 1000);
  a.Doppler = true;
  // 0xFFFF00 is -256 as a 24-bit value, which at 1/256 Hz gives -1 Hz. 0x180 is 384, which gives
  // 1.5 Hz.
  a.DopplerRaw = 0xFFFF00;  // -1 Hz
  a.SlipCnt = a.SlipCnt16 = true;
  a.SlipCount = 513;
  a.Slip = 1;
  a.CNo = 108;
  a.Kind1 = 0x07;
  EncObs b;
  b.Code = 13;
  b.Doppler = true;
  b.DopplerRaw = 0x000180;  // 1.5 Hz
  b.SlipCnt = true;
  b.SlipCount = 200;
  const Binex0x7fData d = decode(test::Message7f05(EncEpoch{kMinutes, 0, {}, 0, {}, {EncSat{7, 0, 0, {a, b}}}}));
  const auto& o = d.Data.at(0).Obss;
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].Doppler, -1.0f);
  EXPECT_EQ(o[0].SlipCount, 513);
  EXPECT_EQ(o[0].CycleSlip, 1);
  // C/No counts 0.4 dB-Hz: 108 × 0.4 = 43.2.
  EXPECT_FLOAT_EQ(o[0].CNo, 43.2f);
  // Kind1 0x07 sets all three smoothing and multipath bits.
  EXPECT_EQ(o[0].RangeSmoothed + o[0].PhaseSmoothed + o[0].MultipathReduction, 3);
  EXPECT_EQ(o[1].Doppler, 1.5f);
  EXPECT_EQ(o[1].SlipCount, 200);
  // b sets no 16-bit width, so its count of 200 is read from one byte.
  EXPECT_EQ(o[1].SlipCountBit, 0);
}

// Every system ID, several observables, through the encoder and back.
TEST(Read0x7fTest, RoundTripAllSystems) {
  EncEpoch e{kMinutes, 30500, -12345, 1, {}, {}};
  for (int sys = 0; sys <= 6; ++sys) {
    EncObs a = firstObs(1, 20000000000 + sys * 1000001);
    a.Doppler = true;
    a.DopplerRaw = -256 * (100 + sys);
    a.PhaseCode = 3;
    a.Phase = -1000 - sys;
    a.CNo = static_cast<std::uint8_t>(100 + sys);
    if (sys == 1) a.Fcn = -7 + sys;
    EncObs b;
    b.Code = 9;
    b.WriteFlags = false;
    b.Range = -1234 + sys;
    b.Phase = 2000 + sys;
    b.DopplerRaw = 256 * 5;
    // PRNs 127 and 193 check the largest byte values used for system 2 and system 5. Only system 4
    // is flagged unhealthy.
    e.Sats.push_back(EncSat{sys == 2 ? 127 : sys == 5 ? 193 : 10 + sys, sys, sys == 4 ? 1 : 0, {a, b}});
  }
  const Binex0x7fData d = decode(test::Message7f05(e));
  EXPECT_EQ(d.Header.RxClkOff, -12345);
  EXPECT_EQ(d.Header.MsecReset, 1);
  ASSERT_EQ(d.Data.size(), 7u);
  for (int sys = 0; sys <= 6; ++sys) {
    SCOPED_TRACE(sys);
    const Binex0x7f05SatObs& s = d.Data[static_cast<size_t>(sys)];
    EXPECT_EQ(s.SatSysID, sys);
    EXPECT_EQ(s.SvHealth, sys == 4 ? 1 : 0);
    ASSERT_EQ(s.Obss.size(), 2u);
    EXPECT_DOUBLE_EQ(s.Obss[0].Prange, (20000000000 + sys * 1000001) * 0.001);
    EXPECT_EQ(s.Obss[0].Doppler, -(100.0f + static_cast<float>(sys)));
    EXPECT_DOUBLE_EQ(s.Obss[0].Phase, (-1000 - sys) * 0.00002);
    EXPECT_FLOAT_EQ(s.Obss[0].DCNoPhase, -0.1f);
    EXPECT_DOUBLE_EQ(s.Obss[1].Prange, (-1234 + sys) * 0.001);
    EXPECT_DOUBLE_EQ(s.Obss[1].Phase, (2000 + sys) * 0.00002);
    EXPECT_EQ(s.Obss[1].Doppler, 5.0f);
    EXPECT_EQ(s.Obss[1].ObsCode, 9);
    EXPECT_EQ(s.Obss[0].FcNPresent, sys == 1 ? 1 : 0);
  }
  // b has no flag bytes, so it inherits a's channel of -7 + 1 = -6.
  EXPECT_EQ(d.Data[1].Obss[1].FcN, -6);
}

TEST(Read0x7fTest, LittleEndianEpochsAreRefused) {
  EncEpoch e{kMinutes, 0, {}, 0, {}, {EncSat{5, 0, 0, {firstObs(1, 1000)}}}};
  auto d = Read0x7f(test::Message7f05(e, ByteOrder::LittleEndian), ByteOrder::LittleEndian);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().What(), "little endian is not supported");
}

TEST(Read0x7fTest, OtherSubRecordsAndShortMessages) {
  // An empty message, a lone byte and a message of another sub-record all give an empty record
  // with a zero time instead of an error.
  for (const Bytes& msg : {Bytes{}, Bytes{0x05}, Bytes{0x02, 0x00, 0x01}}) {
    auto d = Read0x7f(msg, BE);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->Data.empty());
    EXPECT_TRUE(d->Header.TimeTag.IsZero());
  }
}

TEST(Read0x7fTest, CutOffMessages) {
  EncEpoch e{kMinutes, 0, {}, 0, {}, {EncSat{5, 0, 0, {firstObs(1, 1000)}}, EncSat{6, 0, 0, {firstObs(1, 1000)}}}};
  const Bytes full = test::Message7f05(e);
  // One satellite's bytes: PRN and head byte, then code, C/No, 5 range bytes and 3 phase bytes.
  const size_t satBytes = 2 + 1 + 1 + 5 + 3;
  struct Case {
    const char* name;
    size_t cut;
    const Error& want;
  };
  const Case cases[] = {
      {"ends where a satellite block begins", full.size() - satBytes, utils::ErrEOF()},
      {"ends inside the range field", full.size() - 5, utils::ErrUnexpectedEOF()},
      {"ends inside the header", 6, utils::ErrUnexpectedEOF()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.cut));
    auto d = Read0x7f(cut, BE);
    ASSERT_FALSE(d);
    EXPECT_TRUE(Is(d.error(), c.want)) << d.error().What();
  }
}

}  // namespace
}  // namespace kavro::binex

namespace kavro::binex {
namespace {

// Messages keep their bytes and byte order through blocks of their own, an append of another
// store and the release of the others.
TEST(ObsMessagesTest, KeepsEachMessage) {
  std::vector<std::vector<std::uint8_t>> want;
  ObsMessages a, b;
  // The sizes include an empty message and one just over 1 MiB, so messages that cross block
  // boundaries are tested. Odd sizes are stored big-endian and even ones little-endian.
  for (size_t n : {0u, 3u, 1000u, (1u << 20) + 5, 7u}) {
    want.push_back(std::vector<std::uint8_t>(n, static_cast<std::uint8_t>(n)));
    a.Add(want.back(), n % 2 ? ByteOrder::BigEndian : ByteOrder::LittleEndian);
  }
  want.push_back({1, 2});
  b.Add(want.back(), ByteOrder::BigEndian);
  // Appending moves b's messages after a's and leaves b empty.
  a.Append(std::move(b));
  want.push_back({});
  a.Add(want.back(), ByteOrder::BigEndian);
  EXPECT_TRUE(b.empty());
  // Into an empty store the messages move whole; the emptied source takes new ones elsewhere.
  ObsMessages c;
  c.Append(std::move(a));
  // a has been emptied by the move and must still accept new messages. The swap puts the full
  // store back in a.
  a.Add(std::vector<std::uint8_t>(100, 0xAA), ByteOrder::BigEndian);
  std::swap(a, c);
  ASSERT_EQ(a.size(), want.size());
  // Releasing some messages must not disturb the bytes or byte order of the ones that remain.
  for (size_t i : {0u, 2u, 3u}) a.Release(i);
  for (size_t i : {1u, 4u, 5u, 6u}) {
    SCOPED_TRACE(i);
    const auto m = a.Message(i);
    EXPECT_EQ(std::vector<std::uint8_t>(m.begin(), m.end()), want[i]);
    // Indexes 5 and 6 were added as big-endian whatever their size, so the rule of odd sizes being
    // big-endian does not apply to them.
    EXPECT_EQ(a.Order(i), i == 5 || i == 6 || want[i].size() % 2 ? ByteOrder::BigEndian : ByteOrder::LittleEndian);
  }
}

}  // namespace
}  // namespace kavro::binex
