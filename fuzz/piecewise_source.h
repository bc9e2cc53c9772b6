#pragma once
// A byte source over a text in memory that hands it over in small pieces of varying size, as a
// pipe, a socket or a decompressor does. The fuzz targets read each input once whole and once
// through it: a reader that buffers or resumes wrongly reads the two differently.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/byte_source.h"

namespace kavro::fuzz {

class PiecewiseSource : public utils::ByteSource {
 public:
  /// Pieces of 1 to maxPiece bytes, their sizes drawn from seed.
  PiecewiseSource(std::string_view text, size_t maxPiece, uint32_t seed)
      : text_(text), maxPiece_(std::max<size_t>(maxPiece, 1)), state_(seed | 1) {}

  Result<size_t> Read(char* buf, size_t n) override {
    // xorshift32: cheap, and the same pieces for the same seed on every run.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    const size_t piece = 1 + state_ % maxPiece_;
    const size_t k = std::min({n, piece, text_.size() - pos_});
    std::copy_n(text_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string_view text_;
  size_t maxPiece_;
  uint32_t state_;
  size_t pos_ = 0;
};

}  // namespace kavro::fuzz
