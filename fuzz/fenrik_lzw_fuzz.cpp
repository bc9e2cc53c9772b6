// libFuzzer target for the .Z decoder. Besides crashes and sanitizer reports it checks that the
// result does not depend on how the input arrives or how the output is asked for: the decoder
// is resumable at any code, and a difference would mean lost or repeated bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fenrik/lzw.h"

namespace {

class MemInput : public kavro::fenrik::Input {
 public:
  MemInput(const uint8_t* d, size_t n, size_t step) : d_(d), n_(n), step_(step) {}
  std::ptrdiff_t Read(char* buf, size_t n) override {
    // The header comes with the first read, as from a file; later reads may be short.
    size_t k = std::min(n, n_ - pos_);
    if (pos_ > 0) k = std::min(k, step_);
    std::memcpy(buf, d_ + pos_, k);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }
  std::string ErrorText() const override { return {}; }

 private:
  const uint8_t* d_;
  size_t n_, pos_ = 0, step_;
};

constexpr size_t kMaxOut = 8 << 20;  // a few KB can expand to hundreds of MB; enough is seen by then

struct Outcome {
  std::string out;
  kavro::fenrik::Fault fault;
};

Outcome decode(const uint8_t* d, size_t n, size_t step, size_t chunk) {
  MemInput in(d, n, step);
  kavro::fenrik::Reader r(in);
  Outcome o{{}, kavro::fenrik::Fault::None};
  if (!r.Open()) return {{}, r.Failure()};
  std::string buf(chunk, '\0');
  while (o.out.size() < kMaxOut) {
    std::ptrdiff_t k = r.Read(buf.data(), buf.size());
    if (k < 0) {
      o.fault = r.Failure();
      break;
    }
    if (k == 0) break;
    o.out.append(buf.data(), static_cast<size_t>(k));
  }
  if (o.out.size() > kMaxOut) o.out.resize(kMaxOut);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Outcome a = decode(data, size, SIZE_MAX, 1 << 16);
  Outcome b = decode(data, size, 1 + size % 97, 1 + size % 4099);
  // A cut-off at kMaxOut may fall on different codes; compare what both produced.
  size_t common = std::min(a.out.size(), b.out.size());
  if (a.out.compare(0, common, b.out, 0, common) != 0) std::abort();
  if (a.out.size() < kMaxOut && b.out.size() < kMaxOut && (a.out.size() != b.out.size() || a.fault != b.fault))
    std::abort();
  return 0;
}
