// The checks of the merge command's header number options, against what the header writer and
// reader make of the same numbers.

#include "cmd/header_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/message_format.h"
#include "rinex/obs/obs_header.h"
#include "support/log_capture.h"

namespace kavro::cmd {
namespace {

using testing::LogCapture;

// Whether v, as the header writes it in APPROX POSITION XYZ and the header reader reads it back,
// is v to the 4 decimals written: the truth the option check is to agree with.
bool writtenAndReadBack(double v) {
  rinex::RinexObsHeader h;
  h.Version = "3.04";
  h.Marker.X = v;
  h.Marker.Y = h.Marker.Z = 1;
  std::string line;
  {
    LogCapture quiet;  // a value that does not fit is warned about: that is the writer's answer
    line = h.PrintHeader("APPROX POSITION XYZ");
  }
  if (line.size() != 79 || line.substr(60) != "APPROX POSITION XYZ") return false;
  auto back = rinex::ParseFloats(line.substr(0, 60), 3);
  return back.has_value() && std::fabs((*back)[0] - v) <= 0.5e-4 * (1 + 1e-9) + std::fabs(v) * 1e-15;
}

// Every number the option check accepts fits its field and is written and read back, and every
// one it refuses is one the writer cannot write: a sweep over signs, magnitudes, the rounding edge of the 14th
// column, the values that are no numbers, and random values of random magnitude.
TEST(HeaderNumbersUsableTest, AgreesWithTheWriter) {
  std::vector<double> values = {0.0,
                                -0.0,
                                std::nan(""),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min()};
  for (int k = -6; k <= 13; ++k) {
    for (double m : {1.0, 5.0, 9.99995, 9.999949999, 9.9999499999999}) {
      for (double sign : {1.0, -1.0}) values.push_back(sign * m * std::pow(10.0, k));
    }
  }
  // Around the widest numbers that fit: 999999999.9999 and -99999999.9999.
  for (double edge : {999999999.99994, 999999999.99995, 999999999.9999, -99999999.99994, -99999999.99995}) {
    values.push_back(edge);
    values.push_back(std::nextafter(edge, 0.0));
    values.push_back(std::nextafter(edge, edge * 2));
  }
  std::mt19937_64 rng(57);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-8, 14);
  for (int i = 0; i < 3000; ++i) values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));

  for (double v : values) {
    const std::string text = Sprintf("%v", v);
    SCOPED_TRACE(text);
    common::HeaderOpt o;
    o.AprX = text;
    LogCapture log;
    const bool usable = HeaderNumbersUsable(o);
    // The rule by its own words: a finite number whose 4-decimal text takes at most 14 columns.
    EXPECT_EQ(usable, std::isfinite(v) && Sprintf("%.4f", v).size() <= 14);
    EXPECT_EQ(usable, writtenAndReadBack(v));
    EXPECT_EQ(log.Lines().size(), usable ? 0u : 1u) << log.All();
    if (!usable) {
      EXPECT_EQ(log.Messages().at(0), Sprintf("--h.aprx '%s': APPROX POSITION XYZ cannot hold it (a finite number of "
                                              "14 columns with 4 decimals)\n",
                                              text));
    }
  }
}

// Texts that are no number for the header (it reads the text as given) are ignored, as ever,
// and now said; they never stop the run.
TEST(HeaderNumbersUsableTest, TextsThatAreNoNumberAreSaid) {
  struct Case {
    const char* name;
    std::string text;
    std::string warning;  // "" = none
  };
  const Case cases[] = {
      {"letters", "abc", "--h.anth 'abc': not a number, ignored\n"},
      {"decimal comma", "1,5", "--h.anth '1,5': not a number, ignored\n"},
      {"Fortran exponent", "1.5D+00", "--h.anth '1.5D+00': not a number, ignored\n"},
      {"leading blank", " 1.5", "--h.anth ' 1.5': blanks around the number, ignored\n"},
      {"trailing tab", "1.5\t", "--h.anth '1.5\\x09': blanks around the number, ignored\n"},
      {"blank around a NaN", " nan", "--h.anth ' nan': blanks around the number, ignored\n"},
      {"blanks alone", "   ", "--h.anth '   ': not a number, ignored\n"},
      {"exponent", "1.5e0", ""},
      {"hexadecimal", "0x1.8p0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    common::HeaderOpt o;
    o.AntdH = c.text;
    LogCapture log;
    EXPECT_TRUE(HeaderNumbersUsable(o));
    EXPECT_EQ(log.Messages(), c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(log.Warnings().size(), c.warning.empty() ? 0u : 1u);
  }
}

}  // namespace
}  // namespace kavro::cmd
