#pragma once
// Collects the log lines written while it lives (tests of lenient parsers check their warnings).

#include <string>
#include <string_view>
#include <vector>

#include "logger/logger.h"

namespace kavro::testing {

class LogCapture {
 public:
  LogCapture() {
    logger::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogCapture() { logger::SetSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& Lines() const { return lines_; }
  /// Whether any line holds s.
  bool Contains(std::string_view s) const {
    for (const auto& l : lines_)
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
  /// Each line with the stamp, source location and level prefix cut off, line end kept.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      const auto pos = l.find("] ");
      out.push_back(pos == std::string::npos ? l : l.substr(pos + 2));
    }
    return out;
  }
  /// The level prefixes ("[warning] ", ...) of the lines.
  std::vector<std::string> Levels() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      const auto b = l.find(": [");
      const auto e = l.find("] ", b);
      out.push_back(b == std::string::npos || e == std::string::npos ? "" : l.substr(b + 2, e - b));
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace kavro::testing
