#pragma once
// Helpers of the Compact RINEX tests: a byte source over any file zlib can read (plain or
// gzip), and a RINEX reading of plain twins to compare decoded epochs with.

#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "crinex/scanner.h"
#include "utils/byte_source.h"

namespace kavro::crinex::testutil {

/// Plain or gzip file through zlib (gzread passes plain files through unchanged).
class GzFileSource : public utils::ByteSource {
 public:
  explicit GzFileSource(const std::filesystem::path& p) : f_(gzopen(p.c_str(), "rb")) {}
  ~GzFileSource() override {
    if (f_) gzclose(f_);
  }
  bool ok() const { return f_ != nullptr; }
  Result<size_t> Read(char* buf, size_t n) override {
    const int r = gzread(f_, buf, static_cast<unsigned>(n));
    if (r < 0) return Fail(Error("gzread failed"));
    return static_cast<size_t>(r);
  }

 private:
  gzFile f_;
};

/// The whole decompressed text of a file.
std::string ReadAll(const std::filesystem::path& p);

/// A value as the Compact RINEX expander writes it: no leading zero below one unit
/// ("-.123"), right-aligned in width.
std::string FormatFixed(int64_t v, int decimals, int width);

/// Decodes a whole Compact RINEX text; every warning is collected. Without render only the
/// epochs are counted (every value is still handed out).
struct Decoded {
  std::string header;
  std::string version;
  std::vector<std::string> lines;  ///< RINEX data lines rebuilt from the epochs (see Render)
  std::vector<Warning> warnings;
  std::optional<Error> err;
  size_t epochs = 0;
};
Decoded DecodeText(const std::string& crx, bool render = true);

/// The data section of a plain RINEX observation text in the same rendering: event records
/// (flag 2 and above) left out, every line right-trimmed.
std::vector<std::string> PlainDataLines(const std::string& rnx, bool rinex2);
/// The header of a plain RINEX text, END OF HEADER included, each line ended by '\n'.
std::string PlainHeader(const std::string& rnx);

}  // namespace kavro::crinex::testutil
