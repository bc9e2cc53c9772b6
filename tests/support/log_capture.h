#pragma once
// Collects the log lines written while it lives (tests of lenient parsers check their warnings).

#include <cstdint>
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
  void Clear() { lines_.clear(); }
  /// Whether any line holds s.
  bool Contains(std::string_view s) const { return Count(s) > 0; }
  /// How many lines hold s.
  size_t Count(std::string_view s) const {
    size_t n = 0;
    for (const auto& l : lines_) n += l.find(s) != std::string::npos;
    return n;
  }
  /// The lines logged at warning level.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.find("[warning] ") != std::string::npos) out.push_back(l);
    return out;
  }
  /// All lines as one text, for failure messages.
  std::string All() const {
    std::string out;
    for (const auto& l : lines_) out += l;
    return out;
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

/// Sets the warning limit (logger::SetWarningLimit) for one test; what is left pending is said
/// (logger::EndRun) and the limit taken away when it goes. Made after the LogCapture it writes to.
class WarningLimit {
 public:
  explicit WarningLimit(uint32_t n) { logger::SetWarningLimit(n); }
  ~WarningLimit() {
    logger::EndRun();
    logger::SetWarningLimit(0);
  }
  WarningLimit(const WarningLimit&) = delete;
  WarningLimit& operator=(const WarningLimit&) = delete;
};

}  // namespace kavro::testing
