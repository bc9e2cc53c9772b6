// RINEX 4 GLONASS and SBAS bodies: written, read back, cut short; unsupported versions.

#include <cmath>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "rinex/nav/nav_records.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::rinex {
namespace {

/// Lines after the record head of a written record.
std::string body(const std::string& text) { return text.substr(text.find('\n') + 1); }

// Builds a GLONASS FDMA record for slot 5 whose status and health flags are NaN, so the tests can
// check how missing values are written and read back.
GNavData fdma() {
  GNavData g;
  g.Prn = common::MakePRN(common::kSysGLO, 5);
  g.Satsys = common::kSysGLO;
  g.NavDataType_ = common::kEphGLOFDMA;
  g.Toc = Time::Date(2024, 3, 7, 0, 15, 0, 0);
  g.TauN = 1e-4;
  g.GammaN = 1e-12;
  g.Tk = 345600;
  g.X = 19100500;
  g.Xv = 1000;
  g.Y = -1e7;
  g.Z = 1e7;
  g.Zv = 2500;
  g.FCN = -3;
  g.StatusFlags = common::NaNValue();
  g.TGD = 1e-9;
  g.URAI = 2;
  g.HealthFlags = common::NaNValue();
  return g;
}

TEST(NavV4, GlonassFDMAWrittenAndReadBack) {
  const GNavData g = fdma();
  const std::string text = g.ToString("4.01");
  EXPECT_TRUE(text.starts_with("> EPH R05 FDMA\nR05 2024 03 07 00 15 00 1.000000000000e-04")) << text;
  // Missing status and health flags are blank fields; the fourth line keeps its trailing blanks.
  const auto last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  // The reverse search starts before the final newline, so it finds the newline that precedes the
  // fourth orbit line. That line is four blanks, then a 19-blank status field, then TGD, then
  // URAI, then a 19-blank health field.
  EXPECT_EQ(last,
            "    " + std::string(19, ' ') + " 1.000000000000e-09 2.000000000000e+00" + std::string(19, ' ') + "\n");
  // The parser starts at the SV/EPOCH line, so the "> EPH" head is stripped off first.
  utils::MemorySource src(body(text));
  utils::LineScanner sc(src);
  NavLineReader lines(sc);
  auto r = parseEphGLOFDMA(lines);
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ((*r)->Toc, g.Toc);
  EXPECT_EQ((*r)->X, g.X);
  EXPECT_EQ((*r)->Zv, g.Zv);
  EXPECT_EQ((*r)->FCN, -3);
  // A blank field reads back as NaN rather than zero.
  EXPECT_TRUE(std::isnan((*r)->StatusFlags));
  EXPECT_EQ((*r)->URAI, 2);
}

TEST(NavV4, GlonassL1OCCutShortByTheEndOfInput) {
  GNavData g = fdma();
  g.NavDataType_ = common::kEphGLOL1OC;
  g.Beta = 0.5;
  g.TGDL2OCp = 3e-9;
  g.Ttm = 1200;
  const std::string text = g.ToString("4.02");
  std::string b = body(text);
  // Keep the SV/EPOCH line and three orbit lines.
  size_t cut = 0;
  // Each pass moves cut just past the next newline, so after four passes it ends the fourth line.
  for (int i = 0; i < 4; ++i) cut = b.find('\n', cut) + 1;
  utils::MemorySource src(b.substr(0, cut));
  utils::LineScanner sc(src);
  NavLineReader lines(sc);
  auto r = parseEphGLOCDMA(lines, "L1OC");
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ((*r)->Beta, 0.5);
  EXPECT_EQ((*r)->TGDL2OCp, 3e-9);
  // Ttm sits beyond the kept lines, so a record cut short still parses and leaves it at its
  // default.
  EXPECT_EQ((*r)->Ttm, 0);  // never read

  // Parsing the uncut body gives Ttm = 1200, which shows that the zero above comes from the cut.
  utils::MemorySource full(b);
  utils::LineScanner sc2(full);
  NavLineReader lines2(sc2);
  auto whole = parseEphGLOCDMA(lines2, "L1OC");
  ASSERT_TRUE(whole);
  EXPECT_EQ((*whole)->Ttm, 1200);
}

// A "> EPH" head after the first body line must stop the parser with ErrMayBeEpochRecord instead
// of being read as orbit data.
TEST(NavV4, NextRecordHeadInsideABodyFails) {
  const std::string b = body(fdma().ToString("4.00"));
  const std::string cut = b.substr(0, b.find('\n') + 1) + "> EPH R06 FDMA\n";
  utils::MemorySource src(cut);
  utils::LineScanner sc(src);
  NavLineReader lines(sc);
  auto r = parseEphGLOFDMA(lines);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrMayBeEpochRecord()));
}

// SBAS round trip: the head is "> EPH S23 SBAS", and position, URA, IODN and Toesec survive
// writing and reading.
TEST(NavV4, SBASWrittenAndReadBack) {
  SNavData s;
  s.Prn = common::MakePRN(common::kSysSBS, 23);
  s.Satsys = common::kSysSBS;
  s.NavDataType_ = common::kEphSBSSBAS;
  s.Toc = Time::Date(2024, 3, 7, 0, 15, 0, 0);
  s.AGf0 = 1e-8;
  s.Toesec = 345600;
  s.X = 4.2e7;
  s.URA = 4;
  s.IODN = 12;
  const std::string text = s.ToString("4.00");
  EXPECT_TRUE(text.starts_with("> EPH S23 SBAS\n")) << text;
  utils::MemorySource src(body(text));
  utils::LineScanner sc(src);
  NavLineReader lines(sc);
  auto r = parseEphSBAS(lines);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->X, 4.2e7);
  EXPECT_EQ((*r)->URA, 4);
  EXPECT_EQ((*r)->IODN, 12);
  EXPECT_EQ((*r)->Toesec, 345600);
}

TEST(NavV4, UnsupportedVersionsGiveEmptyTextAndAWarning) {
  std::vector<std::string> log;
  std::mutex mu;
  // The sink may be called from other threads, so appends are guarded by the mutex.
  logger::SetSink([&](std::string_view l) {
    std::lock_guard<std::mutex> g(mu);
    log.emplace_back(l);
  });
  const GNavData g = fdma();
  EXPECT_EQ(g.ToString("1.00"), "");
  EXPECT_EQ(g.ToString("5.00"), "");
  EXPECT_EQ(g.ToString(""), "");
  // A version goes by its value: "3.0" is 3.00.
  EXPECT_EQ(g.ToString("3.0"), g.ToString("3.00"));
  // The sink is cleared before the checks, so later logging cannot reach this local vector.
  logger::SetSink(nullptr);
  // There is one warning each for "1.00", "5.00" and the empty version; "3.0" and "3.00" add none.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("not supported version='1.00'"), std::string::npos);
  EXPECT_NE(log[1].find("not supported version='5.00'"), std::string::npos);
}

}  // namespace
}  // namespace kavro::rinex
