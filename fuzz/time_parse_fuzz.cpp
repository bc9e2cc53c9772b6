// libFuzzer target for the date-time texts: TimeParse (--stime, --etime and the other date
// options) and ParseDate with Yy2Year (RINEX epoch fields). Besides crashes and sanitizer
// reports it checks that a time TimeParse reads is one it reads back from its own full text,
// and that ParseDate of a RINEX-style text of a time in whole seconds gives that time.
//
// The first input byte picks the parser: even, TimeParse; odd, ParseDate and Yy2Year.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "captured_log.h"
#include "common/gtime.h"
#include "common/time_text.h"
#include "utils/time_parse.h"
#include "utils/timeutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavro;
  fuzz::CapturedLog::Get().Clear();
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    if (auto t = utils::TimeParse(text)) {
      // Four-digit years only: the text of the time is one of the forms read.
      const std::string again = common::DateTimeText(*t, '/') + fmt::format(".{:09d}", t->Nanosecond());
      auto u = utils::TimeParse(again);
      if (!u || *u != *t) std::abort();
    }
  } else {
    if (auto t = utils::ParseDate(text)) {
      // Whole seconds only: a fraction is read through a double and truncated, by design.
      const Civil c = t->ToCivil();
      if (c.year >= 1 && c.year <= 9999 && c.nsec == 0) {
        const std::string again = std::to_string(c.year) + " " + std::to_string(c.month) + " " + std::to_string(c.day) +
                                  " " + std::to_string(c.hour) + " " + std::to_string(c.min) + " " +
                                  std::to_string(c.sec) + ".0000000";
        auto u = utils::ParseDate(again);
        if (!u || *u != *t) std::abort();
      }
    }
    (void)utils::Yy2Year(text);
  }
  fuzz::CapturedLog::Get().Clear();
  return 0;
}
