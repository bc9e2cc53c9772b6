/*
 * BitReader's out-of-line parts: the zero-padded end word and the failure error.
 */
#include "utils/bit_reader.h"

#include "utils/byte_source.h"

namespace kavro::utils {

uint64_t BitReader::tailWord(size_t byte) const {
  uint64_t w = 0;
  // Bytes at or past size_ shift in as zeros at the low end of the word.
  for (size_t i = 0; i < 8; ++i) w = (w << 8) | (byte + i < size_ ? data_[byte + i] : 0);
  return w;
}

const Error* BitReader::Err() const { return failed_ ? &ErrUnexpectedEOF() : nullptr; }

}  // namespace kavro::utils
