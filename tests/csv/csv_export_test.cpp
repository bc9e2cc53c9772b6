// The files of the per-satellite CSV export.

#include "csv/csv_export.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::csv {
namespace {

TEST(SatelliteFilePathTest, OnlyLettersAndDigitsNameTheFile) {
  struct Case {
    const char* name;
    std::string dir, sat, want;
  };
  const Case cases[] = {
      {"a satellite", "out", "G01", "out/G01.csv"},
      {"a directory with its slash", "/tmp/out/", "R24", "/tmp/out/R24.csv"},
      {"a slash cannot leave the directory", "out", "/01", "out/_2F01.csv"},
      {"nor can dots", "out", "..1", "out/_2E_2E1.csv"},
      {"an empty text", "out", "", "out/_.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SatelliteFilePath(c.dir, c.sat), c.want);
  }
}

}  // namespace
}  // namespace kavro::csv
