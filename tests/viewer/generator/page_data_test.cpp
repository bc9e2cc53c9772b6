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
    const char* want;  // "" for no warning
  };
  const Case cases[] = {
      {"a 30 s day", 92'000'000, ""},
      {"exactly 200 MB", 200'000'000, ""},
      {"a byte more", 200'000'001,
       "the page is 200 MB, more than a browser opens well (200 MB); thin the data with --interval "
       "(--interval 30 keeps an epoch every 30 s)"},
      {"a 1 Hz day", 1'490'000'000,
       "the page is 1.49 GB, more than a browser opens well (200 MB); thin the data with --interval "
       "(--interval 30 keeps an epoch every 30 s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = LargePageWarning(c.bytes);
    EXPECT_EQ(w.value_or(""), c.want);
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

  page.RinexData.assign(1000, 'x');
  log.Clear();
  ASSERT_TRUE(OutputHtmlRV("/dev/null", page));
  EXPECT_TRUE(log.Warnings().empty()) << log.All();
}

}  // namespace
}  // namespace kavro::viewer
