// Every navigation file of the shared data set read, written back at its own version and read
// again: the same records with the same values; per-system counts against a plain text count.

#include <zlib.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "nav_test_util.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using testutil::DiffRecords;
using testutil::KeepAll;
using testutil::ParseText;

// Returns the whole content of p; gzread passes a file that is not gzip-compressed through as it
// stands, so plain and .gz files share this path. A file that cannot be opened gives an empty
// string.
std::string readMaybeGz(const std::filesystem::path& p) {
  gzFile f = gzopen(p.c_str(), "rb");
  std::string out;
  if (!f) return out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// Splits on '\n' and drops one trailing '\r' per line, so CRLF and LF texts give the same lines; a
// final newline adds no empty last line. Example: "a\r\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(b, e - b);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
    b = e + 1;
  }
  return lines;
}

/// Records per system counted from the text alone, before and after removing repeats of the
/// same satellite, epoch and (Galileo) data source.
struct TextCount {
  std::map<char, int> raw, unique;
};

// Reads the version and the file's system from the header, then steps through the records by a
// fixed line count per system rather than parsing them. The type letter in column 21 decides the
// system: 'G' (version 2 GLONASS) gives R, and E, J and C stand for themselves. Any other letter
// takes column 41's letter if present, with G as the default.
TextCount countByText(const std::string& text) {
  const auto lines = splitLines(text);
  size_t i = 0;
  std::string version;
  char fileSys = 'G';
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.size() > 60 && l.substr(60, 20).starts_with("RINEX VERSION / TYPE")) {
      version = l.substr(0, 9);
      version.erase(0, version.find_first_not_of(' '));
      const char t = l[20];
      if (t == 'G') fileSys = 'R';
      else if (t == 'E' || t == 'J' || t == 'C') fileSys = t;
      else if (l.size() > 40 && l[40] != ' ') fileSys = l[40];
    }
    if (l.size() > 60 && l.substr(60).starts_with("END OF HEADER")) break;
  }
  // Steps past END OF HEADER; without that line i ends beyond the text and no record is counted.
  ++i;
  TextCount c;
  std::set<std::string> seen;
  // With no version line, version is empty, version[0] is the terminating '\0', and the text is
  // treated as version 3.
  const bool v2 = version[0] == '2';
  while (i < lines.size()) {
    const std::string& l = lines[i];
    if (l.find_first_not_of(' ') == std::string::npos) {
      ++i;
      continue;
    }
    // Version 2 record lines start with the satellite number, so the system comes from the header
    // unless it is mixed (M), where column 1 carries it; version 3 lines start with the system
    // letter.
    const char sys = v2 ? (fileSys == 'M' ? l[0] : fileSys) : l[0];
    int n = (sys == 'R' || sys == 'S') ? 4 : 8;
    // A 3.05 GLONASS record may have a fifth line; it is taken to exist when line i+4 starts with
    // four blanks, since a version 3 record's first line starts with a system letter.
    if (!v2 && sys == 'R' && version == "3.05" && i + 4 < lines.size() && lines[i + 4].starts_with("    ")) n = 5;
    std::string key = l.substr(0, 23);
    // For Galileo the data source is the first field of line i+5 (column 23 in version 2, 24 in
    // version 3), with Fortran 'D' exponents turned into 'e' so std::stod accepts them; it tells
    // apart records of one satellite and epoch from different sources.
    if (sys == 'E' && i + 5 < lines.size()) {
      const auto src = static_cast<long>(std::stod([&] {
        std::string f = lines[i + 5].substr(v2 ? 22 : 23, 19);
        for (char& ch : f) {
          if (ch == 'D' || ch == 'd') ch = 'e';
        }
        return f;
      }()));
      // The lowest set bit among bits 0, 1 and 2 picks the tag, and bit 0 or 2 gives I, else F.
      // Example: 517 (bits 0, 2, 9) gives "/0I"; 258 (bits 1, 8) gives "/1F"; 512 gives "/-1F".
      key += (src & 1) ? "/0" : (src & 2) ? "/1" : (src & 4) ? "/2" : "/-1";
      key += (src & 5) ? "I" : "F";
    }
    ++c.raw[sys];
    if (seen.insert(key).second) ++c.unique[sys];
    i += static_cast<size_t>(n);
  }
  return c;
}

const char* const kNavDirs[] = {"nav-rinex2", "nav-rinex3"};

// Sorted so files are visited, and fail, in the same order on every run.
std::vector<std::filesystem::path> navFiles() {
  std::vector<std::filesystem::path> out;
  for (const char* dir : kNavDirs) {
    for (const auto& e : std::filesystem::directory_iterator(kavro::testing::DataFile(dir))) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NavRoundTrip, EveryFileReadsAndWritesBackWithEqualValues) {
  for (const char* dir : kNavDirs) KAVRO_REQUIRE_DATA(kavro::testing::DataFile(dir));
  const auto files = navFiles();
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    Ephemeris eph;
    ASSERT_TRUE(ReadNavFile(path.string(), eph)) << path;
    const std::string version = eph.HeaderData.Version;
    // The writer works on out and may change its header, the version here, so eph stays as read
    // for the comparison.
    Ephemeris out = eph;
    const std::string text = FormatNavRinex(out, KeepAll());
    Ephemeris back;
    ASSERT_TRUE(ParseText(text, back));
    const bool raised = out.HeaderData.Version != version;  // several systems in a version 2 layout
    if (!raised) {
      EXPECT_EQ(back.HeaderData.Version, version);
    }
    ASSERT_EQ(back.Data.size(), eph.Data.size());
    for (size_t i = 0; i < eph.Data.size(); ++i) {
      const std::string d = DiffRecords(*eph.Data[i], *back.Data[i]);
      ASSERT_EQ(d, "") << "record " << i << " " << eph.Data[i]->GetPRN().String() << " "
                       << eph.Data[i]->GetToc().String();
    }
    // Written twice, the text does not change.
    Ephemeris again = back;
    EXPECT_EQ(FormatNavRinex(again, KeepAll()), text);
  }
}

// The reader's per-system counts are checked twice: as read, against the raw text count, and after
// DeleteDuplNav, against the unique count. The reader's duplicate rule must therefore match the
// text key of satellite, epoch and Galileo data source.
TEST(NavRoundTrip, RecordCountsPerSystemMatchTheText) {
  for (const char* dir : kNavDirs) KAVRO_REQUIRE_DATA(kavro::testing::DataFile(dir));
  const auto files = navFiles();
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const TextCount want = countByText(readMaybeGz(path));
    Ephemeris eph;
    ASSERT_TRUE(ReadNavFile(path.string(), eph));
    std::map<char, int> raw, unique;
    for (const auto& d : eph.Data) ++raw[d->GetPRN().Sys.Char()];
    eph.DeleteDuplNav();
    for (const auto& d : eph.Data) ++unique[d->GetPRN().Sys.Char()];
    EXPECT_EQ(raw, want.raw);
    EXPECT_EQ(unique, want.unique);
  }
}

// Counts as listed for the shared data (records per system as found in the files).
TEST(NavRoundTrip, RecordCountsMatchTheDataManifest) {
  struct Case {
    const char* file;
    std::map<char, int> counts;
  };
  const Case cases[] = {
      {"nav-rinex2/07590920.05n", {{'G', 162}}},
      {"nav-rinex2/brdc0910.09g", {{'R', 912}}},
      {"nav-rinex2/brdc3050.12q", {{'J', 96}}},
      {"nav-rinex2/ceda2100.18e", {{'E', 29}}},
      {"nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz",
       {{'C', 357}, {'E', 1602}, {'G', 257}, {'J', 15}, {'R', 510}, {'S', 2130}}},
      {"nav-rinex3/BRDC00WRD_U_20161580000_01D_MN.rnx", {{'G', 295}, {'R', 588}, {'E', 126}, {'C', 32}}},
      {"nav-rinex3/Example_NavIC_Rinex304.n", {{'I', 3}}},
      {"nav-rinex3/REDU00BEL_R_20161580000_01D_SN.rnx", {{'S', 1744}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto p = kavro::testing::DataFile(c.file);
    KAVRO_REQUIRE_DATA(p);
    Ephemeris eph;
    ASSERT_TRUE(ReadNavFile(p.string(), eph));
    std::map<char, int> got;
    for (const auto& d : eph.Data) ++got[d->GetPRN().Sys.Char()];
    EXPECT_EQ(got, c.counts);
  }
}

}  // namespace
}  // namespace kavro::rinex

namespace kavro::rinex {
namespace {

// Reading the tar must give every record of both files, those of the GPS file first, each equal to
// the record read from its own file.
TEST(NavRoundTrip, TarArchiveOfNavigationFiles) {
  const auto tar = kavro::testing::DataFile("archives/nav-gps-glo.tar");
  const auto gps = kavro::testing::DataFile("nav-rinex2/07590920.05n");
  const auto glo = kavro::testing::DataFile("nav-rinex2/brdc0910.09g");
  KAVRO_REQUIRE_DATA(tar);
  Ephemeris a, b;
  ASSERT_TRUE(ReadNavFile(gps.string(), a));
  ASSERT_TRUE(ReadNavFile(glo.string(), b));
  Ephemeris eph = ReadNavFilesParallel({tar.string()});
  ASSERT_EQ(eph.Data.size(), a.Data.size() + b.Data.size());
  EXPECT_EQ(eph.Header, a.Header);  // the first member gives the header
  for (size_t i = 0; i < a.Data.size(); ++i) ASSERT_EQ(DiffRecords(*eph.Data[i], *a.Data[i]), "");
  for (size_t i = 0; i < b.Data.size(); ++i) ASSERT_EQ(DiffRecords(*eph.Data[a.Data.size() + i], *b.Data[i]), "");

  // GPS and GLONASS under a version 2.10 header are written as 3.04 and read back whole.
  Ephemeris out = eph;
  const std::string text = FormatNavRinex(out, KeepAll());
  EXPECT_EQ(out.HeaderData.Version, "3.04");
  Ephemeris back;
  ASSERT_TRUE(ParseText(text, back));
  ASSERT_EQ(back.Data.size(), eph.Data.size());
  for (size_t i = 0; i < eph.Data.size(); ++i) ASSERT_EQ(DiffRecords(*eph.Data[i], *back.Data[i]), "");
}

}  // namespace
}  // namespace kavro::rinex
