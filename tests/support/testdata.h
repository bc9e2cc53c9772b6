#pragma once
// Helpers shared by the tests: where the real data lives, fixtures of our own, scratch dirs.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kavro::testing {

/// The shared real-data folder (KAVRO_TESTDATA, default ../shared/data beside the project).
std::filesystem::path DataDir();
/// A file under DataDir(), whether or not it is there: a test that reads it starts with
/// KAVRO_REQUIRE_DATA(path), the one way a real-data test skips.
std::filesystem::path DataFile(const std::string& rel);
/// tests/testdata/<rel> of the project.
std::filesystem::path FixtureFile(const std::string& rel);
/// A fresh empty directory for one test; removed at exit of the fixture object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadFileText(const std::filesystem::path& p);
void WriteFileText(const std::filesystem::path& p, const std::string& text);
/// The names of what dir holds, sorted.
std::set<std::string> EntryNames(const std::filesystem::path& dir);
/// Everything below dir, by path relative to it: a file's text, or "<folder>" for a folder.
std::map<std::string, std::string> TreeContents(const std::filesystem::path& dir);
/// True when dir holds a temporary output (a name with ".tmp" in it) that a run left behind.
bool HasTemporaryFile(const std::filesystem::path& dir);

/// How many times part occurs in text, counted from every place it starts.
inline size_t Occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/// The built kavro binary (KAVRO_BIN), empty when unknown.
std::string KavroBinary();

/// A RINEX header line: the body padded or cut to 60 columns, the label, and a line end.
inline std::string HeaderLine(std::string body, std::string_view label) {
  body.resize(60, ' ');
  return body + std::string(label) + "\n";
}

/// One GPS record of RINEX 3: G01, reference epoch 2006-10-01 00:00:00 GPS time (week 1395,
/// second 0), for tests that build their own navigation files around it.
inline const std::string kOneGpsRecord3 =
    "G01 2006 10 01 00 00 00 0.798045657575E-04 0.227373675443E-11 0.000000000000E+00\n"
    "     0.560000000000E+02-0.787500000000E+01 0.375658504827E-08 0.265129935612E+01\n"
    "    -0.411644577980E-06 0.640150101390E-02 0.381097197533E-05 0.515371852875E+04\n"
    "     0.000000000000E+00 0.782310962677E-07 0.188667086536E+00-0.391155481338E-07\n"
    "     0.989010441512E+00 0.320093750000E+03-0.178449589759E+01-0.775925177541E-08\n"
    "     0.828605943335E-10 0.000000000000E+00 0.139500000000E+04 0.000000000000E+00\n"
    "     0.200000000000E+01 0.000000000000E+00-0.325962901115E-08 0.560000000000E+02\n"
    "    -0.600000000000E+02 0.400000000000E+01\n";

/// A RINEX 3 navigation file of that one record.
inline std::string OneRecordNavText() {
  return HeaderLine("     3.04           N: GNSS NAV DATA    G: GPS", "RINEX VERSION / TYPE") +
         HeaderLine("test", "PGM / RUN BY / DATE") + HeaderLine("", "END OF HEADER") + kOneGpsRecord3;
}

}  // namespace kavro::testing

/// Skips the current test, naming the file, when a real-data file (or folder) is absent.
#define KAVRO_REQUIRE_DATA(path)                                                                                \
  do {                                                                                                          \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "real data not found (set KAVRO_TESTDATA): " << (path); \
  } while (0)
