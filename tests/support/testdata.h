#pragma once
// Helpers shared by the tests: where the real data lives, fixtures of our own, scratch dirs.

#include <filesystem>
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
/// True when dir holds a temporary output (a name with ".tmp" in it) that a run left behind.
bool HasTemporaryFile(const std::filesystem::path& dir);

/// The built kavro binary (KAVRO_BIN), empty when unknown.
std::string KavroBinary();

/// A RINEX header line: the body padded or cut to 60 columns, the label, and a line end.
inline std::string HeaderLine(std::string body, std::string_view label) {
  body.resize(60, ' ');
  return body + std::string(label) + "\n";
}

}  // namespace kavro::testing

/// Skips the current test, naming the file, when a real-data file (or folder) is absent.
#define KAVRO_REQUIRE_DATA(path)                                                                                \
  do {                                                                                                          \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "real data not found (set KAVRO_TESTDATA): " << (path); \
  } while (0)
