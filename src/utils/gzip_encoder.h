#pragma once
// Bytes turned into one gzip member (RFC 1952) as they come, for an output named ".gz". The
// header carries no name and no time (MTIME 0), so the same bytes always give the same file.

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kavro::utils {

class GzipEncoder {
 public:
  /// Deflate at the level gzip itself uses by default (6). "gzip: out of memory" when the
  /// compressor cannot be set up.
  static Result<std::unique_ptr<GzipEncoder>> New();
  ~GzipEncoder();
  GzipEncoder(const GzipEncoder&) = delete;
  GzipEncoder& operator=(const GzipEncoder&) = delete;

  /// Compresses in; what is ready is appended to out (often nothing: the compressor keeps up to
  /// a window of input before it emits a block).
  Status Add(std::string_view in, std::string& out);
  /// Ends the member: the rest of the compressed data, then the CRC-32 and the length of all
  /// that was added, appended to out. Nothing can be added afterwards.
  Status Finish(std::string& out);

 private:
  struct Stream;
  explicit GzipEncoder(std::unique_ptr<Stream> s);
  Status run(std::string_view in, bool finish, std::string& out);

  std::unique_ptr<Stream> s_;
};

}  // namespace kavro::utils
