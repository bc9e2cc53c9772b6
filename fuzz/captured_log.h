#pragma once
// The log lines a reading writes, captured instead of printed, so that a fuzz target can compare
// the warnings of two readings of one input. Time stamps (the logger's and those that messages
// carry in their text) are masked: two readings a second apart say the same.

#include <string>
#include <string_view>

#include "logger/logger.h"

namespace kavro::fuzz {

/// Sends the log to an internal text from the first call on; Take() hands it over.
class CapturedLog {
 public:
  static CapturedLog& Get() {
    static CapturedLog log;
    return log;
  }
  /// What was written since the last call, stamps masked.
  std::string Take() {
    std::string out;
    out.swap(text_);
    MaskStamps(out);
    return out;
  }
  void Clear() { text_.clear(); }

  /// Masks "2006/01/02 15:04:05" stamps (digits where the layout has them) in s; error texts
  /// carry them too.
  static void MaskStamps(std::string& s) {
    static constexpr std::string_view kLayout = "dddd/dd/dd dd:dd:dd";
    for (size_t i = 0; i + kLayout.size() <= s.size(); ++i) {
      bool match = true;
      for (size_t k = 0; k < kLayout.size() && match; ++k) {
        const char c = s[i + k];
        match = kLayout[k] == 'd' ? (c >= '0' && c <= '9') : c == kLayout[k];
      }
      if (match) s.replace(i, kLayout.size(), "<stamp>            ");
    }
  }

 private:
  CapturedLog() {
    logger::SetSink([this](std::string_view line) { text_.append(line); });
  }

  std::string text_;
};

}  // namespace kavro::fuzz
