/*
 * Tests PrefetchSource, which wraps a TrickleSource that hands out a given text in steps and may
 * end with an error. The constructor also takes a chunk size and a depth. Reads of several sizes
 * must together return every byte in order. After that comes an end that stays 0, or the source's
 * error, which stays. Destroying the source before its data is used up must return.
 */
#include "utils/prefetch_source.h"

#include <gtest/gtest.h>

#include <string>

#include "support/trickle_source.h"

namespace kavro::utils {
namespace {

using testing::TrickleSource;

// Each letter depends on its position, so a dropped, repeated or reordered run of bytes fails the
// comparison. For example i=0 gives 'a', i=1 gives 'h', and i=13 gives (91+1)%26=14, which is 'o'.
std::string pattern(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

TEST(PrefetchSourceTest, HandsOnEveryByteInOrderThenTheEndOrTheError) {
  struct Case {
    const char* name;
    size_t size, step, chunk, depth, readSize;
    bool fails;
  };
  const Case cases[] = {
      {"empty", 0, 5, 16, 2, 7, false},
      {"empty then failing", 0, 5, 16, 2, 7, true},
      {"one partial chunk", 10, 3, 16, 2, 7, false},
      {"exact chunks", 64, 16, 16, 2, 5, false},
      {"many chunks, small reads", 10000, 7, 64, 3, 3, false},
      {"many chunks, large reads", 10000, 1000, 64, 4, 4096, false},
      {"failing after the data", 1000, 9, 32, 2, 50, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = pattern(c.size);
    std::optional<Error> err;
    if (c.fails) err = Error("gzip: invalid checksum", ErrCode::Io);
    PrefetchSource src(std::make_unique<TrickleSource>(text, c.step, err), c.chunk, c.depth);
    std::string got;
    std::string buf(c.readSize, '\0');
    Result<size_t> r;
    // The last result is kept in r after the loop: a zero count for a clean end, or the error that
    // stopped the reads.
    for (;;) {
      r = src.Read(buf.data(), buf.size());
      if (!r || *r == 0) break;
      got.append(buf.data(), *r);
    }
    EXPECT_EQ(got, text);
    if (c.fails) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().What(), "gzip: invalid checksum");
      auto again = src.Read(buf.data(), buf.size());
      ASSERT_FALSE(again);  // the error stays
    } else {
      ASSERT_TRUE(r);
      // A read after the end must keep returning zero, not fail or block.
      auto again = src.Read(buf.data(), buf.size());
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, 0u);
    }
  }
}

TEST(PrefetchSourceTest, StopsWhenDroppedBeforeTheEnd) {
  // The reading thread is blocked on a full ring; dropping the source must not hang.
  for (size_t taken : {0, 1, 100}) {
    // 100000 bytes is far more than the reads take, so the reading thread is still busy when src
    // is destroyed at the end of each pass. With taken=0 it is destroyed before any Read.
    PrefetchSource src(std::make_unique<TrickleSource>(pattern(100000), 100, std::nullopt), 64, 2);
    char buf[10];
    for (size_t i = 0; i < taken; ++i) ASSERT_TRUE(src.Read(buf, sizeof buf));
  }
}

}  // namespace
}  // namespace kavro::utils
