// The real RINEX 4 navigation files: read, written back at 4.00 and at 3.04, read again.

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "rinex/nav/nav4_fields.h"
#include "rinex/nav/nav4_layouts.h"
#include "rinex/nav/nav4_test_util.h"
#include "rinex/nav/nav_lines.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/byte_source.h"
#include "utils/numconv.h"

namespace kavro::rinex {
namespace {

using nav4test::DiffEph;
using nav4test::DiffNav;
using nav4test::KeepAll;
using nav4test::ReadText;
using nav4test::SameNum;

const char* const kFiles[] = {
    "BRD400DLR_S_20230710000_01D_MN.rnx.gz",
    "KMS300DNK_R_20221591000_01H_MN.rnx.gz",
    "Example_Beidou_Rinex400.n",
    "Example_Eop_Rinex400.n",
    "Example_GPS_Rinex400.n",
    "Example_Galileo_Rinex400.n",
    "Example_Glonass_Rinex400.n",
    "Example_Ion_Rinex400.n",
    "Example_NavIC_Rinex400.n",
    "Example_NavIC_Rinex402.n",
    "Example_QZSS_Rinex400.n",
    "Example_SBAS_Rinex400.n",
    "Example_Sto_Rinex400.n",
    "Example_table_A41_Rinex402.n",
};

// The record classes of RINEX 4, written out here independently of the reader.
const std::set<std::string> kClasses = {
    "EPH G LNAV", "EPH G CNAV", "EPH G CNV2", "EPH R FDMA", "EPH R L1OC", "EPH R L3OC", "EPH E INAV",
    "EPH E FNAV", "EPH J LNAV", "EPH J CNAV", "EPH J CNV2", "EPH C D1",   "EPH C D2",   "EPH C CNV1",
    "EPH C CNV2", "EPH C CNV3", "EPH S SBAS", "EPH I LNAV", "EPH I L1NV", "STO G LNAV", "STO G CNVX",
    "STO R FDMA", "STO R LXOC", "STO E IFNV", "STO J LNAV", "STO J CNVX", "STO C D1D2", "STO C CNVX",
    "STO S SBAS", "STO I LNAV", "STO I L1NV", "EOP G LNAV", "EOP G CNVX", "EOP R LXOC", "EOP J LNAV",
    "EOP J CNVX", "EOP C CNVX", "EOP I LNAV", "EOP I L1NV", "ION G LNAV", "ION G CNVX", "ION R LXOC",
    "ION E IFNV", "ION J LNAV", "ION J CNVX", "ION C D1D2", "ION C CNVX", "ION I LNAV", "ION I L1NV",
};

std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The file's text, unpacked by zlib directly (plain files pass through unchanged).
std::string readAll(const std::filesystem::path& p) {
  std::string text;
  gzFile f = gzopen(p.string().c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return text;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return text;
}

// One record of the input text as written: its head and its body lines.
struct RawRecord {
  std::string head, rec, sys, msg, cls;
  std::vector<std::string> body;
};

// The data-section records of a file, cut at the heads, without the reader's help.
std::vector<RawRecord> rawRecords(const std::string& text) {
  std::vector<RawRecord> out;
  std::istringstream in(text);
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    if (!data) {
      data = line.find("END OF HEADER") != std::string::npos;
      continue;
    }
    if (!line.empty() && line[0] == '>') {
      RawRecord r;
      r.head = line;
      r.rec = line.substr(2, 3);
      r.sys = line.substr(6, 1);
      std::string m = line.size() >= 14 ? line.substr(10, 4) : line.substr(10, 2);
      r.msg = trimRight(m);
      r.cls = r.rec + " " + r.sys + " " + r.msg;
      out.push_back(r);
    } else if (!out.empty()) {
      out.back().body.push_back(line);
    }
  }
  return out;
}

// Galileo class from the data-source bits, as the navigation message defines them.
std::string galileoClass(const RawRecord& r) {
  const double ds = std::stod(trimRight(r.body.at(5).substr(23, 19)));
  const auto bits = static_cast<unsigned>(ds);
  if (bits & 5u) return "INAV";
  if (bits & 2u) return "FNAV";
  return r.msg;
}

int galileoSource(const RawRecord& r) {
  const auto bits = static_cast<unsigned>(std::stod(trimRight(r.body.at(5).substr(23, 19))));
  if (bits & 1u) return 0;
  if (bits & 2u) return 1;
  if (bits & 4u) return 2;
  return -1;
}

// Counts per class after removing exact duplicates (satellite, class, data source, epoch).
std::map<std::string, int> independentCounts(const std::vector<RawRecord>& recs) {
  std::map<std::string, int> counts;
  std::set<std::string> seen;
  for (const RawRecord& r : recs) {
    if (!kClasses.contains(r.cls) || r.body.empty()) continue;
    std::string msg = r.msg;
    std::string key = r.head.substr(6, 3) + " " + r.cls + " " + r.body[0].substr(4, 19);
    if (r.rec == "EPH" && r.sys == "E") {
      msg = galileoClass(r);
      key += " " + msg + " " + std::to_string(galileoSource(r));
    }
    if (r.rec == "ION" && r.head.size() >= 19) key += " " + r.head.substr(15, 4);
    // A system-time-offset, Earth-orientation or ionosphere record is a duplicate only when its
    // whole text repeats: one satellite sends several offsets (BDGP, BDGL, BDUT) at one time.
    if (r.rec != "EPH") {
      key = r.head;
      for (const auto& l : r.body) key += "|" + trimRight(l);
    }
    if (!seen.insert(key).second) continue;
    counts[r.rec + ":" + r.sys + "/" + msg]++;
  }
  return counts;
}

std::map<std::string, int> readerCounts(const Ephemeris& eph) {
  std::map<std::string, int> counts;
  for (const auto& d : eph.Data)
    counts["EPH:" + d->GetPRN().Sys.String() + "/" + d->GetNavDataType().MsgType.String()]++;
  for (const auto& r : eph.STO) counts["STO:" + r.Prn.Sys.String() + "/" + r.NavDataType_.MsgType.String()]++;
  for (const auto& r : eph.EOP) counts["EOP:" + r.Prn.Sys.String() + "/" + r.NavDataType_.MsgType.String()]++;
  for (const auto& r : eph.ION) counts["ION:" + r.Prn.Sys.String() + "/" + r.NavDataType_.MsgType.String()]++;
  return counts;
}

std::string field(const std::string& line, size_t start, size_t width) {
  if (start >= line.size()) return "";
  return trimRight(line.substr(start, width));
}

// Compares one record's body as written with the input, field by field: a field present in the
// input must hold the same number (or epoch, or text) in the output, spare places excepted. Blank input fields may be
// written as 0 only where the writer always writes a value (the CNAV integrity flags of files
// before 4.02, and the GPS LNAV transmission time and fit interval).
std::string compareBodies(const RawRecord& in, const RawRecord& out) {
  if (in.body.size() != out.body.size()) {
    return "line count " + std::to_string(in.body.size()) + " vs " + std::to_string(out.body.size());
  }
  for (size_t j = 0; j < in.body.size(); ++j) {
    const std::string& a = in.body[j];
    const std::string& b = out.body[j];
    size_t firstNum = 0;
    if (j == 0) {
      // Epoch in columns 5-23 on the first line of every record.
      auto ta = nav4::parseEpoch4(a.substr(4, 19));
      auto tb = nav4::parseEpoch4(b.substr(4, 19));
      if (!ta || !tb || *ta != *tb) return "epoch: '" + a + "' vs '" + b + "'";
      if (in.rec == "EPH" && trimRight(a.substr(0, 3)) != trimRight(b.substr(0, 3))) return "satellite: " + a;
      firstNum = 1;
      if (in.rec == "STO") {
        for (size_t start : {24u, 43u}) {
          if (field(a, start, 18) != field(b, start, 18)) return "STO text: '" + a + "' vs '" + b + "'";
        }
        if (field(a, 62, 1000) != field(b, 62, 1000)) return "STO UTC id: '" + a + "' vs '" + b + "'";
        continue;
      }
    }
    for (size_t k = firstNum; k < 4; ++k) {
      const std::string fa = field(a, 4 + 19 * k, 19);
      const std::string fb = field(b, 4 + 19 * k, 19);
      if (fa.empty()) {
        if (fb.empty()) continue;
        const bool intg =
            in.rec == "EPH" && (in.msg == "CNAV" || in.msg == "CNV2") && k == 2 && j + 1 == in.body.size();
        const bool lnavTail = in.rec == "EPH" && in.sys == "G" && in.msg == "LNAV" && j == 7 && k < 2;
        if ((intg || lnavTail) && std::stod(fb) == 0) continue;
        return "line " + std::to_string(j) + " field " + std::to_string(k + 1) + " blank in input, '" + fb + "'";
      }
      if (fb.empty()) {
        // Spare places of the Keplerian layouts are not kept.
        const auto layout = nav4::KeplerLayout(in.sys[0], in.msg);
        if (in.rec == "EPH" && j >= 1 && j <= layout.size() && layout[j - 1].f[k] == nullptr) continue;
        return "line " + std::to_string(j) + " field " + std::to_string(k + 1) + " lost: '" + a + "'";
      }
      auto va = utils::Str2float(fa);
      auto vb = utils::Str2float(fb);
      if (!va || !vb || !SameNum(*va, *vb)) {
        return "line " + std::to_string(j) + " field " + std::to_string(k + 1) + ": '" + fa + "' vs '" + fb + "'";
      }
    }
  }
  return "";
}

class Nav4FilesTest : public ::testing::TestWithParam<const char*> {};

// Every record class of the file is read with its de-duplicated count, written back at 4.00
// with every value in place, and read again into the same records.
TEST_P(Nav4FilesTest, ReadsAndWritesBackAt400) {
  const auto path = testing::DataFile(std::string("nav-rinex4/") + GetParam());
  KAVRO_REQUIRE_DATA(path);
  const std::string input = readAll(path);
  const std::vector<RawRecord> raw = rawRecords(input);

  Ephemeris eph;
  {
    testing::LogCapture warnings;
    ASSERT_TRUE(ReadNavFile(path.string(), eph));
    // The only records given up are those of classes RINEX 4 does not define.
    size_t unknown = 0;
    for (const RawRecord& r : raw) unknown += kClasses.contains(r.cls) ? 0 : 1;
    EXPECT_EQ(warnings.Warnings().size(), unknown);
  }
  ASSERT_GT(eph.Len(), 0u);

  // File order within each list: the written text lines up with the input record by record.
  Ephemeris out = eph;
  const std::string written = FormatNavRinex(out, KeepAll());
  const std::vector<RawRecord> rawOut = rawRecords(written);
  std::vector<const RawRecord*> inByList[4], outByList[4];
  auto listOf = [](const RawRecord& r) { return r.rec == "STO" ? 0 : r.rec == "EOP" ? 1 : r.rec == "ION" ? 2 : 3; };
  for (const RawRecord& r : raw)
    if (kClasses.contains(r.cls)) inByList[listOf(r)].push_back(&r);
  for (const RawRecord& r : rawOut) outByList[listOf(r)].push_back(&r);
  for (int l = 0; l < 4; ++l) {
    ASSERT_EQ(inByList[l].size(), outByList[l].size()) << "list " << l;
    for (size_t i = 0; i < inByList[l].size(); ++i) {
      const std::string diff = compareBodies(*inByList[l][i], *outByList[l][i]);
      ASSERT_EQ(diff, "") << inByList[l][i]->head;
    }
  }

  // A second read of the written file gives the same records.
  Ephemeris again = ReadText(written);
  ASSERT_EQ(again.Data.size(), eph.Data.size());
  for (size_t i = 0; i < eph.Data.size(); ++i) {
    ASSERT_EQ(DiffEph(*eph.Data[i], *again.Data[i]), "") << eph.Data[i]->ToString("4.00");
  }
  ASSERT_EQ(again.STO.size(), eph.STO.size());
  for (size_t i = 0; i < eph.STO.size(); ++i) EXPECT_EQ(ToString(again.STO[i]), ToString(eph.STO[i]));
  ASSERT_EQ(again.EOP.size(), eph.EOP.size());
  for (size_t i = 0; i < eph.EOP.size(); ++i) EXPECT_EQ(ToString(again.EOP[i]), ToString(eph.EOP[i]));
  ASSERT_EQ(again.ION.size(), eph.ION.size());
  for (size_t i = 0; i < eph.ION.size(); ++i) EXPECT_EQ(ToString(again.ION[i]), ToString(eph.ION[i]));

  // Duplicates removed, every class keeps the count an independent reading gives.
  eph.DeleteDuplNav();
  EXPECT_EQ(readerCounts(eph), independentCounts(raw));
}

// Down-conversion keeps the record types 3.04 can hold, with the input's values.
TEST_P(Nav4FilesTest, WritesDownTo304) {
  const auto path = testing::DataFile(std::string("nav-rinex4/") + GetParam());
  KAVRO_REQUIRE_DATA(path);
  Ephemeris eph;
  {
    testing::LogCapture quiet;
    ASSERT_TRUE(ReadNavFile(path.string(), eph));
  }
  eph.DeleteDuplNav();
  static const std::set<std::string> kLegacy = {"G LNAV", "J LNAV", "E FNAV", "E INAV", "R FDMA",
                                                "C D1",   "C D2",   "S SBAS", "I LNAV"};
  std::vector<EphPtr> want;
  for (const auto& d : eph.Data) {
    if (kLegacy.contains(d->GetPRN().Sys.String() + " " + d->GetNavDataType().MsgType.String())) want.push_back(d);
  }

  Ephemeris out = eph;
  out.HeaderData.Version = "3.04";
  std::string written;
  {
    testing::LogCapture quiet;
    written = FormatNavRinex(out, KeepAll());
  }
  EXPECT_EQ(written.find("> "), std::string::npos);
  if (want.empty()) return;
  Ephemeris back = ReadText(written);
  ASSERT_EQ(back.Data.size(), want.size());
  EXPECT_TRUE(back.STO.empty() && back.EOP.empty() && back.ION.empty());

  // A blank field of version 4 reads as 0 in version 3.
  auto same = [](double a, double b) { return (std::isnan(a) ? 0.0 : a) == (std::isnan(b) ? 0.0 : b); };
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i]->ToString("4.00"));
    const EphData& a = *want[i];
    const EphData& b = *back.Data[i];
    ASSERT_TRUE(a.GetPRN().Equal(b.GetPRN()));
    ASSERT_EQ(a.GetNavDataType(), b.GetNavDataType());
    ASSERT_EQ(a.GetToc(), b.GetToc());
    if (auto x = dynamic_cast<const NavData*>(&a)) {
      auto y = dynamic_cast<const NavData*>(&b);
      ASSERT_NE(y, nullptr);
      EXPECT_EQ(x->Toe, y->Toe);
      const double v4[] = {x->Af0,    x->Af1,   x->Af2,    x->Iode,  x->Crs,      x->Dn,   x->M0, x->Cuc, x->E,
                           x->Cus,    x->SqrtA, x->Toesec, x->Cic,   x->OMEGA,    x->Cis,  x->I0, x->Crc, x->OMG,
                           x->OMGdot, x->Idot,  x->Week,   x->Svacc, x->Svhealth, x->TGD1, x->Ttm};
      const double v3[] = {y->Af0,    y->Af1,   y->Af2,    y->Iode,  y->Crs,      y->Dn,   y->M0, y->Cuc, y->E,
                           y->Cus,    y->SqrtA, y->Toesec, y->Cic,   y->OMEGA,    y->Cis,  y->I0, y->Crc, y->OMG,
                           y->OMGdot, y->Idot,  y->Week,   y->Svacc, y->Svhealth, y->TGD1, y->Ttm};
      for (size_t k = 0; k < std::size(v4); ++k) EXPECT_TRUE(same(v4[k], v3[k])) << "value " << k;
      switch (x->Satsys.Char()) {
        case 'E':
          EXPECT_TRUE(same(x->DataSrc, y->DataSrc));
          EXPECT_TRUE(same(x->TGD2, y->TGD2));
          break;
        case 'C':
          // The AODC stands in the fit-interval place of version 3 and is read back as the AODC.
          EXPECT_TRUE(same(x->TGD2, y->TGD2));
          EXPECT_TRUE(same(x->Iodc, y->Iodc));
          EXPECT_EQ(y->FitInt, 0);
          break;
        default:
          EXPECT_TRUE(same(x->CodeL2, y->CodeL2));
          EXPECT_TRUE(same(x->L2Pf, y->L2Pf));
          EXPECT_TRUE(same(x->Iodc, y->Iodc));
          EXPECT_TRUE(same(x->FitInt, y->FitInt));
          break;
      }
    } else if (auto x = dynamic_cast<const GNavData*>(&a)) {
      auto y = dynamic_cast<const GNavData*>(&b);
      ASSERT_NE(y, nullptr);
      const double v4[] = {x->TauN, x->GammaN, x->Tk, x->X,  x->Xv,     x->Xa,  x->Y,  x->Yv,
                           x->Ya,   x->Z,      x->Zv, x->Za, x->Health, x->FCN, x->Age};
      const double v3[] = {y->TauN, y->GammaN, y->Tk, y->X,  y->Xv,     y->Xa,  y->Y,  y->Yv,
                           y->Ya,   y->Z,      y->Zv, y->Za, y->Health, y->FCN, y->Age};
      for (size_t k = 0; k < std::size(v4); ++k) EXPECT_TRUE(same(v4[k], v3[k])) << "value " << k;
    } else if (auto x = dynamic_cast<const SNavData*>(&a)) {
      auto y = dynamic_cast<const SNavData*>(&b);
      ASSERT_NE(y, nullptr);
      const double v4[] = {x->AGf0, x->AGf1, x->Toesec, x->X,  x->Xv,     x->Xa,  x->Y,   x->Yv,
                           x->Ya,   x->Z,    x->Zv,     x->Za, x->Health, x->URA, x->IODN};
      const double v3[] = {y->AGf0, y->AGf1, y->Toesec, y->X,  y->Xv,     y->Xa,  y->Y,   y->Yv,
                           y->Ya,   y->Z,    y->Zv,     y->Za, y->Health, y->URA, y->IODN};
      for (size_t k = 0; k < std::size(v4); ++k) EXPECT_TRUE(same(v4[k], v3[k])) << "value " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, Nav4FilesTest, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace kavro::rinex
