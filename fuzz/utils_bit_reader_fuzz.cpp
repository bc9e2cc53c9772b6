// libFuzzer target for the bit reader: every read, signed or not, of any width at any position,
// agrees with a reading one bit at a time, and a read past the end returns 0, keeps the position
// and marks the reader failed.
//
// The first byte of the input drives the widths; the rest is the data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "utils/bit_reader.h"

namespace {

uint64_t naive(const uint8_t* d, size_t pos, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 1) | ((d[(pos + i) / 8] >> (7 - (pos + i) % 8)) & 1);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t seed = data[0] * 2654435761u + 1;
  const uint8_t* d = data + 1;
  const size_t n = size - 1;
  kavro::utils::BitReader br(std::span<const uint8_t>(d, n));
  size_t pos = 0;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    const unsigned w = (seed >> 16) % 65;  // 0..64
    const unsigned kind = (seed >> 24) % 3;
    if (pos + w > n * 8) {
      const size_t before = br.Pos();
      if (br.ReadBits64(w) != 0 || br.Pos() != before || !br.Failed()) std::abort();
      break;
    }
    const uint64_t want = naive(d, pos, w);
    int64_t got;
    if (kind == 0 || w <= 1) {
      got = static_cast<int64_t>(br.ReadBits64(w));
      if (static_cast<uint64_t>(got) != want) std::abort();
    } else if (kind == 1) {
      got = br.ReadBiti(w);
      const int64_t sext = w == 64 ? static_cast<int64_t>(want) : static_cast<int64_t>(want << (64 - w)) >> (64 - w);
      if (got != sext) std::abort();
    } else {
      got = br.ReadBitiS(w);
      const uint64_t mag = want & ((uint64_t{1} << (w - 1)) - 1);
      const int64_t sm = (want >> (w - 1)) ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag);
      if (got != sm) std::abort();
    }
    pos += w;
    if (br.Pos() != pos || br.Failed()) std::abort();
  }
  return 0;
}
