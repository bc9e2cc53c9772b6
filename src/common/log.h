#pragma once
// Go-style logging front ends: logger::Warnf("not supported satsys: sys='%c'\n", c).
// The format is always a literal of the program; text read from files goes in as an argument.

#include <source_location>
#include <string_view>

#include "common/gofmt.h"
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
  Write(Level::Debug, Sprintf(f.text, a...), f.loc);
}
template <class... A>
void Infof(Fmt f, const A&... a) {
  Write(Level::Info, Sprintf(f.text, a...), f.loc);
}
template <class... A>
void Warnf(Fmt f, const A&... a) {
  Write(Level::Warn, Sprintf(f.text, a...), f.loc);
}
template <class... A>
void Errorf(Fmt f, const A&... a) {
  Write(Level::Error, Sprintf(f.text, a...), f.loc);
}

}  // namespace kavro::logger
