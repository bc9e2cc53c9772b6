/*
 * Tests the conversion of decoded BINEX 0x7f-05 observation epochs into RINEX observation data and
 * files. Epochs are built with the test encoder and read back through Read0x7f. getObstypesAndGfn
 * then finds the observation codes for each system and the GLONASS channels, and
 * convBinex0x7fsToObsData uses those to fill the RINEX records. The lower tests drive
 * OutputRinexFrom0x7f end to end and compare with golden files or with the file built from the
 * whole data set. They also check that systems and satellites without any RINEX signal are left
 * out and that each such case logs a single warning.
 */
#include "binex/obs_convert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "binex/encoder.h"
#include "binex/signals.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/version_comment.h"

namespace kavro::binex {
namespace {

using test::EncEpoch;
using test::EncObs;
using test::EncSat;

// Minutes from the GPS epoch: 2300 weeks of 10080 minutes plus 4 days of 1440 minutes.
constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440;  // 2024-02-08 00:00 GPS time
constexpr double kC = 299792458;

Binex0x7fData decode(const EncEpoch& e) {
  // If decoding fails, the expectation records the failure and an empty record is returned, so the
  // other checks in the test still run.
  auto d = Read0x7f(test::Message7f05(e), ByteOrder::BigEndian);
  EXPECT_TRUE(d) << d.error().What();
  return d ? *d : Binex0x7fData{};
}

// The defaults give a phase field of 25000, which is 0.5 m at 0.00002 m per unit, and a C/No field
// of 110. Tests that need a range only can leave them as they are.
EncObs obs(int code, std::int64_t range, std::int64_t phase = 25000, std::uint8_t cno = 110) {
  EncObs o;
  o.Code = code;
  o.Range = range;
  o.Phase = phase;
  o.CNo = cno;
  return o;
}

// The value of code text for the satellite of record s, with its flags.
struct Val {
  // NaN marks a value that is missing or was left empty, so tests compare with std::isnan.
  double v = std::nan("");
  char lli = 0, ss = 0;
};
// The record is found by the printed PRN, and the code's column comes from its position in the
// system's code list. If neither the satellite nor the code matches, the default Val (NaN, no
// flags) is returned.
Val value(const rinex::ObsData& ep, const common::ObsTypes& types, std::string_view sat, std::string_view code) {
  for (const rinex::SatObs& s : ep.Satobss) {
    if (s.PRN().String() != sat) continue;
    const auto& list = types.at(s.Satsys());
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].Str.View() == code) return {s.Data()[i], s.LLI(i), s.SS(i)};
    }
  }
  return {};
}

// Writes each system as "X: C1 C2;" in map order, so one string comparison checks both which codes
// were declared and their order.
std::string typesText(const common::ObsTypes& t) {
  std::string out;
  for (const auto& [sys, codes] : t) {
    out += sys.String() + ":";
    for (const auto& c : codes) out += " " + std::string(c.Str.View());
    out += ";";
  }
  return out;
}

struct Converted {
  common::ObsTypes types;
  common::GloFreqNumber gfn;
  std::vector<rinex::ObsData> epochs;
};

// Channels in extra overwrite the ones found in the observations, in the same way that channels
// from ephemerides are given to the converter.
Converted convert(std::vector<Binex0x7fData> epochs, const common::GloFreqNumber& extra = {}) {
  Converted c;
  auto tg = getObstypesAndGfn(epochs);
  EXPECT_TRUE(tg);
  c.types = tg->Types;
  c.gfn = tg->Gfn;
  for (const auto& [k, v] : extra) c.gfn[k] = v;
  auto d = convBinex0x7fsToObsData(epochs, c.types, c.gfn);
  EXPECT_TRUE(d);
  // If conversion fails, the expectation above records it, but d is still dereferenced here.
  c.epochs = std::move(*d);
  return c;
}

TEST(ConvertObsTest, LaterBlocksAddTheirOffsetToTheFirstRange) {
  EncObs l1 = obs(1, 22000000000);
  // The range of a later block is an offset in millimetres: 5000 mm added to 22000000 m gives
  // 22000005 m.
  EncObs l2 = obs(13, 5000);
  const Converted c = convert({decode(EncEpoch{kMinutes, 0, {}, 0, {}, {EncSat{5, 0, 0, {l1, l2}}}})});
  EXPECT_EQ(typesText(c.types), "G: C1C L1C S1C C2S L2S S2S;");
  ASSERT_EQ(c.epochs.size(), 1u);
  EXPECT_EQ(value(c.epochs[0], c.types, "G05", "C1C").v, 22000000.000);
  EXPECT_EQ(value(c.epochs[0], c.types, "G05", "C2S").v, 22000005.000);
  // The phase is 0.5 m (25000 × 0.00002) added to the range and divided by the L1 wavelength
  // c/1575.42 MHz. The L2 line uses the same rule with 1227.60 MHz.
  const double l1Cycles = (22000000.0 + 25000 * 0.00002) / (kC / 1575.42e6);
  EXPECT_NEAR(value(c.epochs[0], c.types, "G05", "L1C").v, l1Cycles, 0.0006);
  EXPECT_NEAR(value(c.epochs[0], c.types, "G05", "L2S").v, (22000005.0 + 0.5) / (kC / 1227.60e6), 0.0006);
}

TEST(ConvertObsTest, SignalStrengthAndZeroPhase) {
  struct Case {
    std::uint8_t cno;
    int phaseCode;
    double s;
    char flag;
  };
  // With phase code 3 the C/No of 108 × 0.4 = 43.2 is lowered by 0.1 to 43.1. The RINEX strength
  // flag is the dB-Hz value over 6, bounded to 1..9. So 11.6 gives '1', 12.0 gives '2', 43.1 gives
  // '7' and 54.0 gives '9'.
  const Case cases[] = {{108, 3, 43.1, '7'}, {135, 0, 54.0, '9'}, {29, 0, 11.6, '1'}, {30, 0, 12.0, '2'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cno);
    EncObs o = obs(1, 21000000000, 0, c.cno);  // a phase field of zero: no phase
    o.PhaseCode = c.phaseCode;
    o.Slip = 1;
    const Converted conv = convert({decode(EncEpoch{kMinutes, 0, {}, 0, {}, {EncSat{5, 0, 0, {o}}}})});
    const Val l = value(conv.epochs[0], conv.types, "G05", "L1C");
    // A zero phase field gives no phase, but the strength and slip flags stay on the empty L1C
    // value.
    EXPECT_TRUE(std::isnan(l.v));
    EXPECT_EQ(l.ss, c.flag);
    EXPECT_EQ(l.lli, '1');
    EXPECT_NEAR(value(conv.epochs[0], conv.types, "G05", "S1C").v, c.s, 1e-9);
    EXPECT_EQ(value(conv.epochs[0], conv.types, "G05", "C1C").v, 21000000.0);
  }
}

TEST(ConvertObsTest, DopplerDeclaredOnlyWhereSent) {
  EncObs withD = obs(1, 21000000000);
  withD.Doppler = true;
  // The Doppler field counts 1/256 Hz, so -256×1234 - 64 units is -1234.25 Hz.
  withD.DopplerRaw = -256 * 1234 - 64;  // -1234.25 Hz
  EncObs withoutD = obs(1, 22000000000);
  EncObs l2 = obs(13, 100);  // no Doppler anywhere on L2
  const Converted c =
      convert({decode(EncEpoch{kMinutes, 0, {}, 0, {}, {EncSat{5, 0, 0, {withD, l2}}, EncSat{6, 0, 0, {withoutD}}}})});
  // D1C is declared because G05 sent it. G06 sends no Doppler, so its D1C is left empty.
  EXPECT_EQ(typesText(c.types), "G: C1C L1C D1C S1C C2S L2S S2S;");
  EXPECT_EQ(value(c.epochs[0], c.types, "G05", "D1C").v, -1234.25);
  EXPECT_TRUE(std::isnan(value(c.epochs[0], c.types, "G06", "D1C").v));
}

TEST(ConvertObsTest, GLONASSChannels) {
  EncObs g1 = obs(1, 20000000000);
  g1.Fcn = -1;
  EncObs g2 = obs(11, 1000);
  g2.WriteFlags = false;
  // WriteFlags false makes g2 and g3 inherit g1's flags, including its channel of -1.
  EncObs g3 = obs(14, 2000);  // G3: no channel needed
  g3.WriteFlags = false;
  EncObs n1 = obs(1, 21000000000);
  EncObs n3 = obs(14, 21000000000);
  n3.Phase = 0x100;
  const EncEpoch e{kMinutes, 0,  {},
                   0,        {}, {EncSat{7, 1, 0, {g1, g2, g3}}, EncSat{9, 1, 0, {n1}}, EncSat{11, 1, 0, {n3}}}};
  std::vector<Binex0x7fData> epochs = {decode(e)};
  auto tg = getObstypesAndGfn(epochs);
  ASSERT_TRUE(tg);
  // Only R07 carries a channel in its observations, so the found map has a single entry.
  EXPECT_EQ(tg->Gfn.size(), 1u);
  EXPECT_EQ(tg->Gfn.GetFreqNum(MakeSat(common::kSysGLO, 7)), -1);
  ASSERT_EQ(tg->GloSats.size(), 3u);

  // The ephemerides' channel wins; R09 has none at all.
  common::GloFreqNumber gfn = tg->Gfn;
  // This stands in for an ephemeris channel and overrides the -1 from the observations. The
  // expected frequencies below use 3: 1602 + 0.5625×3 = 1603.6875 MHz for L1, and 1246 + 0.4375×3
  // MHz for L2.
  gfn[MakeSat(common::kSysGLO, 7)] = 3;
  testing::LogCapture log;
  auto d = convBinex0x7fsToObsData(epochs, tg->Types, gfn);
  ASSERT_TRUE(d);
  const double lambda1 = kC / 1603.6875e6;
  EXPECT_NEAR(value((*d)[0], tg->Types, "R07", "L1C").v, (20000000.0 + 0.5) / lambda1, 0.0006);
  EXPECT_NEAR(value((*d)[0], tg->Types, "R07", "L2C").v, (20000001.0 + 0.5) / (kC / (1246e6 + 0.4375e6 * 3)), 0.0006);
  // The third GLONASS band has one frequency for all channels, so L3I needs no channel. That is
  // also why R11 gets a phase without one.
  EXPECT_NEAR(value((*d)[0], tg->Types, "R07", "L3I").v, (20000002.0 + 0.5) / (kC / 1202.025e6), 0.0006);
  // R09 has no channel from either source, so its phase is left empty while its range is kept.
  EXPECT_TRUE(std::isnan(value((*d)[0], tg->Types, "R09", "L1C").v));
  EXPECT_EQ(value((*d)[0], tg->Types, "R09", "C1C").v, 21000000.0);
  EXPECT_FALSE(std::isnan(value((*d)[0], tg->Types, "R11", "L3I").v));
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Messages()[0],
            "GLONASS frequency channel unknown (no channel in the observations, no ephemeris): carrier phases of [R09] "
            "left empty\n");
}

TEST(ConvertObsTest, UnknownSignalsAndClock) {
  EncObs known = obs(1, 20000000000);
  // Neither code has a RINEX signal, so neither adds a column to the GPS list.
  EncObs reserved = obs(27, 100);  // GPS code 27: reserved(L5)
  EncObs unknown = obs(0, 200);    // code 0: unknown(L1)
  EncEpoch withClock{kMinutes, 0, -1500, 0, {}, {EncSat{5, 0, 0, {known, reserved, unknown}}}};
  EncEpoch noClock{kMinutes + 1, 0, {}, 0, {}, {EncSat{5, 0, 0, {known}}, EncSat{9, 2, 0, {reserved}}}};
  const Converted c = convert({decode(withClock), decode(noClock)});
  // SBAS sent only a reserved signal: its system has no code list and its satellite is left out.
  EXPECT_EQ(typesText(c.types), "G: C1C L1C S1C;");
  ASSERT_EQ(c.epochs.size(), 2u);
  // The clock field counts nanoseconds: -1500 ns is -1.5e-6 s. An epoch without the field gets
  // NaN.
  EXPECT_DOUBLE_EQ(c.epochs[0].ClkOffset, -1.5e-6);
  EXPECT_TRUE(std::isnan(c.epochs[1].ClkOffset));
  // The SBAS satellite is dropped from the second epoch, so only G05 is counted.
  EXPECT_EQ(c.epochs[1].NumSat, 1);
}

TEST(ConvertObsTest, MergeEpochsOfEqualTime) {
  EncObs a = obs(1, 20000000000);
  EncObs b = obs(1, 21000000000);
  EncObs c = obs(1, 22000000000);
  const EncEpoch part1{kMinutes + 1, 0, 100, 0, {}, {EncSat{1, 0, 0, {a}}, EncSat{2, 0, 0, {b}}}};
  const EncEpoch part2{kMinutes + 1, 0, {}, 0, {}, {EncSat{3, 0, 0, {c}}}};
  const EncEpoch earlier{kMinutes, 0, {}, 0, {}, {EncSat{1, 0, 0, {a}}}};
  // The list holds two parts of the same time, an earlier epoch out of order, and part1 a second
  // time.
  Converted conv = convert({decode(part1), decode(part2), decode(earlier), decode(part1)});
  MergeEpochs(conv.epochs);
  // After merging, the epochs are in time order, parts of equal time are joined, and the repeated
  // satellites of part1 are counted once. That gives G01, G02 and G03.
  ASSERT_EQ(conv.epochs.size(), 2u);
  EXPECT_EQ(conv.epochs[0].TT, Time::Date(2024, 2, 8, 0, 0, 0, 0));
  EXPECT_EQ(conv.epochs[1].NumSat, 3);
  EXPECT_EQ(conv.epochs[1].Satobss.size(), 3u);
  // The clock comes from part1, since part2 has none: 100 ns is 1e-7 s.
  EXPECT_DOUBLE_EQ(conv.epochs[1].ClkOffset, 1e-7);
  EXPECT_EQ(value(conv.epochs[1], conv.types, "G03", "C1C").v, 22000000.0);
}

// Two epochs one minute apart, with GPS, GLONASS, Galileo, BeiDou and QZSS satellites. Ranges, the
// GPS phase and the slip flag change between them, and only the first epoch has a clock field.
std::vector<Binex0x7fData> sampleEpochs() {
  std::vector<Binex0x7fData> out;
  for (int k = 0; k < 2; ++k) {
    EncObs g1 = obs(1, 22000000000 + k * 1000, 25000 + k);
    g1.Doppler = true;
    g1.DopplerRaw = -256 * 1000;
    EncObs g2 = obs(17, 2500);
    g2.WriteFlags = false;
    g2.Slip = k;
    EncObs r1 = obs(1, 21000000000 + k * 900);
    r1.Fcn = 2;
    EncObs e1 = obs(2, 25000000000 + k * 800);
    EncObs e5 = obs(8, -1500);
    EncObs c2 = obs(1, 36000000000 - k * 700);
    EncObs j1 = obs(1, 37000000000);
    out.push_back(decode(EncEpoch{kMinutes + static_cast<std::uint32_t>(k),
                                  0,
                                  k == 0 ? std::optional<int>(-250) : std::nullopt,
                                  0,
                                  {},
                                  {EncSat{12, 0, 0, {g1, g2}}, EncSat{5, 1, 0, {r1}}, EncSat{11, 3, 0, {e1, e5}},
                                   EncSat{23, 4, 0, {c2}}, EncSat{193, 5, 0, {j1}}}}));
  }
  return out;
}

// The PGM / RUN BY / DATE line carries the time of the run.
std::string withoutRunDate(std::string text) {
  const auto p = text.find("PGM / RUN BY / DATE");
  // In a RINEX header the label starts at column 60, and the 20 columns before it hold the date,
  // so those are masked.
  if (p != std::string::npos && p >= 20) text.replace(p - 20, 20, std::string(20, '*'));
  return text;
}

// The golden files name the version they were written with; the build names its own.
std::string withBuildProgram(std::string text) {
  const auto p = text.find("PGM / RUN BY / DATE");
  // The 20 columns starting 60 before the label hold the program name, which is replaced by the
  // stamp of the running build.
  if (p != std::string::npos && p >= 60) text.replace(p - 60, 20, Sprintf("%-20s", utils::ProgramStamp()));
  return text;
}

TEST(OutputRinexFrom0x7fTest, Versions) {
  testing::TempDir dir;
  struct Case {
    std::string version;
    std::string fixture;  // golden file; "" to check the error
    std::string err;
  };
  const Case cases[] = {
      {"3.04", "binex/tesmo_obs_3.04.rnx", ""},
      {"4.00", "binex/tesmo_obs_4.00.rnx", ""},
      {"2.11", "binex/tesmo_obs_2.11.rnx", ""},
      {"", "", "not supported RINEX version ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Each version writes to its own path, so the file-absence check for the bad version is not
    // affected by the other cases.
    const auto path = dir / ("out" + c.version);
    rinex::OutOptRinexObs opt;
    auto st = OutputRinexFrom0x7f(sampleEpochs(), {}, path.string(), c.version, opt, rinex::NewObsHeaderConfig(), "");
    if (!c.err.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().What(), c.err);
      // A rejected version must fail before any output file is created.
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    ASSERT_TRUE(st) << st.error().What();
    EXPECT_EQ(withoutRunDate(testing::ReadFileText(path)),
              withoutRunDate(withBuildProgram(testing::ReadFileText(testing::FixtureFile(c.fixture)))));
  }
}

TEST(OutputRinexFrom0x7fTest, ConfiguredHeaderAndPhaseShift) {
  testing::TempDir dir;
  rinex::ObsHeaderConfig conf = rinex::NewObsHeaderConfig();
  conf.Marker.Name = "TSKB";
  conf.Comments = {"converted for a test"};
  const auto path = dir / "out.rnx";
  // The last argument asks for a phase shift of 0.25 on GPS L1C, and the header must record it in
  // a comment.
  auto st = OutputRinexFrom0x7f(sampleEpochs(), {}, path.string(), "3.04", rinex::OutOptRinexObs{}, conf, "G:L1C 0.25");
  ASSERT_TRUE(st) << st.error().What();
  const std::string text = testing::ReadFileText(path);
  EXPECT_NE(text.find("TSKB                                                        MARKER NAME"), std::string::npos);
  EXPECT_NE(text.find("converted for a test"), std::string::npos);
  EXPECT_NE(text.find("phase shifts applied: G:L1C 0.25"), std::string::npos) << text;
}

// Messages kept as they came and converted a batch at a time while they are written give the
// file that the whole data set gives (thinning to every second makes the writer take the whole
// set): epochs out of order, two of equal time, one of another sub-record, one of a satellite
// without identity.
TEST(OutputRinexFrom0x7fTest, StreamedFileEqualsWholeSetFile) {
  std::vector<test::Bytes> raw;
  // (minute, GLONASS satellite): minute 1 twice, with another satellite the second time.
  for (const auto& [k, glo] : std::vector<std::pair<std::uint32_t, int>>{{3, 5}, {1, 5}, {2, 6}, {1, 7}, {0, 5}}) {
    EncObs r1 = obs(1, 21000000000 + k * 900);
    r1.Fcn = 2;
    raw.push_back(test::Message7f05(EncEpoch{kMinutes + k,
                                             0,
                                             k == 1 && glo == 7 ? std::optional<int>(-250) : std::nullopt,
                                             0,
                                             {},
                                             {EncSat{12, 0, 0, {obs(1, 22000000000 + k * 1000), obs(17, 2500)}},
                                              EncSat{glo, 1, 0, {r1}}, EncSat{0, 0, 0, {obs(1, 1)}}}}));
  }
  // A message of another sub-record. It decodes to an empty record and must add nothing.
  raw.push_back({0x02, 0x00, 0x00});
  std::vector<Binex0x7fData> decoded;
  for (const auto& m : raw) {
    auto d = Read0x7f(m, ByteOrder::BigEndian);
    ASSERT_TRUE(d);
    decoded.push_back(*d);
  }
  testing::TempDir dir;
  rinex::OutOptRinexObs whole;
  // An interval of 1 s means every epoch is kept, but it forces the writer to take the whole set,
  // and it adds an INTERVAL line of 60 s from the data.
  whole.Interval = 1;
  for (const std::string version : {"3.04", "4.00"}) {
    SCOPED_TRACE(version);
    ObsMessages msgs;
    ObsTypesCollector types;
    for (size_t i = 0; i < raw.size(); ++i) {
      // The streamed path keeps raw bytes and collects codes one message at a time. Finish() then
      // passes the code list to the writer with the messages.
      msgs.Add(raw[i], ByteOrder::BigEndian);
      types.Add(decoded[i]);
    }
    const auto streamed = dir / "streamed.rnx", kept = dir / "whole.rnx", fromDecoded = dir / "decoded.rnx";
    testing::LogCapture log;
    const auto conf = rinex::NewObsHeaderConfig();
    ASSERT_TRUE(
        OutputRinexFrom0x7f(std::move(msgs), std::move(types).Finish(), {}, streamed.string(), version, {}, conf, ""));
    ASSERT_TRUE(OutputRinexFrom0x7f(decoded, {}, kept.string(), version, whole, conf, ""));
    ASSERT_TRUE(OutputRinexFrom0x7f(decoded, {}, fromDecoded.string(), version, {}, conf, ""));
    const std::string text = withoutRunDate(testing::ReadFileText(streamed));
    // Thinning adds its INTERVAL line.
    std::string wholeText = withoutRunDate(testing::ReadFileText(kept));
    const std::string interval = testing::HeaderLine("    60.000", "INTERVAL");
    ASSERT_NE(wholeText.find(interval), std::string::npos) << wholeText;
    // Once the INTERVAL line is removed, the thinned whole-set file must match the streamed file
    // byte for byte.
    wholeText.erase(wholeText.find(interval), interval.size());
    EXPECT_EQ(text, wholeText);
    EXPECT_EQ(text, withoutRunDate(testing::ReadFileText(fromDecoded)));
    // Minute 0 counts G12 and R05, since the PRN 0 satellite is dropped. Minute 1 joins both of
    // its messages into G12, R05 and R07.
    EXPECT_NE(text.find("> 2024 02 08 00 00  0.0000000  0  2"), std::string::npos) << text;
    EXPECT_NE(text.find("> 2024 02 08 00 01  0.0000000  0  3"), std::string::npos) << text;
    EXPECT_LT(text.find("00 02  0.0"), text.find("00 03  0.0"));
  }
}

// Galileo sends only codes without a RINEX signal (0 "unknown(E1)", 6 "unknown(E5a)"), GLONASS
// one of them (3 "reserved(G1)") beside a known one: Galileo is left out of the header and of
// the epochs, with one warning; GLONASS keeps its known signal only.
TEST(OutputRinexFrom0x7fTest, SystemWithoutKnownSignalIsLeftOut) {
  testing::TempDir dir;
  std::vector<Binex0x7fData> epochs;
  for (std::uint32_t k = 0; k < 2; ++k) {
    epochs.push_back(
        decode(EncEpoch{kMinutes + k,
                        0,
                        {},
                        0,
                        {},
                        {EncSat{12, 0, 0, {obs(1, 22000000000)}}, EncSat{11, 3, 0, {obs(0, 25000000000), obs(6, 100)}},
                         EncSat{5, 1, 0, {obs(3, 21000000000), obs(11, 100)}}}}));
  }
  const auto path = dir / "out.rnx";
  common::GloFreqNumber nav;
  // This channel lets R05's L2 phase be filled. Codes 3 and 11 are GLONASS, and only 11 has a
  // RINEX signal.
  nav[MakeSat(common::kSysGLO, 5)] = 1;
  testing::LogCapture log;
  auto st =
      OutputRinexFrom0x7f(epochs, nav, path.string(), "3.04", rinex::OutOptRinexObs{}, rinex::NewObsHeaderConfig(), "");
  ASSERT_TRUE(st) << st.error().What();
  const std::string text = testing::ReadFileText(path);
  // Galileo must appear neither as a header system line nor as a satellite.
  EXPECT_EQ(text.find("\nE "), std::string::npos) << text;
  EXPECT_EQ(text.find("E11"), std::string::npos) << text;
  EXPECT_NE(text.find("G    3 C1C L1C S1C"), std::string::npos) << text;
  EXPECT_NE(text.find("R    3 C2C L2C S2C"), std::string::npos) << text;
  const auto w = log.Warnings();
  ASSERT_EQ(w.size(), 1u) << log.All();
  // The warning lists every BINEX code the system sent and is logged only once, even though both
  // epochs carry it.
  EXPECT_NE(w[0].find("observations of E left out: none of its BINEX observation codes [0 6] has a RINEX signal\n"),
            std::string::npos)
      << w[0];
}

// A satellite whose observables all lack a RINEX signal, in a system that has signals from other
// satellites: left out of its epoch (and of the epoch's count) with one warning, in every output
// version; a satellite that sends a known signal beside them keeps its line.
TEST(OutputRinexFrom0x7fTest, SatelliteWithoutKnownSignalIsLeftOut) {
  testing::TempDir dir;
  const EncSat g12{12, 0, 0, {obs(1, 22000000000)}};
  // GPS 0 "unknown(L1)", 27 "reserved(L5)"; QZSS 6 "reserved(L1)".
  const EncSat g05Unknown{5, 0, 0, {obs(0, 21000000000), obs(27, 100)}};
  // G05 here sends code 1, which has a signal, beside code 0, which has none, so it keeps its
  // line.
  const EncSat g05Mixed{5, 0, 0, {obs(0, 21000000000), obs(1, 100)}};
  const EncSat j01Reserved{193, 5, 0, {obs(6, 23000000000)}};
  const EncSat j02{194, 5, 0, {obs(1, 24000000000)}};
  struct Case {
    const char* name;
    std::string version;
    std::vector<std::vector<EncSat>> epochs;  // one minute apart
    // Each text ties the epoch line's satellite count to the first satellite line that follows, so
    // a dropped satellite must be missing from both.
    std::vector<std::string> want;            // texts the file holds
    std::string absent;                       // a satellite the file does not name
    std::vector<std::string> warnings;
  };
  const std::string g05Warning =
      "observations of G05 left out: none of its BINEX observation codes [0 27] has a RINEX signal\n";
  const Case cases[] = {
      {"RINEX 3",
       "3.04",
       {{g05Unknown, g12}, {g12, g05Unknown}},
       {"> 2024 02 08 00 00  0.0000000  0  1\nG12", "> 2024 02 08 00 01  0.0000000  0  1\nG12"},
       "G05",
       {g05Warning}},
      {"RINEX 4", "4.00", {{g05Unknown, g12}}, {"> 2024 02 08 00 00  0.0000000  0  1\nG12"}, "G05", {g05Warning}},
      {"RINEX 2", "2.11", {{g05Unknown, g12}}, {" 24 02 08 00 00  0.0000000  0  1G12\n"}, "G05", {g05Warning}},
      {"known signal in another epoch",
       "3.04",
       {{g05Mixed, g12}, {g05Unknown, g12}},
       {"> 2024 02 08 00 00  0.0000000  0  2\nG05", "> 2024 02 08 00 01  0.0000000  0  1\nG12"},
       "",
       {"observations of G05 left out: none of its BINEX observation codes [0 27] has a RINEX signal\n"}},
      {"QZSS number",
       "3.04",
       {{j01Reserved, j02}},
       {"> 2024 02 08 00 00  0.0000000  0  1\nJ02"},
       "J01",
       {"observations of J01 left out: none of its BINEX observation codes [6] has a RINEX signal\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Binex0x7fData> epochs;
    for (size_t k = 0; k < c.epochs.size(); ++k) {
      epochs.push_back(decode(EncEpoch{kMinutes + static_cast<std::uint32_t>(k), 0, {}, 0, {}, c.epochs[k]}));
    }
    const auto path = dir / (std::string(c.name) + ".rnx");
    testing::LogCapture log;
    auto st = OutputRinexFrom0x7f(epochs, {}, path.string(), c.version, rinex::OutOptRinexObs{},
                                  rinex::NewObsHeaderConfig(), "");
    ASSERT_TRUE(st) << st.error().What();
    const std::string text = testing::ReadFileText(path);
    for (const auto& w : c.want) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    if (!c.absent.empty()) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
    std::vector<std::string> warnings;
    for (const auto& l : log.Messages()) {
      // Only the left-out warnings are compared. The exact count is checked just below against all
      // warnings.
      if (l.starts_with("observations of")) warnings.push_back(l);
    }
    EXPECT_EQ(warnings, c.warnings) << log.All();
    EXPECT_EQ(log.Warnings().size(), c.warnings.size()) << log.All();
  }
}

}  // namespace
}  // namespace kavro::binex
