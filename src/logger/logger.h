#pragma once
// The four level loggers. Lines go to standard error as
//   "2006/01/02 15:04:05 file.cpp:12: [warning] message\n"
// with one write per line, so lines from concurrent threads never interleave.
// Go-style formatting wrappers (Warnf, Infof, ...) live in common/log.h.

#include <cstdint>
#include <functional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::logger {

enum class Level { Debug, Info, Warn, Error };

/// Prefix of a level: "[debug] ", "[info] ", "[warning] ", "[error] ".
std::string_view Prefix(Level level);

/// Writes one whole line: local date and time, caller's base name and line, prefix, message,
/// and a line end when the message has none. The message is never used as a format.
void Write(Level level, std::string_view msg, const std::source_location& loc = std::source_location::current());

/// Receives every finished line instead of standard error (tests); nullptr restores stderr.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);

/// Lines written so far (to the sink or standard error), skipped ones not counted.
uint64_t LinesWritten();
/// The next n lines are not written: a reading repeated from the start gives again the
/// messages its first attempt gave, and they are said once.
void SkipLines(uint64_t n);

/// While one lives, the lines its own thread writes are dropped: for a text built only to be
/// measured and built again later, whose messages are to be given once.
class Muted {
 public:
  Muted();
  ~Muted();
  Muted(const Muted&) = delete;
  Muted& operator=(const Muted&) = delete;
};

/// While one lives, the lines its own thread writes are appended to a list instead of written:
/// for reading done ahead on a thread of its own, whose messages are to be given, in order, when
/// the caller takes what was read (WriteHeld).
class Held {
 public:
  explicit Held(std::vector<std::string>& into);
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  std::vector<std::string>* prev_;
};

/// Writes finished lines kept by a Held as Write would write them now (counted, skipped, to the
/// sink or standard error), with the time stamps they were made with.
void WriteHeld(std::span<const std::string> lines);

/// "2006/01/02 15:04:05" in local time, as the loggers and MsgHeader print it.
std::string LocalStamp();

/// Base name of a source path ("src/rinex/obs.cpp" -> "obs.cpp").
std::string_view BaseName(std::string_view path);

}  // namespace kavro::logger
