/*
 * Checks LineScanner, which splits a byte source into lines read in chunks of a set size. It drops
 * a trailing "\n" or "\r\n", and LineEnded tells whether the current line had one. Lines of
 * kMaxLineBytes bytes or more stop the scan with an error.
 */
#include "utils/line_scanner.h"

#include <gtest/gtest.h>

namespace kavro::utils {
namespace {

// Reads every line with the given chunk size. When err is passed, it receives the scanner's error
// after the last Next.
std::vector<std::string> scanAll(const std::string& text, size_t chunk, const Error** err = nullptr) {
  MemorySource src(text);
  LineScanner sc(src, chunk);
  std::vector<std::string> out;
  while (sc.Next()) out.emplace_back(sc.Line());
  if (err) *err = sc.Err();
  return out;
}

TEST(LineScannerTest, LineEnds) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"lf", "a\nb\n", {"a", "b"}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"last line without lf", "a\nb", {"a", "b"}},
      {"empty lines", "\n\nx\n", {"", "", "x"}},
      {"only one cr dropped", "a\r\r\n", {"a\r"}},
      {"empty input", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A chunk of one byte means every line end is split across reads.
    EXPECT_EQ(scanAll(c.in, 1, nullptr), c.want);
  }
}

// Only a last line can lack its line end: the input ended inside it. Whatever the reads.
TEST(LineScannerTest, LineEndedTellsACutLastLine) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<bool> want;  // per line
  };
  const Case cases[] = {
      {"lf", "a\nb\n", {true, true}},
      {"last line without lf", "a\nbc", {true, false}},
      {"crlf", "a\r\nb\r\n", {true, true}},
      {"cut between cr and lf", "a\r\nb\r", {true, false}},
      {"empty last line", "a\n\n", {true, true}},
      {"one byte", "x", {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Chunks of 1, 2 and 4096 bytes, and then a scanner over a string_view, must all report the
    // same flags. "b\r" at the end counts as cut, because the "\r" alone is not a line end.
    for (size_t chunk : {1, 2, 4096}) {
      SCOPED_TRACE(chunk);
      MemorySource src(c.in);
      LineScanner sc(src, chunk);
      std::vector<bool> got;
      while (sc.Next()) got.push_back(sc.LineEnded());
      EXPECT_EQ(got, c.want);
    }
    LineScanner inPlace{std::string_view(c.in)};
    std::vector<bool> got;
    while (inPlace.Next()) got.push_back(inPlace.LineEnded());
    EXPECT_EQ(got, c.want);
  }
}

TEST(LineScannerTest, LongLines) {
  // A line of exactly 65,535 bytes plus '\n' fits; one more byte does not.
  std::string fits(kMaxLineBytes - 1, 'x');
  const Error* err = nullptr;
  auto lines = scanAll(fits + "\nok\n", 4096, &err);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(err, nullptr);
  std::string tooLong(kMaxLineBytes, 'x');
  MemorySource src(tooLong + "\nnext\n");
  LineScanner sc(src, 4096);
  // The first line is already too long, so Next fails at once and no lines are returned.
  EXPECT_FALSE(sc.Next());
  ASSERT_NE(sc.Err(), nullptr);
  EXPECT_EQ(sc.Err()->What(), "line longer than 65536 bytes");
}

TEST(LineScannerTest, LinesAcrossChunks) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  // Chunks of 1000 bytes make many lines cross a chunk edge.
  auto lines = scanAll(text, 1000, nullptr);
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines[12345], "line 12345");
}

}  // namespace
}  // namespace kavro::utils
