#pragma once
// The four level loggers. Lines go to standard error as
//   "2006/01/02 15:04:05 file.cpp:12: [warning] message\n"
// with one write per line, so lines from concurrent threads never interleave.
// printf-style formatting wrappers (Warnf, Infof, ...) live in common/log.h.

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
/// messages its first attempt gave, and they are said once. The warnings are counted afresh
/// (SetWarningLimit): the repeated reading holds back what the first attempt held back.
void SkipLines(uint64_t n);

// ---- Warnings held back ----
// A damaged file gives the same warning for each of its records: a file of 2.3 MB with every
// RTCM frame broken gave 16,564 lines. Past the first few of one cause (one logging call), the
// warnings are counted instead of written, and one line says how many there were. Each input
// file has its own allowance, so that in a merge of a month of daily files every damaged file
// shows its first warnings; what is written outside any file's reading shares the run's.

/// Warnings of one cause beyond the first n of an input file (or of the run) are held back;
/// 0, the start, writes them all. Set once, before the reading starts.
void SetWarningLimit(uint32_t n);

/// While one lives, the warnings its thread writes count against the allowance of the input
/// file named (as messages show it), not the run's. A file entered again goes on with its
/// count: a file read in turns has one allowance.
class FileScope {
 public:
  explicit FileScope(std::string shownName);
  ~FileScope();
  FileScope(const FileScope&) = delete;
  FileScope& operator=(const FileScope&) = delete;

 private:
  std::string name_;
  const std::string* prev_;
};

/// The end of a file's reading: for each cause of its warnings held back, one line "and N more
/// warnings like '<the first>' in '<file>' (suppressed)" with the place of the cause; its count
/// starts again should it be read again.
void EndFile(std::string_view shownName);

/// The end of a run, whatever its outcome: the lines EndFile writes, for every count not yet
/// said (files whose reading stopped early, and the run's own).
void EndRun();

/// While one lives, the warnings its thread writes are one report (a bad line, then the line
/// itself, then the reasons): all written or all held back as the first is, and counted once.
class Together {
 public:
  Together();
  ~Together();
  Together(const Together&) = delete;
  Together& operator=(const Together&) = delete;

 private:
  bool prevActive_;
  bool prevStarted_;
};

/// While one lives, the lines its own thread writes are dropped: for a text built only to be
/// measured and built again later, whose messages are to be given once.
class Muted {
 public:
  Muted();
  ~Muted();
  Muted(const Muted&) = delete;
  Muted& operator=(const Muted&) = delete;
};

/// While one lives, the innermost Muted of its own thread is lifted: for work done for a caller
/// from inside a pass whose own messages are muted (a callback of a reading done again).
class Unmuted {
 public:
  Unmuted();
  ~Unmuted();
  Unmuted(const Unmuted&) = delete;
  Unmuted& operator=(const Unmuted&) = delete;
};

/// A finished line kept by a Held, with what is needed to decide on it when it is written.
struct HeldLine {
  std::string text;          ///< the whole line
  const char* srcFile = "";  ///< the logging call: the cause of a warning
  uint32_t srcLine = 0;
  uint32_t msgAt = 0;  ///< where the message begins in text
  Level level = Level::Info;
  bool follows = false;  ///< a later line of one report (Together)
};

/// While one lives, the lines its own thread writes are appended to a list instead of written:
/// for reading done ahead on a thread of its own, whose messages are to be given, in order, when
/// the caller takes what was read (WriteHeld).
class Held {
 public:
  explicit Held(std::vector<HeldLine>& into);
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  std::vector<HeldLine>* prev_;
};

/// Writes finished lines kept by a Held as Write would write them now (counted, skipped, held
/// back, to the sink or standard error, in the file scope of the calling thread), with the time
/// stamps they were made with.
void WriteHeld(std::span<const HeldLine> lines);

/// "2006/01/02 15:04:05" in local time, as the loggers and MsgHeader print it.
std::string LocalStamp();

/// Base name of a source path ("src/rinex/obs.cpp" -> "obs.cpp").
std::string_view BaseName(std::string_view path);

}  // namespace kavro::logger
