// Cross-check with a peer: RTKLIB's convbin (Debian package rtklib) reads the BINEX written by
// the test encoder, and its RINEX 3.04 output is compared with ours, value by value. convbin
// reads big-endian records with the regular checksum of up to 4096 bytes only, and does not let
// a later observable block inherit the flags of the first; the file is built within that.
//
// Where the two differ by design, the difference is asserted as it stands, with the reason.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "binex/encoder.h"
#include "binex/file_reader.h"
#include "binex/nav_output.h"
#include "binex/obs_convert.h"
#include "common/config.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::binex {
namespace {

using test::Bytes;
using test::EncEpoch;
using test::EncObs;
using test::EncSat;

constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440;  // 2024-02-08 00:00 GPS time

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A satellite with one observable per band (convbin keeps one signal per frequency slot).
EncSat satellite(int prn, int sys, std::initializer_list<int> codes, std::optional<int> fcn, int k) {
  EncSat s{prn, sys, 0, {}};
  int i = 0;
  for (int code : codes) {
    EncObs o;
    o.Code = code;
    o.Range = i == 0 ? 20000000000 + prn * 1234567 + k * 3000 : (i * 1700 - 2500);
    o.Phase = 100000 + 977 * i - 31 * k * prn;
    o.PhaseCode = (i + k) % 4;
    o.CNo = static_cast<std::uint8_t>(95 + 3 * i + prn % 5);
    o.Doppler = true;
    o.DopplerRaw = -256 * (1000 + 37 * prn) + 64 * i;
    o.Slip = (k == 1 && i == 1) ? 1 : 0;
    o.Fcn = fcn;
    s.Obs.push_back(o);
    ++i;
  }
  return s;
}

Bytes epochRecord(int k) {
  EncEpoch e{kMinutes + static_cast<std::uint32_t>(k) / 2, static_cast<std::uint16_t>((k % 2) * 30000), {}, 0, {}, {}};
  e.Sats = {satellite(5, 0, {1, 13, 26}, {}, k),     satellite(12, 0, {1, 17}, {}, k),
            satellite(3, 1, {1, 11, 15}, -4, k),     satellite(7, 1, {1, 12}, 2, k),
            satellite(127, 2, {1, 8}, {}, k),        satellite(11, 3, {2, 8, 12, 16}, {}, k),
            satellite(23, 4, {1, 6, 10, 13}, {}, k), satellite(193, 5, {1, 9, 15, 21}, {}, k),
            satellite(2, 6, {1, 7}, {}, k)};
  return test::Record(0x7F, test::Message7f05(e));
}

Bytes ephRecord(const BinexEphemeris::Record& r) { return test::Record(0x01, test::Message01(r)); }

Bytes crossCheckFile() {
  GLOnav glo = test::SampleGLO();
  glo.GLODayNum = 39;                           // 2024-02-08, the day of the observations
  GALnavLegacy galI = test::SampleGALLegacy();  // E11, I/NAV
  GALnav galF = test::SampleGAL();              // E13, F/NAV
  galF.PRN = 12;
  galF.ToE = 345000;  // the orbit's reference time apart from the clock's, as convbin reads it

  QZSnav qzs = test::SampleQZS();
  GPSnav gps = test::SampleGPS();
  gps.URA = 28;  // 2.8 m: between two steps of the URA index
  BDSnav bds = test::SampleBDS();
  bds.ToE = 7200;
  return cat({test::Record(0x00, test::Message00(kMinutes, 0, 0, 0x19, test::LengthText("TRIMBLE NETR9"))),
              ephRecord(gps), ephRecord(glo), ephRecord(test::SampleSBAS()), ephRecord(galI), ephRecord(bds),
              ephRecord(qzs), ephRecord(galF), epochRecord(0), epochRecord(1), epochRecord(2)});
}

struct Outputs {
  rinex::ObsD obs;
  rinex::Ephemeris nav;
};

// Value of a code of a satellite in an epoch; NaN when absent.
double valueOf(const rinex::ObsD& d, const rinex::ObsData& ep, const common::PRN& prn, const std::string& code,
               char* lli = nullptr) {
  for (const auto& s : ep.Satobss) {
    if (!s.PRN().Equal(prn)) continue;
    const auto& list = d.HeaderData.ObsTypes.at(s.Satsys());
    for (size_t i = 0; i < list.size() && i < s.size(); ++i) {
      if (list[i].Str.View() == code) {
        if (lli) *lli = s.LLI(i);
        return s.Data()[i];
      }
    }
  }
  return std::nan("");
}

class ConvbinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!common::LookPath("convbin")) GTEST_SKIP() << "convbin (Debian package rtklib) not found";
    const Bytes file = crossCheckFile();
    const auto in = dir_ / "cross.bnx";
    testing::WriteFileText(in, std::string(file.begin(), file.end()));

    // Ours.
    testing::LogCapture log;
    auto c = ReadBinexFile(in.string());
    ASSERT_TRUE(c);
    ASSERT_TRUE(OutputRinexFrom0x7f(std::move(c->Epochs), std::move(c->EpochTypes).Finish(), {},
                                    (dir_ / "ours.obs").string(), "3.04", rinex::OutOptRinexObs{},
                                    rinex::NewObsHeaderConfig(), "")
                    .has_value());
    std::vector<std::optional<BinexEphemeris>> navs(c->Ephemerides.begin(), c->Ephemerides.end());
    rinex::OutOptRinexNav navOpt;
    navOpt.Stime = Time::Date(1980, 1, 6, 0, 0, 0, 0);
    navOpt.Etime = Time::Date(2100, 1, 1, 0, 0, 0, 0);
    ASSERT_TRUE(OutputRinexNav(navs, (dir_ / "ours.nav").string(), "3.04", navOpt));

    // convbin's.
    const std::string cmd = "convbin -r binex -v 3.04 -od -os -o " + (dir_ / "peer.obs").string() + " -n " +
                            (dir_ / "peer.nav").string() + " " + in.string() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    auto o = rinex::ReadObsFile((dir_ / "ours.obs").string());
    auto p = rinex::ReadObsFile((dir_ / "peer.obs").string());
    ASSERT_TRUE(o && p);
    ours_.obs = std::move(*o);
    peer_.obs = std::move(*p);
    ASSERT_TRUE(rinex::ReadNavFile((dir_ / "ours.nav").string(), ours_.nav));
    ASSERT_TRUE(rinex::ReadNavFile((dir_ / "peer.nav").string(), peer_.nav));
  }

  testing::TempDir dir_;
  Outputs ours_, peer_;
};

TEST_F(ConvbinTest, Observations) {
  const rinex::ObsD& a = ours_.obs;
  const rinex::ObsD& b = peer_.obs;
  ASSERT_EQ(a.Data.size(), 3u);
  ASSERT_EQ(b.Data.size(), a.Data.size());
  // The same signals for every system.
  for (const auto& [sys, codes] : a.HeaderData.ObsTypes) {
    SCOPED_TRACE(sys.String());
    ASSERT_TRUE(b.HeaderData.ObsTypes.contains(sys));
    for (const auto& c : codes) {
      EXPECT_NE(std::find(b.HeaderData.ObsTypes.at(sys).begin(), b.HeaderData.ObsTypes.at(sys).end(), c),
                b.HeaderData.ObsTypes.at(sys).end())
          << c.Str.View();
    }
  }
  size_t compared = 0;
  for (size_t e = 0; e < a.Data.size(); ++e) {
    EXPECT_EQ(a.Data[e].TT, b.Data[e].TT);
    for (const auto& s : a.Data[e].Satobss) {
      const common::PRN prn = s.PRN();
      for (const auto& code : a.HeaderData.ObsTypes.at(s.Satsys())) {
        SCOPED_TRACE(prn.String() + " " + std::string(code.Str.View()) + " epoch " + std::to_string(e));
        char lliA = 0, lliB = 0;
        const double va = valueOf(a, a.Data[e], prn, code.Str.String(), &lliA);
        const double vb = valueOf(b, b.Data[e], prn, code.Str.String(), &lliB);
        // Not every satellite of a system sends every signal of it.
        EXPECT_EQ(std::isnan(va), std::isnan(vb));
        if (std::isnan(va) || std::isnan(vb)) continue;
        // Both print 3 decimals; convbin keeps Doppler in single precision.
        const double tol = code.Type.View() == "D" ? 0.002 : 0.0011;
        EXPECT_NEAR(va, vb, tol);
        // convbin marks a loss of lock on the first phase of every signal; later, both mark
        // exactly the slips sent.
        if (code.Type.View() == "L") {
          EXPECT_EQ(lliA == '1' || e == 0, lliB == '1');
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 250u);
}

double field(const rinex::EphData& e, const char* name) {
  if (const auto* n = dynamic_cast<const rinex::NavData*>(&e)) {
    // clang-format off
    const std::map<std::string, double> f = {
        {"Af0", n->Af0},       {"Af1", n->Af1},     {"Af2", n->Af2},       {"Iode", n->Iode},   {"Crs", n->Crs},
        {"Dn", n->Dn},         {"M0", n->M0},       {"Cuc", n->Cuc},       {"E", n->E},         {"Cus", n->Cus},
        {"SqrtA", n->SqrtA},   {"Toesec", n->Toesec}, {"Cic", n->Cic},     {"OMEGA", n->OMEGA}, {"Cis", n->Cis},
        {"I0", n->I0},         {"Crc", n->Crc},     {"OMG", n->OMG},       {"OMGdot", n->OMGdot}, {"Idot", n->Idot},
        {"CodeL2", n->CodeL2}, {"Week", n->Week},   {"L2Pf", n->L2Pf},     {"Svacc", n->Svacc}, {"Svhealth", n->Svhealth},
        {"TGD1", n->TGD1},     {"TGD2", n->TGD2},   {"Iodc", n->Iodc},     {"Ttm", n->Ttm},     {"FitInt", n->FitInt},
        {"DataSrc", n->DataSrc}};
    // clang-format on
    return f.at(name);
  }
  if (const auto* g = dynamic_cast<const rinex::GNavData*>(&e)) {
    const std::map<std::string, double> f = {
        {"TauN", g->TauN}, {"GammaN", g->GammaN}, {"Tk", g->Tk},         {"X", g->X},     {"Xv", g->Xv},
        {"Xa", g->Xa},     {"Y", g->Y},           {"Yv", g->Yv},         {"Ya", g->Ya},   {"Z", g->Z},
        {"Zv", g->Zv},     {"Za", g->Za},         {"Health", g->Health}, {"FCN", g->FCN}, {"Age", g->Age}};
    return f.at(name);
  }
  const auto& s = dynamic_cast<const rinex::SNavData&>(e);
  const std::map<std::string, double> f = {{"AGf0", s.AGf0},     {"AGf1", s.AGf1}, {"Toesec", s.Toesec}, {"X", s.X},
                                           {"Xv", s.Xv},         {"Xa", s.Xa},     {"Y", s.Y},           {"Yv", s.Yv},
                                           {"Ya", s.Ya},         {"Z", s.Z},       {"Zv", s.Zv},         {"Za", s.Za},
                                           {"Health", s.Health}, {"URA", s.URA},   {"IODN", s.IODN}};
  return f.at(name);
}

const rinex::EphData* find(const rinex::Ephemeris& eph, const std::string& sat) {
  for (const auto& e : eph.Data)
    if (e->GetPRN().String() == sat) return e.get();
  return nullptr;
}

TEST_F(ConvbinTest, Ephemerides) {
  const std::vector<const char*> kepler = {"Af0",      "Af1",  "Af2",  "Iode",  "Crs",    "Dn",    "M0",
                                           "Cuc",      "E",    "Cus",  "SqrtA", "Toesec", "Cic",   "OMEGA",
                                           "Cis",      "I0",   "Crc",  "OMG",   "OMGdot", "Idot",  "Week",
                                           "Svhealth", "TGD1", "TGD2", "Iodc",  "Svacc",  "FitInt"};
  const std::vector<const char*> glonass = {"TauN", "GammaN", "X",  "Xv", "Xa",     "Y",   "Yv",
                                            "Ya",   "Z",      "Zv", "Za", "Health", "FCN", "Age"};
  const std::vector<const char*> sbas = {"AGf0", "X",  "Xv", "Xa",     "Y",   "Yv",  "Ya",
                                         "Z",    "Zv", "Za", "Health", "URA", "IODN"};
  struct Case {
    std::string sat;
    std::vector<const char*> fields;
    std::map<std::string, std::pair<double, double>> differ;  // field → (ours, convbin's), and why
    std::optional<Time> peerToc;                              // convbin's clock time where it differs
  };
  const Case cases[] = {
      {"G05", kepler, {}, {}},
      // convbin reads the QZSS fit flag as an interval in hours (flag 1 → 0 h, 0 → 2 h).
      {"J03", kepler, {{"FitInt", {1, 0}}}, {}},
      // convbin reads the SISA field as metres and finds no index for 107 m ("no accuracy
      // prediction", -1); here it is the index itself, 107 → 3.12 m.
      {"E11", kepler, {{"Svacc", {3.12, -1}}}, {}},
      {"E13", kepler, {{"Svacc", {3.12, -1}}}, {}},
      // convbin reads the 10-bit TGDs in one's complement (-25 × 0.1 ns becomes -24), and takes
      // the ephemeris time for the clock too (it drops the ToC field): 02:00 instead of 01:00.
      {"C23", kepler, {{"TGD1", {-2.5e-9, -2.4e-9}}}, Time::Date(2024, 2, 4, 2, 0, 0, 0)},
      {"R05", glonass, {}, {}},
      // convbin reads the SBAS clock drift into a variable it then drops (it writes 0), keeps no
      // IODN (0), and writes the URA byte as metres of its index (4 → 8 m); here the byte is
      // passed on as sent.
      {"S27",
       sbas,
       {{"AGf1", {static_cast<double>(test::SampleSBAS().AGf1), 0}}, {"URA", {4, 8}}, {"IODN", {133, 0}}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sat);
    const rinex::EphData* a = find(ours_.nav, c.sat);
    const rinex::EphData* b = find(peer_.nav, c.sat);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c.peerToc.value_or(a->GetToc()), b->GetToc()) << a->GetToc().String() << " " << b->GetToc().String();
    EXPECT_EQ(a->GetToe(), b->GetToe()) << a->GetToe().String() << " " << b->GetToe().String();
    for (const char* f : c.fields) {
      if (c.differ.contains(f)) continue;
      SCOPED_TRACE(f);
      const double va = field(*a, f), vb = field(*b, f);
      // RINEX keeps 12 significant digits.
      EXPECT_NEAR(va, vb, std::fabs(va) * 1e-11 + 1e-300);
    }
    for (const auto& [f, want] : c.differ) {
      SCOPED_TRACE(f);
      EXPECT_NEAR(field(*a, f.c_str()), want.first, std::fabs(want.first) * 1e-6);
      EXPECT_NEAR(field(*b, f.c_str()), want.second, std::fabs(want.second) * 1e-6);
    }
  }
}

}  // namespace
}  // namespace kavro::binex
