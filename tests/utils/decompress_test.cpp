#include "utils/decompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/gzip_member.h"
#include "support/testdata.h"
#include "support/trickle_source.h"
#include "utils/byte_source.h"

namespace kavro::utils {
namespace {

using testing::TrickleSource;

std::string decodeAll(ByteSource& in, std::string_view kind) {
  auto src = NewSourceForKind(in, kind);
  if (!src) return "error: " + src.error().What();
  std::string out;
  char buf[4096];
  for (;;) {
    auto r = (*src)->Read(buf, sizeof buf);
    if (!r) return out + "error: " + r.error().What();
    if (*r == 0) return out;
    out.append(buf, *r);
  }
}

// The text of tests/testdata/utils/lines.txt.Z (made with compress 4.2.4, codes of 9 and 10 bits).
std::string linesText() {
  std::string t;
  for (int i = 1; i <= 160; ++i)
    t += fmt::format("G{:02d} {:9d}.{:03d} L1C C1C S1C {}\n", i % 32, i * 7919 % 100000, i * 37 % 1000, i * i % 977);
  return t;
}

// The .Z decoder once took its header from whatever the first read delivered: a magic number
// split over two reads was "Bad magic number".
TEST(DecompressTest, ZDecodesAlikeWhateverTheSourceHandsOutPerRead) {
  const std::string z = testing::ReadFileText(testing::FixtureFile("utils/lines.txt.Z"));
  const std::string want = linesText();
  for (size_t step : {size_t{1}, size_t{2}, size_t{7}, size_t{100}, size_t{1} << 20}) {
    SCOPED_TRACE(step);
    TrickleSource in(std::string(z), step);
    EXPECT_EQ(decodeAll(in, ".Z"), want);
  }
}

// Observation-like text that compresses about as real files do.
std::string obsText(size_t lines) {
  std::string t;
  for (size_t i = 0; i < lines; ++i)
    t += fmt::format("G{:02d} {:14.3f}  {:14.3f} {:14.3f}  7\n", i % 32, 2.1e7 + 37.125 * double(i * i % 9973),
                     1.1e8 + 3.5 * double(i), 40.0 + double(i % 17));
  return t;
}

// What a gzip source gives for `in` when the input arrives `step` bytes at a time and is read
// `readSize` bytes at a time: the bytes, then "error: ..." if it fails.
std::string gunzip(const std::string& in, size_t step, size_t readSize) {
  TrickleSource src(std::string(in), step);
  auto gz = NewGzipSource(src);
  if (!gz) return "error: " + gz.error().What();
  std::string out, buf(readSize, '\0');
  for (;;) {
    auto r = (*gz)->Read(buf.data(), buf.size());
    if (!r) return out + "error: " + r.error().What();
    if (*r == 0) return out;
    out.append(buf.data(), *r);
  }
}

// Each input read in small and large pieces, with small and large reads: the result may not
// depend on either.
constexpr size_t kSteps[] = {1, 7, 4096, size_t{1} << 30};
constexpr size_t kReads[] = {13, 64 * 1024};

TEST(GzipSourceTest, MembersAndHeaderFieldsWhateverThePieces) {
  const std::string a = obsText(2000), b = obsText(30);
  const std::string ma = testing::GzipMember(a), mb = testing::GzipMember(b, true);
  // The input is read in chunks of 16 KiB after the first 10 bytes: a member padded (by its
  // extra field) to end right there, one byte before and one byte after.
  std::vector<std::string> edge;
  for (size_t end : {size_t{10 + 16384 - 1}, size_t{10 + 16384}, size_t{10 + 16384 + 1}}) {
    const std::string probe = testing::GzipMember(b, true, 6, 0);
    edge.push_back(testing::GzipMember(b, true, 6 + end - probe.size(), 0));
    ASSERT_EQ(edge.back().size(), end);
  }
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"one member", ma, a},
      {"extra field, name, comment and header CRC", mb, b},
      {"three members", ma + mb + ma, a + b + a},
      {"an empty member between", ma + testing::GzipMember("") + mb, a + b},
      {"an empty member alone", testing::GzipMember(""), ""},
      {"stored blocks", testing::GzipMember(a, true, 6, 0), a},
      {"member ends before a chunk edge", edge[0] + ma, b + a},
      {"member ends at a chunk edge", edge[1] + ma, b + a},
      {"member ends after a chunk edge", edge[2] + ma, b + a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t step : kSteps)
      for (size_t rd : kReads) {
        SCOPED_TRACE(fmt::format("pieces of {}, reads of {}", step, rd));
        EXPECT_EQ(gunzip(c.in, step, rd), c.want);
      }
  }
}

// The errors are zlib's as mapped since gzip input was first read: a bad header, a bad
// checksum, input cut short, bad deflate data. The bytes before a failure are handed out first.
TEST(GzipSourceTest, DamageGivesTheSameMessageWhateverThePieces) {
  const std::string a = obsText(300);
  const std::string ma = testing::GzipMember(a), mf = testing::GzipMember(a, true),
                    mb = testing::GzipMember(obsText(20000));
  auto with = [](std::string s, size_t at, char c) {
    s[at] = c;
    return s;
  };
  auto flipped = [](std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  const std::string hdr("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  // A fixed-code block with a literal and then a match 32 KiB back: before the member's start.
  const std::string farBack = hdr + std::string("\x4b\x04\xde\xff\x0f\x00", 6);
  struct Case {
    const char* name;
    std::string in;
    std::string before;  // the bytes handed out before the error
    std::string err;
  };
  const Case cases[] = {
      {"empty input", "", "", "error: EOF"},
      {"cut in the first header", ma.substr(0, 9), "", "error: unexpected EOF"},
      {"not gzip", "plain text, not gzip", "", "error: gzip: invalid header"},
      {"method other than deflate", with(ma, 2, 7), "", "error: gzip: invalid header"},
      {"reserved flag set", with(ma, 3, 0x20), "", "error: gzip: invalid header"},
      {"header CRC wrong", flipped(mf, mf.find("made here") + 10), "", "error: gzip: invalid header"},
      {"cut in the name", mf.substr(0, mf.find("a.rnx") + 2), "", "error: unexpected EOF"},
      {"cut in the header CRC", mf.substr(0, mf.find("made here") + 11), "", "error: unexpected EOF"},
      {"data CRC wrong", flipped(ma, ma.size() - 8), a, "error: gzip: invalid checksum"},
      {"length wrong", flipped(ma, ma.size() - 4), a, "error: gzip: invalid checksum"},
      {"cut in the trailer", ma.substr(0, ma.size() - 3), a, "error: unexpected EOF"},
      {"one byte after the member", ma + std::string(1, '\0'), a, "error: unexpected EOF"},
      {"zero padding after the member", ma + std::string(512, '\0'), a, "error: gzip: invalid header"},
      {"garbage after the member", ma + "trailing text", a, "error: gzip: invalid header"},
      {"next member cut in its header", ma + ma.substr(0, 3), a, "error: unexpected EOF"},
      {"next member of another method", ma + with(ma, 2, 7), a, "error: gzip: invalid header"},
      {"reserved block type", hdr + "\x07", "", "error: deflate data corrupt before offset 11"},
      {"distance before the start", farBack, "a", "error: deflate data corrupt before offset 15"},
      {"bit flipped early in the data", flipped(mb, 40), "", "error: deflate data corrupt before offset 69"},
      {"bit flipped late in the data", flipped(mb, mb.size() - 200), "", "error: gzip: invalid checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever comes before the error (decoded from damaged data, it may be more than the
    // sound text), it is the same however the input arrives and is read.
    const std::string first = gunzip(c.in, 1, 13);
    for (size_t step : kSteps)
      for (size_t rd : kReads) {
        SCOPED_TRACE(fmt::format("pieces of {}, reads of {}", step, rd));
        const std::string got = gunzip(c.in, step, rd);
        EXPECT_EQ(got.substr(0, c.before.size()), c.before);
        EXPECT_TRUE(got.ends_with(c.err)) << got.substr(got.size() - std::min<size_t>(got.size(), 80));
        EXPECT_TRUE(got == first);
      }
  }
}

}  // namespace
}  // namespace kavro::utils
