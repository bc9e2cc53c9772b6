#pragma once
// printf-style logging front ends: logger::Warnf("not supported satsys: sys='%c'\n", c).
// The format is always a literal of the program; text read from files goes in as an argument,
// and what the arguments give is made safe for a terminal (MessageSprintf): a file name or a
// line of a damaged file never puts control bytes on the user's screen.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "common/message_format.h"
#include "logger/logger.h"

namespace kavro::logger {

/// Process-wide switches set by the root command's preparation step.
extern bool g_verbose;
extern bool g_debug;

/// A format literal that remembers where it was written, so the log line names the caller.
struct Fmt {
  std::string_view text;
  std::source_location loc;
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> Fmt(
      const S& s, std::source_location l = std::source_location::current())
      : text(s), loc(l) {}
};

template <class... A>
void Debugf(Fmt f, const A&... a) {
  Write(Level::Debug, MessageSprintf(f.text, a...), f.loc);
}
template <class... A>
void Infof(Fmt f, const A&... a) {
  Write(Level::Info, MessageSprintf(f.text, a...), f.loc);
}
template <class... A>
void Warnf(Fmt f, const A&... a) {
  Write(Level::Warn, MessageSprintf(f.text, a...), f.loc);
}
template <class... A>
void Errorf(Fmt f, const A&... a) {
  Write(Level::Error, MessageSprintf(f.text, a...), f.loc);
}

/// How many warnings of one cause an input file (or the run) shows before the rest are counted
/// only: enough to see whether the damage is a run of records or scattered and where it starts,
/// and no more than a screenful for a cause. The command sets it; --debug shows every warning.
inline constexpr uint32_t kWarningsShownPerCause = 10;

/// While one lives, the warnings its thread writes count against the allowance of the input
/// file at path (FileScope with the name as messages show it). For a file read in turns; the
/// reader calls EndInputFile when the file is done.
class InputFile {
 public:
  explicit InputFile(std::string_view path);

 private:
  FileScope scope_;
};

/// The end of the reading of the file at path: its summary lines (EndFile).
void EndInputFile(std::string_view path);

/// A file read at one go: InputFile while it lives, EndInputFile when it goes, also when the
/// reading fails.
class ReadingFile {
 public:
  explicit ReadingFile(std::string_view path) : path_(path), in_(path) {}
  ~ReadingFile() { EndInputFile(path_); }
  ReadingFile(const ReadingFile&) = delete;
  ReadingFile& operator=(const ReadingFile&) = delete;

 private:
  std::string path_;
  InputFile in_;
};

}  // namespace kavro::logger
