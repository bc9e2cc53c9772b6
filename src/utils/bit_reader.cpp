#include "utils/bit_reader.h"

#include <cstring>

#include "utils/byte_source.h"

namespace kavro::utils {

uint64_t BitReader::readShort(unsigned n) {
  const size_t byte = pos_ >> 3;
  const unsigned off = pos_ & 7;
  uint64_t w;
  if (byte + 8 <= size_) {
    // Whole 64-bit word at hand: one load, then shift the field to the bottom.
    std::memcpy(&w, data_ + byte, 8);
    w = __builtin_bswap64(w);
  } else {
    w = 0;
    for (size_t i = 0; i < 8; ++i) w = (w << 8) | (byte + i < size_ ? data_[byte + i] : 0);
  }
  pos_ += n;
  return (w << off) >> (64 - n);
}

uint64_t BitReader::ReadBits64(unsigned n) {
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

int64_t BitReader::ReadBiti(unsigned n) {
  if (n <= 1) return static_cast<int64_t>(ReadBits64(n));
  const uint64_t s = ReadBits64(1);
  const uint64_t m = ReadBits64(n - 1);
  // Unsigned arithmetic wraps where a 64-bit field's signed difference would overflow.
  return static_cast<int64_t>(m - (s << (n - 1)));
}

int64_t BitReader::ReadBitiS(unsigned n) {
  if (n <= 1) return static_cast<int64_t>(ReadBits64(n));
  const uint64_t s = ReadBits64(1);
  const int64_t m = static_cast<int64_t>(ReadBits64(n - 1));
  return s ? -m : m;
}

const Error* BitReader::Err() const { return failed_ ? &ErrUnexpectedEOF() : nullptr; }

}  // namespace kavro::utils
