/*
 * Tests how input files are told apart. CheckRinexType reads the version, kind letter and system
 * from the first header line of plain, compressed, tar and zip files, and warns or fails with
 * quoted, escaped text. The tar reader handles long-name formats, picks compression by exact name
 * and reports damaged archives. FindRinexFiles splits inputs into observation and navigation lists
 * and logs one warning for each skipped input. ExpandWildCard and ExpandWildCardSinglePath expand
 * glob patterns but keep names that exist. Archives are built here with the shell's tar, gzip,
 * bzip2 and compress.
 */
#include "utils/rinex_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/log.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/compressed_reader.h"
#include "utils/tar_reader.h"

namespace kavro::utils {
namespace {

namespace fs = std::filesystem;
using kavro::testing::LogCapture;
using kavro::testing::TempDir;
using kavro::testing::WriteFileText;

/// A first header line: version in columns 1-9, type in column 21, system in column 41.
std::string rinexLine1(std::string_view version, std::string_view type20, std::string_view sys20,
                       std::string_view label = "RINEX VERSION / TYPE") {
  // resize both pads and cuts, so each field is exactly n bytes. rinexLine1("2.11", "O", "G")
  // gives "     2.11", then "O" at byte 21 and "G" at byte 41, each padded to 20, then the 20-byte
  // label: 80 bytes in all.
  auto pad = [](std::string_view s, size_t n) {
    std::string r(s);
    r.resize(n, ' ');
    return r;
  };
  return pad(std::string(5, ' ') + std::string(version), 20) + pad(type20, 20) + pad(sys20, 20) + std::string(label);
}

// Returns the raw std::system status, so comparing it with 0 means the whole shell command exited
// with 0.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

TEST(CheckRinexTypeTest, EveryFileOfTheSharedData) {
  auto dataDir = kavro::testing::DataDir();
  KAVRO_REQUIRE_DATA(dataDir / "MANIFEST.md");
  // Each row has tab-separated fields: a path under the data folder, the version or "*", the kind
  // letter or "error", and the system or "*".
  std::ifstream table(kavro::testing::FixtureFile("utils/rinex_types.tsv"));
  ASSERT_TRUE(table) << "missing fixture";
  LogCapture log;
  std::string row;
  int n = 0;
  while (std::getline(table, row)) {
    if (row.empty() || row[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(row);
    for (std::string c; std::getline(ss, c, '\t');) f.push_back(c);
    // Short rows are padded with empty fields, so f[3] can always be read. A missing system then
    // has to equal an empty Satsys.
    f.resize(4);
    SCOPED_TRACE(f[0]);
    ++n;
    auto t = CheckRinexType((dataDir / f[0]).string());
    if (f[2] == "error") {
      // The streamed kind is evaluated only when the check fails, and that is only when t holds a
      // value.
      EXPECT_FALSE(t.has_value()) << FileKindLetter(t->Kind);
      continue;
    }
    ASSERT_TRUE(t.has_value()) << t.error().What();
    if (f[1] != "*") {
      EXPECT_EQ(t->Version, f[1]);
    }
    EXPECT_EQ(std::string(1, FileKindLetter(t->Kind)), f[2]);
    if (f[3] != "*") {
      EXPECT_EQ(t->Satsys, f[3]);
    }
  }
  // More than 180 data rows shows that the table was really read, not skipped as comments.
  EXPECT_GT(n, 180);
  // Every header states its system: no file needs the GPS assumption.
  EXPECT_FALSE(log.Contains("cannot determine the satsys"));
}

TEST(CheckRinexTypeTest, Headers) {
  struct Case {
    const char* name;
    std::string text;
    std::string version, ftype, satsys, err;
    int warnings;
  };
  // Two Compact RINEX header lines, each padded to its label at byte 61, placed ahead of the
  // ordinary first RINEX line.
  const std::string crx1 = std::string(20, ' ').replace(0, 3, "1.0") + "COMPACT RINEX FORMAT" + std::string(20, ' ') +
                           "CRINEX VERS   / TYPE\nRNX2CRX ver.4.0.7" + std::string(43, ' ') + "CRINEX PROG / DATE\n";
  // Error cases compare only the prefix of the message. warnings counts every captured log line. A
  // version 2 file with a blank system column becomes GPS with no warning.
  const Case cases[] = {
      {"2.11 observation, blank system", rinexLine1("2.11", "OBSERVATION DATA", ""), "2.11", "O", "G", "", 0},
      {"3 mixed observation", rinexLine1("3.04", "OBSERVATION DATA", "M: MIXED"), "3.04", "O", "M", "", 0},
      {"2 GLONASS navigation", rinexLine1("2.11", "G: GLONASS NAV DATA", ""), "2.11", "G", "R", "", 0},
      {"2 GPS navigation", rinexLine1("2.10", "N: GPS NAV DATA", ""), "2.10", "N", "G", "", 0},
      {"2 with E in column 21", rinexLine1("2.12", "E: GALILEO NAV DATA", ""), "2.12", "N", "G", "", 0},
      {"2 SBAS navigation", rinexLine1("2.11", "H: GEO NAV MSG DATA", ""), "2.11", "H", "S", "", 0},
      {"3 navigation of Galileo", rinexLine1("3.04", "N: GNSS NAV DATA", "E: GALILEO"), "3.04", "N", "E", "", 0},
      {"3 BeiDou letter in column 21", rinexLine1("3.02", "C: BDS NAV DATA", ""), "3.02", "N", "C", "", 0},
      {"QZSS navigation text", rinexLine1("3.02", "J: QZSS NAV DATA", "G"), "3.02", "N", "J", "", 0},
      {"meteorological", rinexLine1("2.11", "METEOROLOGICAL DATA", ""), "2.11", "M", "", "", 0},
      {"METEO in columns 20-24", rinexLine1("2.11", "", "").replace(19, 5, "METEO"), "2.11", "M", "", "", 0},
      {"IONEX", rinexLine1("1.0", "IONOSPHERE MAPS", "GPS"), "1.0", "I", "", "", 0},
      {"lower-case o", rinexLine1("2.11", "o", "G"), "2.11", "O", "G", "", 0},
      {"unsupported letter", rinexLine1("3.04", "B", ""), "", "", "", "CheckRinexType: not supported ftype, B '", 0},
      {"empty file", "", "", "", "", "not a RINEX because too short header: ''", 0},
      {"short first line", "     2.11           O\n", "", "", "",
       "not a RINEX because too short header: '     2.11           O'", 0},
      {"binary first line", std::string("\177ELF\x14\0\xc3\xa9\\x", 10), "", "", "",
       "not a RINEX because too short header: '\\x7fELF\\x14\\x00\\xc3\\xa9\\\\x'", 0},
      {"Compact RINEX of observations", crx1 + rinexLine1("2.11", "OBSERVATION DATA", "M (MIXED)"), "2.11", "D", "", "",
       0},
      {"Compact RINEX of navigation", crx1 + rinexLine1("3.04", "N: GNSS NAV DATA", "M"), "3.04", "N", "", "", 1},
      {"Compact RINEX with short third line", crx1 + "     3.04", "", "", "",
       "invalid RINEX version or type: '     3.04'", 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty case stays a zero-byte file. Every other text gets a final newline so its first
    // line ends.
    WriteFileText(dir / "f.rnx", c.text.empty() ? c.text : c.text + "\n");
    LogCapture log;
    auto t = CheckRinexType((dir / "f.rnx").string());
    if (!c.err.empty()) {
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().What().substr(0, c.err.size()), c.err);
      continue;
    }
    ASSERT_TRUE(t.has_value()) << t.error().What();
    EXPECT_EQ(t->Version, c.version);
    EXPECT_EQ(std::string(1, FileKindLetter(t->Kind)), c.ftype);
    EXPECT_EQ(t->Satsys, c.satsys);
    EXPECT_EQ(static_cast<int>(log.Lines().size()), c.warnings);
  }
}

TEST(CheckRinexTypeTest, WarningTexts) {
  TempDir dir;
  // Type S with no system in a version 3 header cannot be placed, so there should be exactly two
  // warnings: the quoted header, then the GPS assumption.
  WriteFileText(dir / "summary.rnx", rinexLine1("3.04", "S", "") + "\n");
  LogCapture log;
  ASSERT_TRUE(CheckRinexType((dir / "summary.rnx").string()).has_value());
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_NE(log.Lines()[0].find("[warning] utils.CheckRinexType: cannot determine the satsys from header '     3.04"),
            std::string::npos);
  EXPECT_NE(log.Lines()[1].find("[warning] utils.CheckRinexType: assumed as GPS data"), std::string::npos);
}

TEST(CheckRinexTypeTest, TarArchives) {
  TempDir dir;
  const std::string d = dir.Path().string();
  WriteFileText(dir / "nogz.rnx.gz", "not gzip at all\n");
  WriteFileText(dir / "obs.rnx", rinexLine1("3.04", "OBSERVATION DATA", "M") + "\n");
  WriteFileText(dir / "nav.rnx", rinexLine1("2.11", "G: GLONASS NAV DATA", "") + "\n");
  // bad-first.tar holds a member named .gz that is not gzip, followed by plain RINEX. dirs.tar
  // holds only a directory. obs.TGZ is a copy of obs.tgz under an upper-case name. nav.tar.bz2
  // holds a gzip member, and z.tar holds a .Z member.
  ASSERT_EQ(sh("cd " + d + " && mkdir sub && tar -cf bad-first.tar nogz.rnx.gz obs.rnx && tar -cf dirs.tar sub" +
               " && tar -czf obs.tgz sub obs.rnx && cp obs.tgz obs.TGZ && gzip -c nav.rnx > nav.rnx.gz" +
               " && tar -cjf nav.tar.bz2 nav.rnx.gz && compress -c obs.rnx > obs.rnx.Z && tar -cf z.tar obs.rnx.Z"),
            0);
  struct Case {
    const char* name;
    const char* file;
    std::string ftype, err;
    bool warned;
  };
  // Only bad-first.tar logs a warning. Its unreadable first member is named and passed over, and
  // the next member gives the type.
  const Case cases[] = {
      {"first member not gzip, second plain", "bad-first.tar", "O", "", true},
      {"no regular member", "dirs.tar", "", "EOF", false},
      {"gzip archive", "obs.tgz", "O", "", false},
      // Not a tar name: read as one gzip file whose first line is a tar header.
      {"upper-case name is no archive name", "obs.TGZ", "", "CheckRinexType: not supported ftype", false},
      {"bzip2 archive of a gzip member", "nav.tar.bz2", "G", "", false},
      {".Z member", "z.tar", "O", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto t = CheckRinexType((dir / c.file).string());
    if (c.err.empty()) {
      ASSERT_TRUE(t.has_value()) << t.error().What();
      EXPECT_EQ(std::string(1, FileKindLetter(t->Kind)), c.ftype);
    } else {
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().What().substr(0, c.err.size()), c.err);
    }
    // Checked on every case, so an archive that should not warn fails if it logs the text.
    EXPECT_EQ(log.Contains("[warning] failed to read file 'nogz.rnx.gz', err='gzip: invalid header'"), c.warned);
  }
}

TEST(TarReaderTest, LongNamesInEveryFormat) {
  TempDir dir;
  const std::string d = dir.Path().string();
  // longDir is 70+1+60=131 bytes and longName is 131+1+114=246 bytes. ustar's 100-byte name and
  // 155-byte prefix fields cannot hold that file name, but can hold the directory.
  const std::string longDir = std::string(70, 'd') + "/" + std::string(60, 'e');
  const std::string longName = longDir + "/" + std::string(110, 'n') + ".rnx";
  // The ustar tar cannot store the long file name. Its complaint is thrown away and "; true" keeps
  // the status 0, so ustar.tar holds s.txt and the directory entry.
  ASSERT_EQ(sh("cd " + d + " && mkdir -p " + longDir + " && printf 'member text\\n' > " + longName +
               " && printf 'short\\n' > s.txt" + " && tar --format=gnu -cf gnu.tar s.txt " + longName +
               " && tar --format=pax -cf pax.tar s.txt " + longName + " && tar --format=ustar -cf ustar.tar s.txt " +
               longDir + " 2>/dev/null; true"),
            0);
  // The GNU format carries the long name in extra long-name records, and pax carries it in
  // extended headers. Both must give the full 246-byte name, in archive order.
  for (const char* f : {"gnu.tar", "pax.tar"}) {
    SCOPED_TRACE(f);
    auto file = FileSource::Open((dir / f).string());
    ASSERT_TRUE(file.has_value());
    auto tar = NewTarFileReader(**file);
    ASSERT_TRUE(tar.has_value());
    std::vector<std::string> names;
    std::string content;
    for (;;) {
      auto h = (*tar)->Next();
      if (!h) {
        EXPECT_EQ(h.error().What(), "EOF");
        break;
      }
      names.push_back(h->Name);
      if (h->Name == longName) {
        // The member's own extension picks its decompression. Each scanned line is joined with "|"
        // so the line breaks show in content.
        auto sc = NewCompressedTarFileScanner(**tar, FileExt(h->Name));
        ASSERT_TRUE(sc.has_value());
        while (sc->Next()) content += std::string(sc->Line()) + "|";
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"s.txt", longName}));
    EXPECT_EQ(content, "member text|");
  }
  // ustar keeps a long directory path in its prefix field.
  auto file = FileSource::Open((dir / "ustar.tar").string());
  ASSERT_TRUE(file.has_value());
  auto tar = NewTarFileReader(**file);
  ASSERT_TRUE(tar.has_value());
  auto h1 = (*tar)->Next();
  ASSERT_TRUE(h1.has_value());
  auto h2 = (*tar)->Next();
  ASSERT_TRUE(h2.has_value()) << h2.error().What();
  // Typeflag '5' is the tar type of a directory entry.
  EXPECT_EQ(h2->Name, longDir + "/");
  EXPECT_EQ(h2->Typeflag, '5');
}

TEST(TarReaderTest, CompressionChosenByExactName) {
  TempDir dir;
  ASSERT_EQ(sh("cd " + dir.Path().string() + " && printf 'x\\n' > m && tar -czf a.tgz m && cp a.tgz a.TGZ" +
               " && cp a.tgz a.tar.gz && tar -cjf a.tbz m && cp a.tbz a.tar.bz2 && tar -cf a.tar m"),
            0);
  struct Case {
    const char* file;
    std::string err;  // of the first Next
  };
  // Names are matched exactly and with case. a.TGZ is therefore read as a plain tar.
  const Case cases[] = {{"a.tgz", ""}, {"a.tar.gz", ""},           {"a.tbz", ""}, {"a.tar.bz2", ""},
                        {"a.tar", ""}, {"a.TGZ", "unexpected EOF"}};  // gzip bytes taken as a (short) plain archive
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto file = FileSource::Open((dir / c.file).string());
    ASSERT_TRUE(file.has_value());
    auto tar = NewTarFileReader(**file);
    ASSERT_TRUE(tar.has_value());
    auto h = (*tar)->Next();
    if (c.err.empty()) {
      ASSERT_TRUE(h.has_value()) << h.error().What();
      EXPECT_EQ(h->Name, "m");
    } else {
      ASSERT_FALSE(h.has_value());
      EXPECT_EQ(h.error().What(), c.err);
    }
  }
}

TEST(TarReaderTest, DamagedArchives) {
  TempDir dir;
  const std::string d = dir.Path().string();
  // One 3000-byte member: a 512-byte header, then its data padded to 3072 bytes. A cut at 100
  // bytes falls inside the header. A cut at 1024 bytes keeps the header and 512 data bytes.
  ASSERT_EQ(sh("cd " + d + " && head -c 3000 /dev/zero | tr '\\0' x > a && tar -cf a.tar a"), 0);
  std::string tar = kavro::testing::ReadFileText(dir / "a.tar");
  // Changing the first name byte makes the stored header checksum disagree.
  std::string badSum = tar;
  badSum[0] = 'b';
  struct Case {
    const char* name;
    std::string data;
    std::string err;  // of the first Next (or of the second, after the member is passed over)
  };
  const Case cases[] = {
      {"checksum wrong", badSum, "tar archive: invalid header"},
      {"cut inside a header", tar.substr(0, 100), "unexpected EOF"},
      {"cut inside a member", tar.substr(0, 1024), "unexpected EOF"},
      {"empty", "", "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource src(c.data);
    TarReader r(src);
    auto h = r.Next();
    // When the header itself is sound, the damage shows only on the second Next, which has to pass
    // over the member. The empty input fails at once with a plain "EOF", not "unexpected EOF".
    if (h) h = r.Next();
    ASSERT_FALSE(h.has_value());
    EXPECT_EQ(h.error().What(), c.err);
  }
}

TEST(FindRinexFilesTest, SplitsAndNamesEverySkippedInput) {
  auto obs = kavro::testing::DataFile("obs-rinex3/DUTH0630.22O");
  auto crx = kavro::testing::DataFile("crinex1/aber0440.16d.Z");
  auto nav = kavro::testing::DataFile("nav-rinex2/amel0010.21g");
  auto ionex = kavro::testing::DataFile("ionex/casg1580.16i");
  KAVRO_REQUIRE_DATA(obs);
  TempDir dir;
  const std::string missing = "/nonexistent/x.rnx";
  const std::string fifo = (dir / "pipe.rnx").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // At the default verbosity: a merge of a month must not lose a day without a word.
  LogCapture log;
  // Input order is kept within each list. The compressed Compact RINEX file counts as observation
  // data. The missing path, the IONEX file and the FIFO are dropped.
  auto [o, n] = FindRinexFiles({obs.string(), missing, ionex.string(), nav.string(), fifo, crx.string()});
  EXPECT_EQ(o, (std::vector<std::string>{obs.string(), crx.string()}));
  EXPECT_EQ(n, (std::vector<std::string>{nav.string()}));
  // One message for each skipped input, in input order, each naming the file and the reason for
  // skipping it.
  const std::vector<std::string> want = {
      "not a file and skipped: file='/nonexistent/x.rnx', err='stat /nonexistent/x.rnx: no such file or directory'\n",
      "neither observation nor navigation data and skipped: file='" + ionex.string() + "', type='I'\n",
      "not a RINEX file and skipped: file='" + fifo + "', err='not a regular file: " + fifo + "'\n",
  };
  EXPECT_EQ(log.Messages(), want);
  // Every one of these lines is logged at warning level, the default verbosity.
  for (const auto& l : log.Levels()) EXPECT_EQ(l, "[warning] ");
}

// A binary file given by mistake: its bytes come quoted with every control and non-ASCII byte
// escaped, never raw on the terminal.
TEST(CheckRinexTypeTest, BinaryFileIsQuotedEscaped) {
  TempDir dir;
  const std::string path = (dir.Path() / "record.bnx").string();
  // The array holds an embedded zero byte, so its length comes from sizeof minus the final
  // terminator, not from strlen.
  const char bytes[] = "\xe2\x00\x7f\x1b[31m\xff\x80 binary\n";
  WriteFileText(path, std::string(bytes, sizeof bytes - 1));
  auto t = CheckRinexType(path);
  ASSERT_FALSE(t.has_value());
  const std::string msg = t.error().What();
  EXPECT_EQ(msg, "not a RINEX because too short header: '\\xe2\\x00\\x7f\\x1b[31m\\xff\\x80 binary'") << msg;
  // Every byte of the message must be printable ASCII, so no raw control or high byte can reach a
  // terminal.
  for (char c : msg) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(static_cast<unsigned char>(c));
}

// A zip archive, known by its first bytes whatever its name, is refused by name: its members are
// not read. Archives made here (an empty one, one whose name hides it; a file named .zip that is
// plain RINEX is read as such), and the shared data's archives of RINEX and Compact RINEX files.
TEST(CheckRinexTypeTest, ZipArchivesAreNotRead) {
  TempDir dir;
  const std::string empty = (dir.Path() / "empty.zip").string();
  // The first two files are the archives the cases name. The third holds plain RINEX text under a
  // .zip name and must be read as observation data.
  WriteFileText(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  const std::string hidden = (dir.Path() / "hidden.rnx").string();
  WriteFileText(hidden, std::string("PK\x03\x04\x14\x00\x00\x00", 8) + "obs.rnx\n");
  const std::string plain = (dir.Path() / "plain.zip").string();
  WriteFileText(plain, rinexLine1("3.04", "OBSERVATION DATA", "M") + "\n");
  struct Case {
    const char* name;
    std::string path;
    bool refused;
  };
  const Case cases[] = {
      {"empty archive", empty, true},
      {"archive under a RINEX name", hidden, true},
      {"plain RINEX under a zip name", plain, false},
      // The shared data last: where they are absent, the cases above have run.
      {"RINEX 3 member", kavro::testing::DataFile("compressed/ABMF00GLP_R_20181330000_01D_30S_MO.zip").string(), true},
      {"RINEX 2 member", kavro::testing::DataFile("compressed/ab430140.18o.zip").string(), true},
      {"Compact RINEX member", kavro::testing::DataFile("compressed/sample.crx.zip").string(), true},
      {"RINEX 2 file of a long day", kavro::testing::DataFile("compressed/york0440.zip").string(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the shared-data cases need the data folder. The files made here are always checked.
    if (c.path.find("/compressed/") != std::string::npos) KAVRO_REQUIRE_DATA(c.path);
    auto t = CheckRinexType(c.path);
    if (!c.refused) {
      ASSERT_TRUE(t.has_value()) << t.error().What();
      EXPECT_EQ(t->Kind, FileKind::Observation);
      continue;
    }
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().What(), "zip archives are not read: '" + c.path + "'");
    // The refusal carries ErrCode::Unsupported, so callers can tell it apart from a read failure.
    EXPECT_TRUE(Is(t.error(), ErrCode::Unsupported));
  }
}

// An archive of observation files is left out with one warning: only the navigation reader opens
// archives. An archive of navigation files is kept.
TEST(FindRinexFilesTest, TarArchivesOfObservationsAreLeftOut) {
  auto obsTar = kavro::testing::DataFile("archives/arl1-hours.tar");
  auto crxTar = kavro::testing::DataFile("archives/crx-mixed.tar.gz");
  auto navTar = kavro::testing::DataFile("archives/nav-gps-glo.tar");
  auto obs = kavro::testing::DataFile("obs-rinex3/DUTH0630.22O");
  KAVRO_REQUIRE_DATA(obsTar);
  KAVRO_REQUIRE_DATA(crxTar);
  KAVRO_REQUIRE_DATA(navTar);
  KAVRO_REQUIRE_DATA(obs);
  LogCapture log;
  // Each observation archive, plain or gzip, is dropped with one message. The navigation tar is
  // kept in the navigation list.
  auto [o, n] = FindRinexFiles({obsTar.string(), obs.string(), crxTar.string(), navTar.string()});
  EXPECT_EQ(o, (std::vector<std::string>{obs.string()}));
  EXPECT_EQ(n, (std::vector<std::string>{navTar.string()}));
  const auto msgs = log.Messages();
  EXPECT_EQ(msgs,
            (std::vector<std::string>{"tar archives are read for navigation files only: " + obsTar.string() + "\n",
                                      "tar archives are read for navigation files only: " + crxTar.string() + "\n"}));
  // IsTarPath goes by exact suffixes. ".tar.Z", ".tar.zip", a gzip file without .tar and "atar"
  // all fail.
  for (const char* p : {"a.tar", "a.tar.gz", "a.tgz", "a.tar.bz2", "a.tbz"}) EXPECT_TRUE(IsTarPath(p)) << p;
  for (const char* p : {"a.tar.Z", "a.rnx.gz", "atar", "a.tar.zip"}) EXPECT_FALSE(IsTarPath(p)) << p;
}

TEST(ExpandWildCardTest, Patterns) {
  TempDir dir;
  const std::string d = dir.Path().string();
  // The folder holds a hidden file, subfolders, and names with backslashes and brackets that would
  // read as glob syntax if taken as patterns.
  for (const char* f : {"b.rnx", "a.rnx", "c.crx", ".hidden.rnx", "d1/x.rnx", "d2/x.rnx", "d2/y.txt",
                        "odd/back\\slash.05o", "odd/s[1].rnx", "odd/w\\d/x.rnx", "odd/trail\\", "odd/a.rnx"}) {
    fs::create_directories((dir / f).parent_path());
    WriteFileText(dir / f, "x");
  }
  struct Case {
    const char* name;
    std::vector<std::string> patterns;
    std::vector<std::string> want;
    std::vector<std::string> warned;  // patterns named in a warning
  };
  // Case 1 shows a leading "*" also matches ".hidden.rnx". Patterns are expanded in order and
  // duplicates are kept. Each pattern that yields nothing gets its own warning.
  const Case cases[] = {
      {"star in lexical order", {d + "/*.rnx"}, {d + "/.hidden.rnx", d + "/a.rnx", d + "/b.rnx"}, {}},
      {"question mark and class", {d + "/[ab].?nx"}, {d + "/a.rnx", d + "/b.rnx"}, {}},
      {"wildcard directory", {d + "/d*/x.rnx"}, {d + "/d1/x.rnx", d + "/d2/x.rnx"}, {}},
      {"plain path that exists", {d + "/c.crx"}, {d + "/c.crx"}, {}},
      {"patterns joined in order, duplicates kept",
       {d + "/c.*", d + "/a.rnx", d + "/c.crx"},
       {d + "/c.crx", d + "/a.rnx", d + "/c.crx"},
       {}},
      {"missing plain path", {d + "/nope.rnx", d + "/a.rnx"}, {d + "/a.rnx"}, {d + "/nope.rnx"}},
      {"no match", {d + "/*.zzz"}, {}, {d + "/*.zzz"}},
      {"malformed", {d + "/[a.rnx"}, {}, {d + "/[a.rnx"}},
      // A path that exists is a name, whatever it holds: not an escape, a class or a malformed pattern.
      {"existing path with a backslash", {d + "/odd/back\\slash.05o"}, {d + "/odd/back\\slash.05o"}, {}},
      {"existing path with brackets", {d + "/odd/s[1].rnx"}, {d + "/odd/s[1].rnx"}, {}},
      {"existing path ending in a backslash", {d + "/odd/trail\\"}, {d + "/odd/trail\\"}, {}},
      {"existing directory with a backslash, then a pattern",
       {d + "/odd/w\\d/*.rnx"},
       {d + "/odd/w\\d/x.rnx"},
       {}},
      {"missing path with a backslash is a pattern", {d + "/odd/\\a.rnx"}, {d + "/odd/a.rnx"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // log.Lines must hold exactly one warning line per pattern named in the case's warned list, in
    // that order.
    EXPECT_EQ(ExpandWildCard(c.patterns), c.want);
    ASSERT_EQ(log.Lines().size(), c.warned.size());
    for (size_t i = 0; i < c.warned.size(); ++i)
      EXPECT_NE(log.Lines()[i].find("[warning] no file matches '" + c.warned[i] + "'"), std::string::npos)
          << log.Lines()[i];
  }
}

TEST(ExpandWildCardTest, RelativePatternsGiveCleanPaths) {
  TempDir dir;
  WriteFileText(dir / "a.rnx", "x");
  auto cwd = fs::current_path();
  fs::current_path(dir.Path());
  // The working folder is restored right after both calls, before any check, so later tests run
  // where they started. Neither result keeps a "./" prefix.
  auto got = ExpandWildCardSinglePath("*.rnx");
  auto got2 = ExpandWildCardSinglePath("./*.rnx");
  fs::current_path(cwd);
  EXPECT_EQ(got, (std::vector<std::string>{"a.rnx"}));
  EXPECT_EQ(got2, (std::vector<std::string>{"a.rnx"}));
}

}  // namespace
}  // namespace kavro::utils
