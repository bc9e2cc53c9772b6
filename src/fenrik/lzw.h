#pragma once
// Decoder for Unix compress (".Z") data: adaptive LZW with 9- to 16-bit codes.
//
// It follows the reference uncompress step for step, buffer discipline included: the bit
// alignment after a code-width change or a clear code is counted from the start of the input
// window, so the window handling is part of the format.
//
// This header depends on the standard library only, so that the decoder can be built on its
// own (the fuzz target); the project's byte sources reach it through utils/decompress.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kavro::fenrik {

/// Where the compressed bytes come from.
class Input {
 public:
  virtual ~Input() = default;
  /// Reads up to n bytes into buf: the count, 0 at end of input, -1 when the read failed.
  virtual std::ptrdiff_t Read(char* buf, size_t n) = 0;
  /// Text of the failure behind the last -1 of Read.
  virtual std::string ErrorText() const = 0;
};

/// Why decoding stopped.
enum class Fault : std::uint8_t {
  None,
  Empty,      ///< the very first read delivered nothing: the source's end of input
  Source,     ///< the very first read failed: the source's own error stands
  BadMagic,   ///< "fenrik: Bad magic number "
  MaxBits,    ///< "fenrik: maxbits exceeded "
  FirstCode,  ///< "fenrik: Other error :-( "
  Corrupt,    ///< "fenrik: Corrupt input "
  Refill,     ///< a later read failed: "rsize(%d), insize(%d) len(inbuf)- iBufSize(%d): %s"
};

/// Streams the decoded bytes of one compress stream. Decoding happens as Read is called, a
/// slice at a time, so memory stays bounded whatever the size of the result.
class Reader {
 public:
  /// The reader does not own in; in must outlive the reader.
  explicit Reader(Input& in);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  /// Reads and checks the three header bytes. False on failure (see Failure()).
  bool Open();
  /// Decodes up to n bytes into out: the count, 0 at the end of the stream, -1 on failure.
  /// Bytes decoded before a failure are delivered first; the failure follows on the next call.
  std::ptrdiff_t Read(char* out, size_t n);

  Fault Failure() const { return fault_; }
  /// The message of the failure (empty while none); for Source/Empty the source's text.
  const std::string& ErrorText() const { return errText_; }

 private:
  struct Tables;
  enum class Phase : std::uint8_t { Shift, Decode, Done, Failed };

  bool fill();  // decodes into the staging buffer until it holds a slice or the stream ends
  bool fail(Fault f, std::string text);

  Input& in_;
  std::unique_ptr<Tables> t_;
  Phase phase_ = Phase::Failed;
  Fault fault_ = Fault::None;
  std::string errText_;

  // Code state, signed so that -1 can mean "no previous code".
  std::int64_t nBits_ = 9, maxBits_ = 0, maxMaxCode_ = 0, maxCode_ = 0, bitMask_ = 0;
  std::int64_t freeEnt_ = 0, oldCode_ = -1, finChar_ = 0;
  bool blockMode_ = false;
  // Input window.
  std::int64_t inSize_ = 0, posBits_ = 0, inBits_ = 0, rSize_ = 0;
  // Staging buffer of decoded bytes not yet handed out.
  size_t outBegin_ = 0, outEnd_ = 0;
};

}  // namespace kavro::fenrik
