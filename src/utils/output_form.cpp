#include "utils/output_form.h"

#include <array>
#include <cctype>

namespace kavro::utils {

namespace {

// True when s ends in end (given in lower case), letters compared in any case.
bool endsInNoCase(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  s.remove_prefix(s.size() - end.size());
  for (size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != end[i]) return false;
  }
  return true;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

struct Packed {
  std::string_view end;   ///< in lower case
  std::string_view what;  ///< as the message names it
};

// Compressions and archives, none of which the tool writes. A tar archive also hides under
// ".gz", taken off before these are looked for.
constexpr std::array kPacked = {
    Packed{".z", "Unix compress"},   Packed{".bz2", "bzip2"},         Packed{".xz", "xz"},
    Packed{".zst", "zstd"},          Packed{".lz4", "LZ4"},           Packed{".lzma", "LZMA"},
    Packed{".zip", "a zip archive"}, Packed{".7z", "a 7z archive"},   Packed{".tar", "a tar archive"},
    Packed{".tgz", "a tar archive"}, Packed{".tbz", "a tar archive"}, Packed{".tbz2", "a tar archive"},
    Packed{".txz", "a tar archive"},
};

// The length of the Compact RINEX ending of name (".crx", or the RINEX 2 file type ".YYd": two
// digits of the year and 'd'), or 0.
size_t compactEnding(std::string_view name) {
  if (endsInNoCase(name, ".crx")) return 4;
  const size_t n = name.size();
  if (n >= 4 && name[n - 4] == '.' && digit(name[n - 3]) && digit(name[n - 2]) &&
      (name[n - 1] == 'd' || name[n - 1] == 'D')) {
    return 4;
  }
  return 0;
}

Error unwritable(std::string_view what, std::string_view ending) {
  return Errorf(ErrCode::Unsupported,
                "%s (%s) cannot be written: outputs are plain text, or gzip where the name ends in .gz", what, ending);
}

}  // namespace

Result<OutputForm> OutputFormOf(std::string_view path) {
  std::string_view name = path;
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // What stands before a ".gz" is what the gzip member holds.
  std::string_view inner = name;
  const bool gzip = endsInNoCase(name, ".gz");
  if (gzip) inner.remove_suffix(3);
  // Named as the user wrote it, ".gz" included.
  const auto ending = [&](size_t len) { return name.substr(inner.size() - len); };
  if (const size_t len = compactEnding(inner); len != 0) {
    return std::unexpected(unwritable("Compact RINEX", ending(len)));
  }
  for (const Packed& p : kPacked) {
    if (endsInNoCase(inner, p.end)) return std::unexpected(unwritable(p.what, ending(p.end.size())));
  }
  return gzip ? OutputForm::Gzip : OutputForm::Plain;
}

}  // namespace kavro::utils
