#include "viewer/generator/literal_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <sys/mman.h>

#include "common/thread_pool.h"

namespace kavro::viewer {

namespace {

// A literal of many megabytes is written once into fresh memory. Where the system backs it with
// large pages, touching it costs a fraction of the page faults of 4 KiB pages.
void adviseHugePages(char* p, size_t n) {
  constexpr uintptr_t kHuge = 2u << 20;
  if (n < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void appendDigits(std::string& out, int v, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

}  // namespace

void AppendTimeText(std::string& out, Time t) {
  const Civil c = t.ToCivil();
  if (c.year >= 0 && c.year <= 9999) {
    appendDigits(out, c.year, 4);
  } else {
    out += std::to_string(c.year);
  }
  out += '-';
  appendDigits(out, c.month, 2);
  out += '-';
  appendDigits(out, c.day, 2);
  out += 'T';
  appendDigits(out, c.hour, 2);
  out += ':';
  appendDigits(out, c.min, 2);
  out += ':';
  appendDigits(out, c.sec, 2);
  out += '.';
  appendDigits(out, c.nsec / 1000000, 3);
}

void TimeTextWriter::Append(std::string& out, Time t) {
  char buf[kMaxLen];
  out.append(buf, Write(buf, t));
}

char* TimeTextWriter::Write(char* p, Time t) {
  const int64_t sec = t.InternalSec();
  int64_t day = sec / 86400;
  int64_t sod = sec % 86400;
  if (sod < 0) {
    sod += 86400;
    --day;
  }
  if (day != day_) {
    std::string d;
    AppendTimeText(d, t);
    if (d.size() != 23) return std::copy(d.begin(), d.end(), p);  // a year of other than four digits
    d.copy(date_, sizeof date_);
    day_ = day;
  }
  p = std::copy(date_, date_ + sizeof date_, p);
  const int h = static_cast<int>(sod / 3600), m = static_cast<int>(sod / 60 % 60), s = static_cast<int>(sod % 60);
  const int ms = t.Nanosecond() / 1000000;
  p[0] = static_cast<char>('0' + h / 10);
  p[1] = static_cast<char>('0' + h % 10);
  p[2] = ':';
  p[3] = static_cast<char>('0' + m / 10);
  p[4] = static_cast<char>('0' + m % 10);
  p[5] = ':';
  p[6] = static_cast<char>('0' + s / 10);
  p[7] = static_cast<char>('0' + s % 10);
  p[8] = '.';
  p[9] = static_cast<char>('0' + ms / 100);
  p[10] = static_cast<char>('0' + ms / 10 % 10);
  p[11] = static_cast<char>('0' + ms % 10);
  return p + 12;
}

std::string TimeText(Time t) {
  std::string s;
  AppendTimeText(s, t);
  return s;
}

char* WriteFixed(char* p, char* end, double v, int prec) {
  if (std::isnan(v)) return std::copy_n("NaN", 3, p);
  if (std::isinf(v)) return std::copy_n(v > 0 ? "+Inf" : "-Inf", 4, p);
  // The widest double in fixed notation has 309 integer digits.
  return std::to_chars(p, end, v, std::chars_format::fixed, prec).ptr;
}

void AppendFixed(std::string& out, double v, int prec) {
  char buf[400];
  out.append(buf, WriteFixed(buf, buf + sizeof buf, v, prec));
}

std::string JoinSatelliteTexts(std::string_view opening, size_t n, const std::function<size_t(size_t)>& count,
                               const std::function<void(size_t, char*)>& write) {
  ThreadPool pool(std::clamp<int>(static_cast<int>(n), 1, ThreadPool::DefaultThreads()));
  std::vector<size_t> offset(n + 1, 0);
  pool.ParallelFor(n, [&](size_t i) { offset[i + 1] = count(i); });
  offset[0] = opening.size();
  for (size_t i = 0; i < n; ++i) offset[i + 1] += offset[i];
  const size_t total = offset[n] + 2;
  std::string js;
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
  return HtmlEscape(joined);
}

}  // namespace kavro::viewer
