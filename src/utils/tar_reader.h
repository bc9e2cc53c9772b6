#pragma once
// Reading tar archives (ustar, GNU long names, pax paths), plain or wrapped in gzip or bzip2.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::utils {

/// One member's header, as far as the readers need it.
struct TarHeader {
  std::string Name;       ///< full path inside the archive (long and pax names applied)
  char Typeflag = '0';    ///< '0' regular file, '5' directory, 'g' pax global header, ...
  std::int64_t Size = 0;  ///< content length, bytes
};

/// Walks the members of an archive read from a byte source it may own.
class TarReader {
 public:
  /// Reads src, which must outlive the reader; `owned` (a decompressor over the file) is kept
  /// alive with it.
  explicit TarReader(ByteSource& src, std::unique_ptr<ByteSource> owned = nullptr);
  ~TarReader();
  TarReader(const TarReader&) = delete;
  TarReader& operator=(const TarReader&) = delete;

  /// Moves to the next member, passing over what is left of the current one. ErrEOF() at the
  /// end of the archive; "tar archive: invalid header" for a damaged header,
  /// ErrUnexpectedEOF() for a cut archive.
  Result<TarHeader> Next();
  /// The content of the current member; valid until the next call of Next().
  ByteSource& Member();

 private:
  class MemberSource;
  Status skipRest();

  ByteSource* src_;
  std::unique_ptr<ByteSource> owned_;
  std::unique_ptr<MemberSource> member_;
  std::optional<Error> err_;
};

/// An archive reader over file: gzip for names ending in ".tgz" or ".tar.gz", bzip2 for ".tbz"
/// or ".tar.bz2" (compared case-sensitively), plain otherwise. file must outlive the reader.
Result<std::unique_ptr<TarReader>> NewTarFileReader(FileSource& file);

/// A line scanner over the current member of tar: decompressed for the extensions ".Z", ".gz"
/// and ".bz2", plain otherwise. Valid until tar moves on.
Result<LineScanner> NewCompressedTarFileScanner(TarReader& tar, std::string_view ext);

}  // namespace kavro::utils
