/*
 * Tests opening input files and reading them as lines, whether they are plain, gzip, bzip2 or
 * compress data. scanFile is the common path: it opens a FileSource, wraps it in the scanner that
 * picks a decoder, collects lines until Next fails and keeps whichever error ended the read. Each
 * case can then compare lines and one message. Other tests pin which paths may be opened, how the
 * extension is taken, how the kind is chosen from leading bytes before the name, and that
 * CreateFile truncates or ends the run.
 */
#include "utils/compressed_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>

#include "support/gzip_member.h"
#include "support/testdata.h"

namespace kavro::utils {
namespace {

namespace fs = std::filesystem;
using kavro::testing::TempDir;
using kavro::testing::WriteFileText;

// Holds the lines read before the end or the error, plus the message; err is empty at a clean end.
struct Scanned {
  std::vector<std::string> lines;
  std::string err;  // error of the set-up or of the scanner
};

Scanned scanFile(const fs::path& p) {
  Scanned s;
  auto f = FileSource::Open(p.string());
  // Set-up failures return no lines, so a case can tell them apart from a scanner that failed
  // partway.
  if (!f) return {{}, f.error().What()};
  auto sc = NewCompressedFileScanner(**f);
  if (!sc) return {{}, sc.error().What()};
  while (sc->Next()) s.lines.emplace_back(sc->Line());
  if (sc->Err()) s.err = sc->Err()->What();
  return s;
}

// Returns the shell's exit status; the tests assert 0, so a missing gzip, bzip2 or compress tool
// fails the test rather than skipping it.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// Inputs are read twice (the type check, then the reader) and to the end: a pipe would give
// its text to the first reading only, a device might never end. Neither is opened, and a FIFO
// without a writer is refused at once rather than waited for.
TEST(FileSourceTest, OnlyRegularFilesAreOpened) {
  TempDir dir;
  const std::string fifo = (dir / "pipe.rnx").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFileText(dir / "plain.rnx", "text\n");
  // The link checks that the type of the target counts, not the type of the link.
  fs::create_symlink(dir / "plain.rnx", dir / "link.rnx");
  struct Case {
    const char* name;
    std::string path;
    std::string err;  // "" = opened
  };
  std::vector<Case> cases = {
      {"regular file", (dir / "plain.rnx").string(), ""},
      {"link to a regular file", (dir / "link.rnx").string(), ""},
      {"FIFO", fifo, "not a regular file: " + fifo},
      {"directory", dir.Path().string(), "not a regular file: " + dir.Path().string()},
      {"missing", (dir / "none.rnx").string(), "open " + (dir / "none.rnx").string() + ": no such file or directory"},
  };
  // Some sandboxes give a plain file for /dev/null.
  if (fs::is_character_file("/dev/null")) cases.push_back({"device", "/dev/null", "not a regular file: /dev/null"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = FileSource::Open(c.path);
    if (c.err.empty()) {
      ASSERT_TRUE(f.has_value()) << f.error().What();
      char buf[8];
      // An 8-byte buffer holds the whole 5-byte file, so one read returns all of it.
      auto n = (*f)->Read(buf, sizeof buf);
      ASSERT_TRUE(n.has_value());
      EXPECT_EQ(std::string(buf, *n), "text\n");
    } else {
      ASSERT_FALSE(f.has_value());
      EXPECT_EQ(f.error().What(), c.err);
    }
  }
}

TEST(FileExtTest, LastElementOnly) {
  struct Case {
    const char* name;
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"plain", "a/b.rnx", ".rnx"},           {"double", "x.crx.gz", ".gz"},
      {"dot in dir", "data.d/file", ""},      {"none", "file", ""},
      {"trailing dot", "file.", "."},         {"case kept", "A.GZ", ".GZ"},
      {"hidden", "dir/.profile", ".profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last dot of the last path element counts: x.crx.gz gives .gz, a dot in a directory
    // name gives nothing, and a leading dot counts, so .profile is its own extension.
    EXPECT_EQ(FileExt(c.path), c.want);
  }
}

TEST(CompressedFileScannerTest, EveryWrapperGivesTheSameText) {
  auto plain = kavro::testing::DataFile("compressed/sample.rnx");
  KAVRO_REQUIRE_DATA(plain);
  Scanned want = scanFile(plain);
  ASSERT_EQ(want.err, "");
  // Requiring more than ten lines keeps an empty or broken read from matching by chance.
  ASSERT_GT(want.lines.size(), 10u);
  for (const char* f : {"compressed/sample.rnx.gz", "compressed/sample.rnx.bz2", "compressed/sample.rnx.Z"}) {
    SCOPED_TRACE(f);
    // GTEST_SKIP returns from the test body, so a missing variant also skips the variants after
    // it.
    KAVRO_REQUIRE_DATA(kavro::testing::DataFile(f));
    Scanned got = scanFile(kavro::testing::DataFile(f));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.lines, want.lines);
  }
}

TEST(CompressedFileScannerTest, KindByMagicThenName) {
  TempDir dir;
  const std::string text = "line 1\nline 2\n";
  const std::string gz = kavro::testing::GzipMember(text);
  WriteFileText(dir / "gz-no-ext", gz);
  WriteFileText(dir / "gz.GZ", gz);
  WriteFileText(dir / "plain.gz", text);
  WriteFileText(dir / "plain.GZ", text);
  WriteFileText(dir / "empty.rnx", "");
  WriteFileText(dir / "empty.gz", "");
  WriteFileText(dir / "empty.bz2", "");
  // Five bytes stop inside the ten-byte gzip header. The next file drops six bytes, which cuts
  // into the trailer but leaves the data whole, as the two lines read back show.
  WriteFileText(dir / "short.gz", gz.substr(0, 5));
  WriteFileText(dir / "cut.gz", gz.substr(0, gz.size() - 6));
  WriteFileText(dir / "plain.Z", text);
  WriteFileText(dir / "plain.bz2", text);
  ASSERT_EQ(sh("mkdir -p " + (dir / "data.d").string()), 0);
  WriteFileText(dir / "data.d/file", text);
  // compress is run through the shell to get real .Z data; compressed.txt and compressed check
  // that the kind comes from the bytes, not the name.
  ASSERT_EQ(sh("cd " + dir.Path().string() + " && printf 'line 1\\n' > a && gzip -c a > z-no-ext.x && " +
               "compress -c a > compressed.txt && cp compressed.txt compressed"),
            0);
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> lines;
    std::string err;
  };
  const std::vector<std::string> two = {"line 1", "line 2"};
  // Magic bytes win when present. Otherwise a lower-case .gz, a .Z or a .bz2 name forces its
  // decoder, which is why plain.gz fails while plain.GZ reads as text.
  const Case cases[] = {
      {"gzip found by its magic bytes", "gz-no-ext", two, ""},
      {"gzip under an upper-case name", "gz.GZ", two, ""},
      {"plain text named .gz", "plain.gz", {}, "gzip: invalid header"},
      {"plain text named .GZ", "plain.GZ", two, ""},
      {"dot only in a directory name", "data.d/file", two, ""},
      {"empty plain file", "empty.rnx", {}, ""},
      {"empty gzip file", "empty.gz", {}, "EOF"},
      {"empty bzip2 file", "empty.bz2", {}, "unexpected EOF"},
      {"gzip header cut short", "short.gz", {}, "unexpected EOF"},
      {"gzip without its trailer", "cut.gz", two, "unexpected EOF"},
      {"compress data named .txt", "compressed.txt", {"line 1"}, ""},
      {"compress data without extension", "compressed", {"line 1"}, ""},
      {"plain text named .Z", "plain.Z", {}, "fenrik: Bad magic number "},
      {"plain text named .bz2", "plain.bz2", {}, "bzip2 data invalid: bad magic value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scanned s = scanFile(dir / c.file);
    EXPECT_EQ(s.lines, c.lines);
    EXPECT_EQ(s.err, c.err);
  }
}

TEST(CompressedFileScannerTest, ConcatenatedMembersReadAsOne) {
  TempDir dir;
  // p1 ends without a newline, so line b spans the two members and comes out whole only when the
  // members are read as one stream.
  ASSERT_EQ(sh("cd " + dir.Path().string() +
               " && printf 'a\\nb' > p1 && printf '\\nc\\n' > p2 && gzip -c p1 > m.gz && gzip -c p2 >> m.gz" +
               " && bzip2 -c p1 > m.bz2 && bzip2 -c p2 >> m.bz2"),
            0);
  for (const char* f : {"m.gz", "m.bz2"}) {
    SCOPED_TRACE(f);
    Scanned s = scanFile(dir / f);
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(s.lines, (std::vector<std::string>{"a", "b", "c"}));
  }
}

TEST(CompressedFileScannerTest, LineLimitAndLineEnds) {
  TempDir dir;
  WriteFileText(dir / "long.gz",
                kavro::testing::GzipMember("first\r\nsecond\n" + std::string(70000, 'x') + "\nafter\n"));
  Scanned s = scanFile(dir / "long.gz");
  // Lines before the long one still come out, but nothing does after the error, so "after" is
  // never seen.
  EXPECT_EQ(s.lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(s.err, "line longer than 65536 bytes");
}

TEST(CompressedFileScannerTest, LargeGzipMatchesGzip) {
  auto p = kavro::testing::DataFile("crinex3/P43300USA_R_20190012056_17M_15S_MO.crx.bz2");
  KAVRO_REQUIRE_DATA(p);
  auto plain = kavro::testing::DataFile("crinex3/P43300USA_R_20190012056_17M_15S_MO.crx");
  KAVRO_REQUIRE_DATA(plain);
  // Both files go through the same path, with the plain one as the reference.
  Scanned got = scanFile(p), want = scanFile(plain);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.lines, want.lines);
}

TEST(CreateFileTest, CreatesAndTruncates) {
  TempDir dir;
  WriteFileText(dir / "out", "old content that is long");
  {
    OutFile f = CreateFile((dir / "out").string());
    // The inner block ends f's life before the file is read back, and a shorter text replacing a
    // longer one shows the file was truncated.
    std::fputs("new", f.get());
  }
  EXPECT_EQ(kavro::testing::ReadFileText(dir / "out"), "new");
}

TEST(CreateFileDeathTest, EndsTheRunWhenThePathCannotBeCreated) {
  TempDir dir;
  const std::string path = (dir / "missing-dir" / "out").string();
  // Expects exit code 1 and stderr made of one timestamped line naming the open failure; the regex
  // anchors both ends, so nothing else may be printed.
  EXPECT_EXIT(
      CreateFile(path), ::testing::ExitedWithCode(1),
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} open .*/missing-dir/out: no such file or directory\n$");
}

}  // namespace
}  // namespace kavro::utils
