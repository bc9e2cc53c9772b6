// A field that cannot be read costs its record only: the record is dropped with a warning naming
// the file, the line and the field, and every other record of the file is read.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nav_test_util.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/byte_source.h"
#include "utils/compressed_reader.h"

namespace kavro::rinex {
namespace {

using testing::HeaderLine;
using testing::LogCapture;

// A Keplerian record with a value in every field of its layouts.
std::shared_ptr<NavData> kepler(SatSys sys, int num, std::string_view msg) {
  // Every field of both Keplerian layouts gets a value, so a damaged field always replaces a
  // written number and never a blank one.
  auto n = std::make_shared<NavData>();
  n->Prn = common::MakePRN(sys, num);
  n->Satsys = sys;
  n->NavDataType_ = EphType(sys, msg);
  // The hour is num % 24, so records 1, 2 and 3 have epochs 01:00, 02:00 and 03:00 and the three
  // records stay distinct.
  n->Toc = Time::Date(2020, 6, 25, num % 24, 0, 0, 0);
  n->Af0 = 1.5e-4, n->Af1 = -2.5e-12, n->Af2 = 0;
  n->Iode = 41, n->Crs = 34.5, n->Dn = 4.3e-9, n->M0 = 2.05;
  n->Cuc = 1.7e-6, n->E = 5.8e-3, n->Cus = 1.07e-5, n->SqrtA = 5153.6;
  n->Toesec = 345600, n->Cic = -1.6e-8, n->OMEGA = -2.88, n->Cis = -1.8e-7;
  n->I0 = 0.97, n->Crc = 178.2, n->OMG = 1.24, n->OMGdot = -7.8e-9;
  n->Idot = 6.2e-10, n->CodeL2 = 1, n->Week = 2111, n->L2Pf = 0;
  n->Svacc = 2, n->Svhealth = 0, n->TGD1 = -1.07e-8, n->TGD2 = 2.5e-9, n->Iodc = 9;
  // Only GPS gets a fit interval of 4; every other system gets 0.
  n->Ttm = 345018, n->FitInt = sys == common::kSysGPS ? 4 : 0;
  if (sys == common::kSysGAL) n->DataSrc = 517;
  return n;
}

// A GLONASS record with a value in every field, including the status line that version 3.05 and 4
// write.
std::shared_ptr<GNavData> glonass(int num) {
  auto g = std::make_shared<GNavData>();
  g->Prn = common::MakePRN(common::kSysGLO, num);
  g->Satsys = common::kSysGLO;
  g->NavDataType_ = common::kEphGLOFDMA;
  g->Toc = Time::Date(2020, 6, 25, num % 24, 15, 0, 0);
  // Tk is in seconds of the week: 345600 is the start of day 4 (4 × 86400), and 900 more is 15
  // minutes.
  g->TauN = 1.1e-4, g->GammaN = 1.8e-12, g->Tk = 345600 + 900;
  g->X = 19100500, g->Xv = 1000, g->Xa = 0.002, g->Health = 0;
  g->Y = -10000000, g->Yv = -2000, g->Ya = 0.001, g->FCN = -3;
  g->Z = 10000000, g->Zv = 2500, g->Za = 0, g->Age = 0;
  g->StatusFlags = 0, g->TGD = 1e-9, g->URAI = 2, g->HealthFlags = 0;
  return g;
}

std::shared_ptr<SNavData> sbas(int num) {
  auto s = std::make_shared<SNavData>();
  s->Prn = common::MakePRN(common::kSysSBS, num);
  s->Satsys = common::kSysSBS;
  s->NavDataType_ = common::kEphSBSSBAS;
  s->Toc = Time::Date(2020, 6, 25, num % 24, 0, 16, 0);
  s->AGf0 = 1e-9, s->AGf1 = 0, s->Toesec = 345630;
  s->X = 35944600, s->Y = 22044140, s->Z = 1000;
  s->Health = 63, s->URA = 32767, s->IODN = 92;
  return s;
}

// The text of a record in a version. Version 2 Galileo and BeiDou files (2.12) use the layout of
// version 2 GPS, with the system given by the header.
std::string recordText(const EphData& r, std::string_view version) {
  // Only version 2 needs the rewrite; versions 3 and 4 write every record with its own system
  // letter.
  if (version[0] == '2') {
    if (auto n = dynamic_cast<const NavData*>(&r); n && n->Satsys != common::kSysGPS) {
      // A GPS copy with the same satellite number, so Galileo E01 is written as the text of G01
      // and the file header alone gives the system.
      NavData g = *n;
      g.Satsys = common::kSysGPS;
      g.Prn = common::MakePRN(common::kSysGPS, n->Prn.Num);
      return g.ToString(version);
    }
  }
  return r.ToString(version);
}

// The body padded out with the RINEX VERSION / TYPE label, as one header line.
std::string versionLine(std::string_view body) { return HeaderLine(std::string(body), "RINEX VERSION / TYPE"); }

// Replaces the 19-column value field f (1-based) of line k (0-based) of text, whose value
// fields start at column `first` (0-based).
std::string damage(const std::string& text, size_t k, size_t first, size_t f, std::string_view with = "abc") {
  // Offset of line k: each pass moves past one more newline, so after k passes `at` is the first
  // character of line k.
  size_t at = 0;
  for (size_t i = 0; i < k; ++i) at = text.find('\n', at) + 1;
  std::string out = text;
  std::string field(with);
  // Padding `with` to exactly 19 characters keeps the line length, so every later field and line
  // stays in its column.
  field.resize(19, ' ');
  // Field f starts 19 × (f − 1) columns after `first`; with first = 4 and f = 3 the replaced span
  // is columns 42 to 60 of the line.
  out.replace(at + first + 19 * (f - 1), 19, field);
  return out;
}

// Line k of text, found as in damage, without its newline.
std::string lineOf(const std::string& text, size_t k) {
  size_t at = 0;
  for (size_t i = 0; i < k; ++i) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// Every line written here ends in a newline, so the count of newlines is the count of lines.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// What one read of a file gave: the PRNs kept, in file order, the log messages, and the path the
// warnings name.
struct Read {
  std::vector<std::string> kept;
  std::vector<std::string> messages;
  std::string path;
};

// The text goes through a real file because the warnings are checked for the file's path; the log
// is captured only while the file is read.
Read readFile(const std::string& text) {
  testing::TempDir dir;
  Read r;
  r.path = (dir / "nav.rnx").string();
  testing::WriteFileText(r.path, text);
  LogCapture log;
  Ephemeris eph;
  EXPECT_TRUE(ReadNavFile(r.path, eph));
  // The PRN string of each record kept, in the order the reader stored them.
  for (const auto& d : eph.Data) r.kept.push_back(d->GetPRN().String());
  r.messages = log.Messages();
  return r;
}

// One damaged field per record kind and version: the damaged record alone is dropped, and the
// warning names file, line and field.
TEST(NavDamagedField, CostsItsRecordOnlyInEveryVersionAndKind) {
  struct Kind {
    const char* name;
    std::function<std::shared_ptr<EphData>(int)> make;
    std::string v2Header;  // the RINEX VERSION / TYPE line of a version 2 file of the kind
    size_t line, field;    // the damaged orbit line (1-based after the first line) and field
    const char* recName;   // as the RINEX 2/3 warning names the record
    const char* fieldName;
  };
  // BeiDou uses satellites 11 to 13 and SBAS 21 to 23; the other kinds use 1 to 3.
  const Kind kinds[] = {
      {"GPS", [](int n) { return kepler(common::kSysGPS, n, "LNAV"); }, "     2.11           N: GPS NAV DATA", 6, 1,
       "NavData", "Svacc"},
      {"Galileo", [](int n) { return kepler(common::kSysGAL, n, "INAV"); }, "     2.12           E: Galileo NAV DATA",
       5, 2, "NavData", "DataSrc"},
      {"BeiDou", [](int n) { return kepler(common::kSysBDS, n + 10, "D1"); }, "     2.12           C: BDS NAV DATA", 7,
       2, "NavData", "Iodc"},
      {"GLONASS", [](int n) { return glonass(n); }, "     2.11           G: GLONASS NAV DATA", 2, 4, "GNavData", "FCN"},
      {"SBAS", [](int n) { return sbas(n + 20); }, "     2.11           N                   S", 3, 4, "SNavData",
       "IODN"},
  };
  for (const Kind& k : kinds) {
    // Each kind is tried in version 2, 3 and 4; the record layout, the indentation and the form of
    // the warning change with the version.
    for (const std::string version : {"2.11", "3.04", "4.02"}) {
      SCOPED_TRACE(std::string(k.name) + " " + version);
      const bool v4 = version[0] == '4';
      std::string header;
      // A version 2 file holds one system, named in its version line, so each kind has its own.
      if (version[0] == '2') {
        header = versionLine(k.v2Header);
      } else {
        // Versions 3 and 4 use a mixed-system header, whatever the kind.
        header =
            versionLine(v4 ? "     4.02           NAVIGATION DATA     M" : "     3.04           N: GNSS NAV DATA    M");
      }
      header += HeaderLine("", "END OF HEADER");
      // Three records of the kind; only the middle one is damaged, so the test shows the records
      // before and after it survive.
      const auto a = k.make(1), b = k.make(2), c = k.make(3);
      const std::string ta = recordText(*a, version), tb = recordText(*b, version), tc = recordText(*c, version);
      // Version 2 orbit lines have three blanks before the first value, the others four.
      const bool indent3 = version[0] == '2';
      const size_t lineInRecord = k.line + (v4 ? 1 : 0);
      const std::string bad = damage(tb, lineInRecord, indent3 ? 3 : 4, k.field);
      const std::string text = header + ta + bad + tc;
      const size_t lineNo = lineCount(header) + lineCount(ta) + lineInRecord + 1;

      const Read r = readFile(text);
      // Only the damaged middle record is missing; the first and third are kept in order.
      EXPECT_EQ(r.kept, (std::vector<std::string>{a->GetPRN().String(), c->GetPRN().String()}));
      ASSERT_EQ(r.messages.size(), 1u) << ::testing::PrintToString(r.messages);
      const std::string where = r.path + ":" + std::to_string(lineNo) + ": ";
      // Version 4 warnings name the message type and end with the error; versions 2 and 3 name the
      // record class and quote the damaged line. Only this start of the message is compared.
      const std::string want =
          v4 ? where + "failed to parse EPH, record dropped: unreadable field " + k.fieldName + ": err='"
             : where + "invalid " + k.recName + ", record dropped: unreadable field " + k.fieldName + ": s='" +
                   lineOf(bad, lineInRecord) + "', err=";
      EXPECT_EQ(r.messages[0].substr(0, want.size()), want) << r.messages[0];
    }
  }
}

// Damage elsewhere in a record: its first line, a line past which the record is cut short, the
// status line of GLONASS 3.05, the message records of version 4, a record of a system without a
// layout. Each costs one record; blank lines between records cost nothing.
TEST(NavDamagedField, EveryPartOfARecord) {
  const std::string h3 = versionLine("     3.04           N: GNSS NAV DATA    M") + HeaderLine("", "END OF HEADER");
  const std::string h305 = versionLine("     3.05           N: GNSS NAV DATA    R") + HeaderLine("", "END OF HEADER");
  const std::string h4 = versionLine("     4.02           NAVIGATION DATA     M") + HeaderLine("", "END OF HEADER");
  const std::string g1 = kepler(common::kSysGPS, 1, "LNAV")->ToString("3.04");
  const std::string g2 = kepler(common::kSysGPS, 2, "LNAV")->ToString("3.04");
  const std::string g3 = kepler(common::kSysGPS, 3, "LNAV")->ToString("3.04");
  const std::string r5 = glonass(5)->ToString("3.05"), r6 = glonass(6)->ToString("3.05");
  const std::string g1v4 = kepler(common::kSysGPS, 1, "LNAV")->ToString("4.02");
  const std::string g2v4 = kepler(common::kSysGPS, 2, "LNAV")->ToString("4.02");
  // A version 4 STO message record with its head, epoch and one value line.
  const std::string sto =
      "> STO G01 LNAV\n"
      "    2020 06 25 00 00 00 GPUT              UTC(USNO)\n"
      "     3.450180000000e+05 9.313225746155e-10 1.776356839400e-15 0.000000000000e+00\n";
  const std::string eop =
      "> EOP G27 CNVX\n"
      "    2020 06 25 16 51 12-4.024982452393e-02 3.957748413086e-05 0.000000000000e+00\n"
      "                        3.562908172607e-01 2.602100372314e-03 0.000000000000e+00\n"
      "     4.392000000000e+03-1.940387487411e-02-1.411736011505e-04 0.000000000000e+00\n";
  const std::string ion =
      "> ION G12 LNAV\n"
      "    2020 06 25 00 08 54 3.259629011154e-08 7.450580596924e-09-1.788139343262e-07\n"
      "     0.000000000000e+00 1.351680000000e+05 0.000000000000e+00-2.621440000000e+05\n"
      "     1.310720000000e+05\n";
  // A copy of G01 with a system letter that has no record layout.
  std::string x5 = g1;
  x5.replace(0, 3, "X05");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> kept;
    size_t sto, eop, ion;  // message records kept
    std::string want;      // the start of the one message, after "<path>:"; "" for none
  };
  // G02 with its first line and two orbit lines only.
  const std::string g2cut = g2.substr(0, g2.find('\n', g2.find('\n', g2.find('\n') + 1) + 1) + 1);
  // GLONASS in 3.04 has no status line, so the record is one line shorter than r5.
  const std::string r5v3 = glonass(5)->ToString("3.04");
  const Case cases[] = {
      {"version 3 epoch",
       h3 + g1 + std::string(g2).replace(4, 19, "2020 06 2x 02 00 00") + g3,
       {"G01", "G03"},
       0,
       0,
       0,
       "11: invalid record head, record dropped: unreadable field Toc: s='G02 2020 06 2x 02 00 00"},
      {"version 3 clock drift",
       h3 + g1 + damage(g2, 0, 23, 2) + g3,
       {"G01", "G03"},
       0,
       0,
       0,
       "11: invalid record head, record dropped: unreadable field Af1: s='G02 2020 06 25 02 00 00"},
      {"version 3 satellite number",
       h3 + g1 + std::string(g2).replace(1, 2, "0x") + g3,
       {"G01", "G03"},
       0,
       0,
       0,
       "11: invalid record head, record dropped: unreadable field PRN: s='G0x 2020 06 25 02 00 00"},
      {"version 3 GLONASS clock bias",
       h3 + damage(r5v3, 0, 23, 1) + glonass(6)->ToString("3.04"),
       {"R06"},
       0,
       0,
       0,
       "3: invalid record head, record dropped: unreadable field TauN: s='R05 2020 06 25 05 15 00abc"},
      {"damaged and cut short",
       h3 + g1 + damage(g2cut, 1, 4, 3) + g3,
       {"G01", "G03"},
       0,
       0,
       0,
       "12: invalid NavData, record dropped: unreadable field Dn: s='     4.100000000000D+01 3.450000000000D+01abc"},
      {"GLONASS 3.05 status line",
       h305 + damage(r5, 4, 4, 2) + r6,
       {"R06"},
       0,
       0,
       0,
       "7: invalid GNavData, record dropped: unreadable field TGD: s='    "},
      {"system without a layout",
       h3 + g1 + x5 + g3,
       {"G01", "G03"},
       0,
       0,
       0,
       "11: not supported nav sat type (X05), record dropped with the 7 lines after it: s='X05 2020 06 25 01 00 00"},
      {"blank lines between records", h3 + g1 + "\n   \n" + g3, {"G01", "G03"}, 0, 0, 0, ""},
      {"version 4 clock drift",
       h4 + g1v4 + damage(g2v4, 1, 23, 2) + sto,
       {"G01"},
       1,
       0,
       0,
       "13: failed to parse EPH, record dropped: unreadable field Af1: err='"},
      {"version 4 STO",
       h4 + g1v4 + damage(sto, 2, 4, 3) + g2v4,
       {"G01", "G02"},
       0,
       0,
       0,
       "14: failed to parse STO, record dropped: unreadable field A1: err='"},
      {"version 4 STO epoch",
       h4 + g1v4 + std::string(sto).replace(19, 4, "2O20") + g2v4,
       {"G01", "G02"},
       0,
       0,
       0,
       "13: failed to parse STO, record dropped: unreadable field Tot: err='"},
      {"version 4 EOP",
       h4 + damage(eop, 2, 4, 2) + g2v4,
       {"G02"},
       0,
       0,
       0,
       "5: failed to parse EOP (sys='G', PRN='G27', type='EOP-CNVX'), record dropped: unreadable field Yp: err='"},
      {"version 4 ION",
       h4 + damage(ion, 2, 4, 3) + g2v4 + eop,
       {"G02"},
       0,
       1,
       0,
       "5: failed to parse ION (sys='G', PRN='G12', type='ION-LNAV'), record dropped: unreadable field Beta1: err='"},
      {"version 4 unknown message type",
       h4 + std::string(g1v4).replace(10, 4, "XNAV") + g2v4,
       {"G02"},
       0,
       0,
       0,
       "3: not supported satSys or navMsgType: '> EPH G01 XNAV', err='"},
  };
  // Each case is written to its own file, so the expected warning can start with that file's path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = (dir / "nav.rnx").string();
    testing::WriteFileText(path, c.text);
    LogCapture log;
    Ephemeris eph;
    // Damaged records never make the whole read fail.
    ASSERT_TRUE(ReadNavFile(path, eph));
    std::vector<std::string> kept;
    for (const auto& d : eph.Data) kept.push_back(d->GetPRN().String());
    EXPECT_EQ(kept, c.kept);
    // Message records of version 4 are counted apart from broadcast records: a damaged EPH record
    // must not cost the STO after it.
    EXPECT_EQ(eph.STO.size(), c.sto);
    EXPECT_EQ(eph.EOP.size(), c.eop);
    EXPECT_EQ(eph.ION.size(), c.ion);
    const auto msgs = log.Messages();
    // An empty want means the case must log nothing at all.
    if (c.want.empty()) {
      EXPECT_TRUE(msgs.empty()) << log.All();
      continue;
    }
    ASSERT_EQ(msgs.size(), 1u) << log.All();
    // Each want holds only the part after "<path>:", beginning with the line number.
    const std::string want = path + ":" + c.want;
    EXPECT_EQ(msgs[0].substr(0, want.size()), want) << msgs[0];
  }
}

// The file of the report: one field of line 30 made unreadable costs one of its 217 records.
TEST(NavDamagedField, RealFile) {
  const auto src = testing::DataFile("nav-rinex3/NYA100NOR_S_20241270000_01D_GN.rnx.gz");
  KAVRO_REQUIRE_DATA(src);
  auto file = utils::FileSource::Open(src.string());
  ASSERT_TRUE(file);
  // The scanner reads the gzip file as text lines, so the whole file can be rebuilt in memory with
  // one line changed.
  auto sc = utils::NewCompressedFileScanner(**file);
  ASSERT_TRUE(sc);
  std::string text;
  std::string line30;
  // n counts file lines from 1, the numbering the warning uses.
  for (size_t n = 1; sc->Next(); ++n) {
    std::string l(sc->Line());
    if (n == 30) {
      // Columns 4 to 22 are the first value field of a version 3 orbit line; the replacement has
      // the same 19 columns.
      l.replace(4, 19, "abc                ");
      line30 = l;
    }
    text += l + "\n";
  }
  const Read r = readFile(text);
  EXPECT_EQ(r.kept.size(), 216u);
  ASSERT_EQ(r.messages.size(), 1u) << ::testing::PrintToString(r.messages);
  // The warning quotes the whole damaged line, closed by a quote.
  const std::string want = r.path + ":30: invalid NavData, record dropped: unreadable field Svacc: s='" + line30 + "'";
  EXPECT_EQ(r.messages[0].substr(0, want.size()), want);
}

}  // namespace
}  // namespace kavro::rinex
