#include "utils/byte_source.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/testdata.h"
#include "utils/line_scanner.h"

namespace kavro::utils {
namespace {

using kavro::testing::TempDir;
using kavro::testing::WriteFileText;

// Everything a source gives, and the error it ends with ("" at a plain end).
std::pair<std::string, std::string> readAll(ByteSource& src, size_t piece) {
  std::string got, buf(piece, '\0');
  for (;;) {
    auto r = src.Read(buf.data(), buf.size());
    if (!r) return {got, r.error().What()};
    if (*r == 0) return {got, ""};
    got.append(buf, 0, *r);
  }
}

// A file cut short after it was opened (a copy being redone, a disk being cleaned) is read up
// to where it now ends and then fails, naming the size it had: it never passes for a whole
// file. The file is cut between the open and the reading, with no timing involved.
TEST(FileSourceTest, FileCutShortWhileReadFails) {
  const std::string text = "line one\nline two\nline three\n";  // 29 bytes
  struct Case {
    const char* name;
    off_t cutTo;       // -1: not cut
    bool growInstead;  // bytes appended after the open: read as they come
    size_t piece;
    std::string want;
    std::string wantErr;  // "PATH" stands for the file's path
  };
  const Case cases[] = {
      {"whole", -1, false, 7, text, ""},
      {"cut inside a line", 13, false, 7, "line one\nline",
       "read PATH: the file ended at 13 bytes, before the 29 bytes it had when opened"},
      {"cut at a line end", 9, false, 64, "line one\n",
       "read PATH: the file ended at 9 bytes, before the 29 bytes it had when opened"},
      {"emptied", 0, false, 64, "", "read PATH: the file ended at 0 bytes, before the 29 bytes it had when opened"},
      {"grown", -1, true, 7, text + "line four\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = (dir / "a.rnx").string();
    WriteFileText(path, text);
    auto src = FileSource::Open(path);
    ASSERT_TRUE(src) << src.error().What();
    if (c.cutTo >= 0) {
      ASSERT_EQ(::truncate(path.c_str(), c.cutTo), 0);
    }
    if (c.growInstead) WriteFileText(path, text + "line four\n");
    const auto [got, err] = readAll(**src, c.piece);
    EXPECT_EQ(got, c.want);
    std::string wantErr = c.wantErr;
    if (const size_t at = wantErr.find("PATH"); at != std::string::npos) wantErr.replace(at, 4, path);
    EXPECT_EQ(err, wantErr);
  }
}

// The readers at an offset (the parallel observation reader) and the text and gzip readers on
// top of the file see the same failure.
TEST(FileSourceTest, FileCutShortWhileReadFailsForEveryReader) {
  TempDir dir;
  const std::string path = (dir / "a.rnx").string();
  WriteFileText(path, "line one\nline two\nline three\n");
  const std::string wantErr = "read " + path + ": the file ended at 13 bytes, before the 29 bytes it had when opened";
  {
    auto src = FileSource::Open(path);
    ASSERT_TRUE(src);
    ASSERT_EQ(::truncate(path.c_str(), 13), 0);
    char buf[64];
    auto r = (*src)->ReadAt(buf, sizeof buf, 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().What(),
              "read " + path + ": the file ended at 20 bytes, before the 29 bytes it had when opened");
    auto r2 = (*src)->ReadAt(buf, sizeof buf, 29);  // where the file ended when opened: a plain end
    ASSERT_TRUE(r2);
    EXPECT_EQ(*r2, 0u);
    auto r3 = (*src)->ReadAt(buf, sizeof buf, 5);
    ASSERT_TRUE(r3);
    EXPECT_EQ(std::string(buf, *r3), "one\nline");
  }
  {
    WriteFileText(path, "line one\nline two\nline three\n");
    auto src = FileSource::Open(path);
    ASSERT_TRUE(src);
    ASSERT_EQ(::truncate(path.c_str(), 13), 0);
    LineScanner sc(**src, 4);
    std::vector<std::string> lines;
    while (sc.Next()) lines.emplace_back(sc.Line());
    EXPECT_EQ(lines, std::vector<std::string>{"line one"});
    ASSERT_NE(sc.Err(), nullptr);
    EXPECT_EQ(sc.Err()->What(), wantErr);
  }
}

}  // namespace
}  // namespace kavro::utils
