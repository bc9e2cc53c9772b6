#include "viewer/generator/page_data.h"

#include <string>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace kavro::viewer {
namespace {

TEST(LargePageWarningTest, SizeAndTheOptionThatThins) {
  struct Case {
    const char* name;
    uint64_t bytes;
    double dataInterval;  // s, 0 unknown
    const char* want;     // "" for no warning
  };
  const Case cases[] = {
      {"a 30 s day", 92'000'000, 30, ""},
      {"exactly 200 MB", 200'000'000, 1, ""},
      {"a byte more", 200'000'001, 0,
       "the page is 200 MB, more than a browser opens well (200 MB); thin the data with --interval "
       "(--interval 30 keeps an epoch every 30 s)"},
      {"a 1 Hz day", 1'490'000'000, 1,
       "the page is 1.49 GB, more than a browser opens well (200 MB); thin the data with --interval "
       "(--interval 30 keeps an epoch every 30 s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = LargePageWarning(c.bytes, c.dataInterval);
    EXPECT_EQ(w.value_or(""), c.want);
  }
}

// The interval named thins the data: larger than their own, a multiple of it (thinning keeps
// epochs on a grid from midnight), and enough to bring the page under the limit.
TEST(LargePageWarningTest, SuggestedIntervalIsLargerThanTheDatas) {
  struct Case {
    const char* name;
    uint64_t bytes;
    double dataInterval;
    const char* want;  // the --interval named
  };
  const Case cases[] = {
      {"10 Hz", 3'000'000'000, 0.1, "--interval 30 "},
      {"5 s", 300'000'000, 5, "--interval 30 "},
      {"7 s: the next multiple", 300'000'000, 7, "--interval 35 "},
      {"30 s, a little over", 250'000'000, 30, "--interval 60 "},
      {"30 s, a week of a large network", 1'490'000'000, 30, "--interval 240 "},
      {"45 s: twice its own", 200'000'001, 45, "--interval 90 "},
      {"an hour", 300'000'000, 3600, "--interval 7200 "},
      {"unknown", 300'000'000, 0, "--interval 30 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = LargePageWarning(c.bytes, c.dataInterval);
    ASSERT_TRUE(w.has_value());
    EXPECT_NE(w->find(c.want), std::string::npos) << *w;
  }
}

TEST(LargePageWarningTest, SaidBeforeALargePageIsWritten) {
  // A data literal of 200 MB: with the page's own texts the page passes the limit. It goes to
  // a device, which is written in place, so the test writes nothing to disk.
  KavroViewerHtmlData page;
  page.RinexData.assign(kLargePageBytes, 'x');
  testing::LogCapture log;
  ASSERT_TRUE(OutputHtmlRV("/dev/null", page));
  ASSERT_EQ(log.Warnings().size(), 1u) << log.All();
  EXPECT_TRUE(
      log.Contains("/dev/null: the page is 200 MB, more than a browser opens well (200 MB); thin the data "
                   "with --interval"))
      << log.All();

  // Data at 30 s already: the warning names a larger interval.
  page.DataInterval = 30;
  log.Clear();
  ASSERT_TRUE(OutputHtmlRV("/dev/null", page));
  EXPECT_TRUE(log.Contains("thin the data with --interval (--interval 60 keeps an epoch every 60 s)")) << log.All();

  page.RinexData.assign(1000, 'x');
  log.Clear();
  ASSERT_TRUE(OutputHtmlRV("/dev/null", page));
  EXPECT_TRUE(log.Warnings().empty()) << log.All();
}

}  // namespace
}  // namespace kavro::viewer
