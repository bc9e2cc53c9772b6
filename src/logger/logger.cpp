#include "logger/logger.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <utility>

namespace kavro::logger {
namespace {

std::mutex g_sinkMu;
Sink g_sink;             // guarded by g_sinkMu
uint64_t g_written = 0;  // guarded by g_sinkMu
uint64_t g_skip = 0;     // guarded by g_sinkMu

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
thread_local std::vector<std::string>* t_held = nullptr;

// Counts the line and hands it to the sink or standard error, unless it is one to skip.
void emit(std::string_view line) {
  std::lock_guard lk(g_sinkMu);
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

}  // namespace

Muted::Muted() { ++t_muted; }
Muted::~Muted() { --t_muted; }

Held::Held(std::vector<std::string>& into) : prev_(std::exchange(t_held, &into)) {}
Held::~Held() { t_held = prev_; }

void WriteHeld(std::span<const std::string> lines) {
  if (t_muted > 0) return;
  for (const auto& l : lines) emit(l);
}

void Write(Level level, std::string_view msg, const std::source_location& loc) {
  if (t_muted > 0) return;
  std::string line = LocalStamp();
  line += ' ';
  line += BaseName(loc.file_name());
  line += ':';
  line += std::to_string(loc.line());
  line += ": ";
  line += Prefix(level);
  line += msg;
  if (msg.empty() || msg.back() != '\n') line += '\n';
  if (t_held) {
    t_held->push_back(std::move(line));
    return;
  }
  emit(line);
}

uint64_t LinesWritten() {
  std::lock_guard lk(g_sinkMu);
  return g_written;
}

void SkipLines(uint64_t n) {
  std::lock_guard lk(g_sinkMu);
  g_skip += n;
}

void SetSink(Sink sink) {
  std::lock_guard lk(g_sinkMu);
  g_sink = std::move(sink);
}

}  // namespace kavro::logger
