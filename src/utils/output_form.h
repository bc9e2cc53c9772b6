#pragma once
// What an output's name promises about its content. The tool reads plain, gzip, bzip2 and .Z
// files, Compact RINEX and tar archives, and tells them apart by their first bytes; its own
// outputs are plain text, or gzip where the name ends in ".gz". A name that promises anything
// else is refused before any input is read: plain text under a compressed name is a file that
// no reader (this tool's own included) takes for what it is.

#include <cstdint>
#include <string_view>

#include "common/error.h"

namespace kavro::utils {

/// How an output file is written.
enum class OutputForm : std::uint8_t {
  Plain,
  Gzip,  ///< one gzip member whose content is the plain output, byte for byte
};

/// The form the output named path asks for, by the end of its file name (letters of any case):
/// gzip for ".gz", plain for any other name and for standard output (""). A name that asks for
/// what the tool does not write gives an error saying what and how to name the output instead,
/// e.g. "Compact RINEX (.crx) cannot be written: outputs are plain text, or gzip where the name
/// ends in .gz": Compact RINEX (".crx", and the RINEX 2 name ".YYd"), another compression (".Z",
/// ".bz2", ".xz", ".zst", ".lz4", ".lzma"), an archive (".zip", ".7z", a tar archive ".tar",
/// ".tar.gz", ".tgz", ...), also under ".gz" (".crx.gz", ".tar.gz").
Result<OutputForm> OutputFormOf(std::string_view path);

}  // namespace kavro::utils
