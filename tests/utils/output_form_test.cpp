#include "utils/output_form.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::utils {
namespace {

// What an output's name promises decides its form: gzip under ".gz", plain under any other name,
// and a refusal, with what was asked for as the user wrote it, for a name that promises a form
// the tool does not write. Only the file name counts, never its folder.
TEST(OutputFormOfTest, TheNameDecides) {
  const std::string hint = " cannot be written: outputs are plain text, or gzip where the name ends in .gz";
  struct Case {
    const char* name;
    const char* path;
    OutputForm want;
    std::string refused;  // the error's text; empty when the name is taken
  };
  const Case cases[] = {
      {"standard output", "", OutputForm::Plain, ""},
      {"RINEX 3 name", "out/ABMF00GLP_R_20181330000_01D_30S_MO.rnx", OutputForm::Plain, ""},
      {"RINEX 2 observation name", "abmf1330.18o", OutputForm::Plain, ""},
      {"RINEX 2 name with a type other than d", "abmf1330.18n", OutputForm::Plain, ""},
      {"no extension", "summary", OutputForm::Plain, ""},
      {"gzip", "out.rnx.gz", OutputForm::Gzip, ""},
      {"gzip in capitals", "OUT.RNX.GZ", OutputForm::Gzip, ""},
      {"gzip of a RINEX 2 observation name", "abmf1330.18o.gz", OutputForm::Gzip, ""},
      {"a name that is only the ending", "dir/.gz", OutputForm::Gzip, ""},
      {"a folder that looks compressed", "old.crx.gz/out.rnx", OutputForm::Plain, ""},
      {"gz inside the name", "out.gz.rnx", OutputForm::Plain, ""},
      {"letters before d", "out.xxd", OutputForm::Plain, ""},
      {"one digit before d", "out.1d", OutputForm::Plain, ""},
      {"Compact RINEX", "out.crx", OutputForm::Plain, "Compact RINEX (.crx)" + hint},
      {"Compact RINEX in capitals", "OUT.CRX", OutputForm::Plain, "Compact RINEX (.CRX)" + hint},
      {"Compact RINEX, gzip", "dir/out.crx.gz", OutputForm::Plain, "Compact RINEX (.crx.gz)" + hint},
      {"RINEX 2 Compact name", "abmf1330.18d", OutputForm::Plain, "Compact RINEX (.18d)" + hint},
      {"RINEX 2 Compact name in capitals, .Z", "ABMF1330.18D.Z", OutputForm::Plain, "Unix compress (.Z)" + hint},
      {"RINEX 2 Compact name, gzip", "abmf1330.18D.gz", OutputForm::Plain, "Compact RINEX (.18D.gz)" + hint},
      {"Unix compress", "out.rnx.Z", OutputForm::Plain, "Unix compress (.Z)" + hint},
      {"bzip2", "out.rnx.bz2", OutputForm::Plain, "bzip2 (.bz2)" + hint},
      {"xz", "out.csv.xz", OutputForm::Plain, "xz (.xz)" + hint},
      {"zstd", "out.csv.zst", OutputForm::Plain, "zstd (.zst)" + hint},
      {"zip", "page.html.zip", OutputForm::Plain, "a zip archive (.zip)" + hint},
      {"tar", "logs.tar", OutputForm::Plain, "a tar archive (.tar)" + hint},
      {"tar, gzip", "logs.tar.gz", OutputForm::Plain, "a tar archive (.tar.gz)" + hint},
      {"tgz", "logs.TGZ", OutputForm::Plain, "a tar archive (.TGZ)" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = OutputFormOf(c.path);
    if (c.refused.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().What();
      EXPECT_EQ(*got, c.want);
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().What(), c.refused);
    EXPECT_EQ(got.error().code, ErrCode::Unsupported);
  }
}

}  // namespace
}  // namespace kavro::utils
