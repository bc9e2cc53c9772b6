#pragma once
// The readers warn a lot on random input; a fuzz target sends its log lines nowhere, once per
// process, so that the run's time goes to the input and a finding's output is the check's alone.

#include <string_view>

#include "logger/logger.h"

namespace kavro::fuzz {

inline void QuietLogs() {
  static const bool done = (kavro::logger::SetSink([](std::string_view) {}), true);
  (void)done;
}

}  // namespace kavro::fuzz
