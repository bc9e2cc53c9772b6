#pragma once
// Bit fields of a byte buffer, most significant bit first: a field runs across byte boundaries
// in big-endian order, as RTCM 3 sends them.
//
// A read past the end of the buffer returns 0, moves nothing and marks the reader as failed
// (an unexpected end of input); the bits still pending stay readable by a shorter read. The
// message decoders rely on this: a message cut short reads zeros for its missing fields.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/error.h"

namespace kavro::utils {

class BitReader {
 public:
  BitReader() = default;
  /// A reader over data, which must outlive it.
  explicit BitReader(std::span<const uint8_t> data) : data_(data.data()), size_(data.size()) {}

  /// The next n bits (0..64) as an unsigned number; 0 when fewer than n bits are left.
  uint64_t ReadBits64(unsigned n) {
    if (n == 0) return 0;
    if (n > 64 || n > BitsLeft()) {
      failed_ = true;
      return 0;
    }
    // off + n must fit one 64-bit word: wider fields go in two pieces.
    if (n <= 57) return readShort(n);
    const uint64_t hi = readShort(n - 32);
    return (hi << 32) | readShort(32);
  }
  /// ReadBits64(n) as a signed number.
  int64_t ReadBits(unsigned n) { return static_cast<int64_t>(ReadBits64(n)); }
  /// The next n bits as two's complement: the sign bit, then n − 1 bits; n = 1 reads one
  /// unsigned bit. Widths up to 38 (the station coordinates) come back whole.
  int64_t ReadBiti(unsigned n) {
    if (n <= 1) return static_cast<int64_t>(ReadBits64(n));
    const uint64_t s = ReadBits64(1);
    const uint64_t m = ReadBits64(n - 1);
    // Unsigned arithmetic wraps where a 64-bit field's signed difference would overflow.
    return static_cast<int64_t>(m - (s << (n - 1)));
  }
  /// The next n bits as sign and magnitude (GLONASS): a set sign bit negates the n − 1 bit
  /// magnitude; a negative zero gives 0; n = 1 reads one unsigned bit.
  int64_t ReadBitiS(unsigned n) {
    if (n <= 1) return static_cast<int64_t>(ReadBits64(n));
    const uint64_t s = ReadBits64(1);
    const int64_t m = static_cast<int64_t>(ReadBits64(n - 1));
    return s ? -m : m;
  }

  /// The unexpected-end-of-input error once a read ran past the end, else null. Nothing
  /// clears it.
  const Error* Err() const;
  bool Failed() const { return failed_; }
  /// Bits read so far.
  size_t Pos() const { return pos_; }
  /// Bits not read yet.
  size_t BitsLeft() const { return size_ * 8 - pos_; }

 private:
  // n <= 57, enough bits known to be left.
  uint64_t readShort(unsigned n) {
    const size_t byte = pos_ >> 3;
    const unsigned off = pos_ & 7;
    uint64_t w;
    if (byte + 8 <= size_) {
      // A whole 64-bit word at hand: one load, then the field shifted to the bottom.
      std::memcpy(&w, data_ + byte, 8);
      w = __builtin_bswap64(w);
    } else {
      w = tailWord(byte);
    }
    pos_ += n;
    return (w << off) >> (64 - n);
  }
  /// The bytes from byte to the end, zero-filled to a big-endian 64-bit word.
  uint64_t tailWord(size_t byte) const;

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;  ///< bytes
  size_t pos_ = 0;   ///< bits
  bool failed_ = false;
};

}  // namespace kavro::utils
