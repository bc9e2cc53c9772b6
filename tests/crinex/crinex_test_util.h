#pragma once
// Helpers of the Compact RINEX tests: whole inputs through the input layer, and a RINEX reading of plain twins to
// compare decoded epochs with.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "crinex/scanner.h"
#include "utils/byte_source.h"

namespace kavro::crinex::testutil {

/// A RINEX header line without its line end: the body padded or cut to 60 columns, the label.
inline std::string HeaderText(std::string body, std::string_view label) {
  body.resize(60, ' ');
  return body + std::string(label);
}

/// The whole text of a file, decompressed by the input layer (plain, .Z, gzip, bzip2); empty
/// when it cannot be read.
std::string ReadAll(const std::filesystem::path& p);
/// The regular members of a tar archive (plain, gzip or bzip2): name → content.
std::vector<std::pair<std::string, std::string>> TarMembers(const std::filesystem::path& p);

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
