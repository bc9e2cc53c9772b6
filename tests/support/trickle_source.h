#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "utils/byte_source.h"

namespace kavro::testing {

/// Hands out its text at most `step` bytes per read, as a pipe, a tar member or a decompressor
/// may, then ends, or fails with `endErr` when one is given: what reads it must not depend on
/// how the input arrives.
class TrickleSource : public utils::ByteSource {
 public:
  explicit TrickleSource(std::string text, size_t step = 1, std::optional<Error> endErr = std::nullopt)
      : text_(std::move(text)), step_(step), endErr_(std::move(endErr)) {}

  Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == text_.size()) {
      if (endErr_) return Fail(*endErr_);
      return size_t{0};
    }
    const size_t k = std::min({n, step_, text_.size() - pos_});
    text_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string text_;
  size_t step_;
  size_t pos_ = 0;
  std::optional<Error> endErr_;
};

}  // namespace kavro::testing
