/*
 * Builds the small texts of a page: time texts, HTML-escaped file names, and whole data literals.
 * JoinSatelliteTexts works in two parallel passes over the satellites. The first pass measures
 * each satellite's text, and a running sum turns the lengths into start offsets. The second pass
 * writes every text straight into one string of exactly that size, which is first advised to use
 * huge pages.
 */
#include "viewer/generator/literal_format.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

#include "common/thread_pool.h"

namespace kavro::viewer {

namespace {

// A literal of many megabytes is written once into fresh memory. Where the system backs it with
// large pages, touching it costs a fraction of the page faults of 4 KiB pages.
void adviseHugePages(char* p, size_t n) {
  constexpr uintptr_t kHuge = 2u << 20;
  // Below two huge pages (4 MiB), the buffer may hold no whole aligned huge page, so no advice is
  // given.
  if (n < 2 * kHuge) return;
  // begin rounds p up and end rounds p+n down to 2 MiB, so only whole huge pages inside the buffer
  // are advised. For p = 0x100000 and n = 5 MiB, begin is 0x200000 and end is 0x600000: two pages.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::string TimeText(Time t) {
  char buf[common::kMaxDateTimeLen];
  return std::string(buf, common::WriteDateTimeMs(buf, t, '-', 'T'));
}

std::string JoinSatelliteTexts(std::string_view opening, size_t n, const std::function<size_t(size_t)>& count,
                               const std::function<void(size_t, char*)>& write) {
  // The pool has at least one thread even when n is 0, and no more than the default.
  ThreadPool pool(std::clamp<int>(static_cast<int>(n), 1, ThreadPool::DefaultThreads()));
  std::vector<size_t> offset(n + 1, 0);
  pool.ParallelFor(n, [&](size_t i) { offset[i + 1] = count(i); });
  offset[0] = opening.size();
  // offset[i] becomes the start of satellite i. An opening of 10 bytes and lengths 5 and 7 give
  // offsets 10, 15 and 22, and total 24.
  for (size_t i = 0; i < n; ++i) offset[i + 1] += offset[i];
  const size_t total = offset[n] + 2;
  std::string js;
  // The buffer comes uninitialised, so write(i) must fill exactly count(i) bytes at its offset.
  // With n = 0 the result is the opening followed by "};".
  js.resize_and_overwrite(total, [&](char* buf, size_t) {
    adviseHugePages(buf, total);
    std::memcpy(buf, opening.data(), opening.size());
    pool.ParallelFor(n, [&](size_t i) { write(i, buf + offset[i]); });
    std::memcpy(buf + offset[n], "};", 2);
    return total;
  });
  return js;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FileNamesText(const std::vector<std::string>& paths, std::string_view sep) {
  std::string joined;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) joined += sep;
    joined += paths[i];
  }
  // Escaping after the join escapes sep too.
  return HtmlEscape(joined);
}

}  // namespace kavro::viewer
