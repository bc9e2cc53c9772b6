#include "logger/logger.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace kavro::logger {
namespace {

// The warnings of one cause in one file (or in the run).
struct CauseCount {
  uint64_t seen = 0;   // written and held back
  uint64_t order = 0;  // of the first one, among all causes: the summaries keep that order
  std::string first;   // the first line of the first one's message
};
// File as shown (empty: the run), the logging call's source file and line.
using CauseKey = std::tuple<std::string, std::string_view, uint32_t>;
using CauseMap = std::map<CauseKey, CauseCount, std::less<>>;

std::mutex g_sinkMu;
Sink g_sink;                              // guarded by g_sinkMu
uint64_t g_written = 0;                   // guarded by g_sinkMu
uint64_t g_skip = 0;                      // guarded by g_sinkMu
uint32_t g_limit = 0;                     // guarded by g_sinkMu
uint64_t g_causes = 0;                    // guarded by g_sinkMu
CauseMap g_counts;                        // guarded by g_sinkMu

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing stderr
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string_view Prefix(Level level) {
  switch (level) {
    case Level::Debug: return "[debug] ";
    case Level::Info: return "[info] ";
    case Level::Warn: return "[warning] ";
    case Level::Error: return "[error] ";
  }
  return "";
}

std::string_view BaseName(std::string_view path) {
  auto pos = path.find_last_of('/');
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string LocalStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

namespace {
thread_local int t_muted = 0;
thread_local std::vector<HeldLine>* t_held = nullptr;
thread_local const std::string* t_file = nullptr;  // the FileScope in force, if any
thread_local bool t_together = false;              // a Together lives
thread_local bool t_togetherStarted = false;       // and has had its first warning
thread_local bool t_lastAdmitted = true;           // whether the last report's first warning was written

// The line as Write builds it, for the place given.
HeldLine makeLine(Level level, std::string_view msg, const char* srcFile, uint32_t srcLine) {
  HeldLine l;
  l.level = level;
  l.srcFile = srcFile;
  l.srcLine = srcLine;
  l.text = LocalStamp();
  l.text += ' ';
  l.text += BaseName(srcFile);
  l.text += ':';
  l.text += std::to_string(srcLine);
  l.text += ": ";
  l.text += Prefix(level);
  l.msgAt = static_cast<uint32_t>(l.text.size());
  l.text += msg;
  if (msg.empty() || msg.back() != '\n') l.text += '\n';
  return l;
}

// Whether a line is written rather than held back; counts the warnings. Under g_sinkMu.
bool admit(const HeldLine& l) {
  if (l.level != Level::Warn || g_limit == 0) return true;
  if (l.follows) return t_lastAdmitted;
  // Looked up by a view of the file's name: only a cause's first warning copies it.
  const std::string_view file = t_file ? std::string_view(*t_file) : std::string_view();
  auto it = g_counts.find(std::tuple<std::string_view, std::string_view, uint32_t>(file, l.srcFile, l.srcLine));
  if (it == g_counts.end()) it = g_counts.try_emplace(CauseKey(file, l.srcFile, l.srcLine)).first;
  CauseCount& c = it->second;
  if (c.seen++ == 0) {
    c.order = g_causes++;
    std::string_view m = std::string_view(l.text).substr(std::min<size_t>(l.msgAt, l.text.size()));
    c.first = m.substr(0, m.find('\n'));
  }
  t_lastAdmitted = c.seen <= g_limit;
  return t_lastAdmitted;
}

// Counts the line and hands it to the sink or standard error. Under g_sinkMu.
void writeLocked(std::string_view line) {
  if (g_skip > 0) {
    --g_skip;
    return;
  }
  ++g_written;
  if (g_sink) {
    g_sink(line);
  } else {
    writeAll(2, line);
  }
}

// Writes the line unless it is held back or one to skip.
void emit(const HeldLine& l) {
  std::lock_guard lk(g_sinkMu);
  if (admit(l)) writeLocked(l.text);
}

// Writes the summary lines of the counts that match, in the order their causes first came,
// and forgets those counts. Under g_sinkMu.
template <class Match>
void summarizeLocked(Match match) {
  std::vector<CauseMap::iterator> due;
  for (auto it = g_counts.begin(); it != g_counts.end(); ++it) {
    if (match(std::get<0>(it->first))) due.push_back(it);
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->second.order < b->second.order; });
  for (const auto it : due) {
    const auto& [file, srcFile, srcLine] = it->first;
    const CauseCount& c = it->second;
    if (c.seen > g_limit && t_muted == 0) {
      std::string msg = "and " + std::to_string(c.seen - g_limit) + " more warnings like '" + c.first + "'";
      if (!file.empty()) msg += " in '" + file + "'";
      msg += " (suppressed)";
      // The cause's source file is the static text of a std::source_location.
      writeLocked(makeLine(Level::Warn, msg, srcFile.data(), srcLine).text);
    }
    g_counts.erase(it);
  }
}

}  // namespace

Muted::Muted() { ++t_muted; }
Muted::~Muted() { --t_muted; }

Unmuted::Unmuted() { --t_muted; }
Unmuted::~Unmuted() { ++t_muted; }

Held::Held(std::vector<HeldLine>& into) : prev_(std::exchange(t_held, &into)) {}
Held::~Held() { t_held = prev_; }

FileScope::FileScope(std::string shownName) : name_(std::move(shownName)), prev_(std::exchange(t_file, &name_)) {}
FileScope::~FileScope() { t_file = prev_; }

Together::Together()
    : prevActive_(std::exchange(t_together, true)), prevStarted_(std::exchange(t_togetherStarted, false)) {}
Together::~Together() {
  t_together = prevActive_;
  t_togetherStarted = prevStarted_;
}

void WriteHeld(std::span<const HeldLine> lines) {
  if (t_muted > 0) return;
  for (const auto& l : lines) emit(l);
}

void Write(Level level, std::string_view msg, const std::source_location& loc) {
  if (t_muted > 0) return;
  HeldLine l = makeLine(level, msg, loc.file_name(), loc.line());
  if (level == Level::Warn && t_together) l.follows = std::exchange(t_togetherStarted, true);
  if (t_held) {
    t_held->push_back(std::move(l));
    return;
  }
  emit(l);
}

uint64_t LinesWritten() {
  std::lock_guard lk(g_sinkMu);
  return g_written;
}

void SkipLines(uint64_t n) {
  std::lock_guard lk(g_sinkMu);
  g_skip += n;
  g_counts.clear();
}

void SetWarningLimit(uint32_t n) {
  std::lock_guard lk(g_sinkMu);
  g_limit = n;
}

void EndFile(std::string_view shownName) {
  std::lock_guard lk(g_sinkMu);
  summarizeLocked([&](const std::string& file) { return !file.empty() && file == shownName; });
}

void EndRun() {
  std::lock_guard lk(g_sinkMu);
  summarizeLocked([](const std::string&) { return true; });
}

void SetSink(Sink sink) {
  std::lock_guard lk(g_sinkMu);
  g_sink = std::move(sink);
}

}  // namespace kavro::logger
