/*
 * Holds a window [lo_, hi_) of the input in a power-of-two ring of bytes and answers checksum
 * questions about any byte range in it. Fill reads ahead, Drop releases bytes behind the scan, and
 * ReadOut and Md5Of fall back to reading the input directly outside the window. Each checksum kind
 * has a Track of running values saved every kStep bytes, so Rolling and between can get the
 * checksum of any range near the front from two saved values. The scan calls Drop and Fill before
 * asking about a position, since Copy and the tracks read only from the ring.
 */
#include "binex/scan_window.h"

#include <md5.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "binex/checksum.h"
#include "utils/byte_source.h"

namespace kavro::binex {

// With 10000 bytes left, cap_ is bit_ceil(10000) = 16384 unless kBuf is smaller; a power of two
// lets every position map to the ring by masking with cap_ - 1.
ScanWindow::ScanWindow(ByteReader& r)
    : r_(r),
      end_(r.Offset() + r.Remaining()),
      // An input smaller than the ring fits in a ring of its own size: positions never wrap.
      cap_(std::min(kBuf, std::bit_ceil(std::max<std::uint64_t>(r.Remaining(), 4096)))),
      buf_(std::make_unique_for_overwrite<std::uint8_t[]>(cap_)),
      lo_(r.Offset()),
      hi_(r.Offset()) {}

ScanWindow::~ScanWindow() = default;

// A position past everything held empties the window there, so the next Fill reads from pos and
// not from the old hi_.
void ScanWindow::Drop(std::uint64_t pos) {
  if (pos >= hi_) {
    lo_ = hi_ = pos;
  } else if (pos > lo_) {
    lo_ = pos;
  }
}

Status ScanWindow::Fill(std::uint64_t to) {
  to = std::min(to, end_);
  while (hi_ < to) {
    const std::uint64_t at = hi_ & (cap_ - 1);
    // Limits the read to the free room (so bytes from lo_ on are not overwritten), to the end of
    // the ring before it wraps, and to the input's end.
    const std::uint64_t n = std::min({kRead, cap_ - (hi_ - lo_), cap_ - at, end_ - hi_});
    auto got = r_.ReadAt(std::span(buf_.get() + at, static_cast<size_t>(n)), hi_);
    if (!got) return Fail(got.error());
    // The input ended early (a file cut while it was read): it ends here.
    if (*got == 0) {
      end_ = hi_;
      break;
    }
    hi_ += *got;
  }
  return {};
}

// The range must lie within [lo_, hi_); it is copied in at most two pieces when it wraps the ring.
void ScanWindow::Copy(std::uint64_t pos, std::span<std::uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = (pos + done) & (cap_ - 1);
    const size_t n = std::min<size_t>(out.size() - done, static_cast<size_t>(cap_ - at));
    std::memcpy(out.data() + done, buf_.get() + at, n);
    done += n;
  }
}

std::uint64_t ScanWindow::nextSyncFar(std::uint64_t pos) const {
  // Damaged input is mostly bytes that start nothing: looked at eight at a time. A sync byte is
  // 0xC2 or 0xC8 with bit 5 ignored, so the bytes of the word masked so and xored with either
  // are zero exactly where one is.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLow7 = 0x7F * kOnes;
  // Marks the high bit of each byte of v that is zero and of no other byte.
  const auto zeroBytes = [](std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v) & ~kLow7; };
  while (pos < hi_) {
    const std::uint64_t at = pos & (cap_ - 1);
    const std::uint8_t* q = buf_.get() + at;
    const size_t n = static_cast<size_t>(std::min(hi_ - pos, cap_ - at));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, q + i, 8);
      // On big-endian hosts the word is swapped so that its lowest bits hold the first byte in
      // memory, as countr_zero below expects.
      if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
      w &= 0xDF * kOnes;
      const std::uint64_t hit = zeroBytes(w ^ (0xC2 * kOnes)) | zeroBytes(w ^ (0xC8 * kOnes));
      // A hit in the byte at index 3 of the word sets bit 31, and 31 / 8 gives that offset of 3.
      if (hit != 0) return pos + i + static_cast<std::uint64_t>(std::countr_zero(hit) / 8);
    }
    for (; i < n; ++i) {
      if (IsSyncByte(q[i])) return pos + i;
    }
    pos += n;
  }
  return hi_;
}

// The saved mark at or before from must still lie in the ring, since valueAt feeds the bytes from
// that mark to from out of the buffer.
bool ScanWindow::reaches(const Track& t, std::uint64_t from) const {
  if (!t.started || from < t.origin || from > t.front || t.front - from >= kStates) return false;
  const std::uint64_t mark = from - (from - t.origin) % kStep;
  return mark + cap_ >= hi_;
}

bool ScanWindow::Covers(ChecksumKind kind, std::uint64_t from, std::uint64_t to) const {
  if (kind == ChecksumKind::Md5) return false;
  const Track& t = tracks_[static_cast<size_t>(kind)];
  return to <= t.front && reaches(t, from);
}

std::uint32_t ScanWindow::feed(ChecksumKind kind, std::uint32_t v, std::uint64_t from, std::uint64_t to) const {
  // In pieces that do not wrap the ring of bytes.
  for (std::uint64_t p = from; p < to;) {
    const std::uint64_t at = p & (cap_ - 1);
    const size_t n = static_cast<size_t>(std::min(to - p, cap_ - at));
    const std::span<const std::uint8_t> piece(buf_.get() + at, n);
    switch (kind) {
      case ChecksumKind::Xor8: v ^= Xor8(piece); break;
      case ChecksumKind::Crc16: v = Crc16(piece, static_cast<std::uint16_t>(v)); break;
      case ChecksumKind::Crc32: v = Crc32Update(piece, v); break;
      case ChecksumKind::Md5: break;
    }
    p += n;
  }
  return v;
}

// marks[k] holds the running value over [origin, origin + k*kStep). A range the track cannot reach
// restarts it at from. When to - origin is 2.5 steps, want is 3, so marks 0 to 2 are filled.
void ScanWindow::advance(ChecksumKind kind, std::uint64_t from, std::uint64_t to) {
  Track& t = track(kind);
  if (!t.marks) t.marks = std::make_unique_for_overwrite<std::uint32_t[]>(kMarks);
  constexpr std::uint64_t m = kMarks - 1;
  if (!reaches(t, from)) {
    t.origin = t.front = from;
    t.marks[0] = 0;
    t.marked = 1;
    t.started = true;
  }
  if (to <= t.front) return;
  const std::uint64_t want = (to - t.origin) / kStep + 1;
  std::uint32_t v = t.marks[(t.marked - 1) & m];
  for (; t.marked < want; ++t.marked) {
    const std::uint64_t end = t.origin + t.marked * kStep;
    v = feed(kind, v, end - kStep, end);
    t.marks[t.marked & m] = v;
  }
  t.front = to;
}

// Reads the mark at or before pos and feeds the remaining bytes of that step.
std::uint32_t ScanWindow::valueAt(ChecksumKind kind, std::uint64_t pos) {
  const Track& t = track(kind);
  const std::uint64_t k = (pos - t.origin) / kStep;
  return feed(kind, t.marks[k & (kMarks - 1)], t.origin + k * kStep, pos);
}

std::uint32_t ScanWindow::Rolling(ChecksumKind kind, std::uint64_t from, std::uint64_t to) {
  if (kind == ChecksumKind::Md5) return 0;
  advance(kind, from, to);
  return between(kind, from, to);
}

std::uint32_t ScanWindow::RollingAhead(ChecksumKind kind, std::uint64_t at, std::uint64_t from, std::uint64_t to) {
  if (kind == ChecksumKind::Md5) return 0;
  // Made to reach from `at`, not from `from`: started afresh at `from`, the running values would
  // no longer reach the positions between, where the loop goes on.
  advance(kind, at, to);
  return between(kind, from, to);
}

// For XOR the prefix values cancel. For a CRC, the value before from is shifted over the n bytes
// between and removed from the value at to.
std::uint32_t ScanWindow::between(ChecksumKind kind, std::uint64_t from, std::uint64_t to) {
  const std::uint32_t a = valueAt(kind, from);
  const std::uint32_t b = valueAt(kind, to);
  const std::uint64_t n = to - from;
  switch (kind) {
    case ChecksumKind::Xor8: return a ^ b;
    case ChecksumKind::Crc16: return b ^ Crc16Shift(static_cast<std::uint16_t>(a), n);
    case ChecksumKind::Crc32: return Crc32Finish(b ^ Crc32Shift(a, n), n);
    case ChecksumKind::Md5: break;
  }
  return 0;
}

// Sums the range from a zero start without touching the tracks, for ranges the tracks do not
// cover.
std::uint32_t ScanWindow::Direct(ChecksumKind kind, std::uint64_t from, std::uint64_t to) const {
  const std::uint32_t v = feed(kind, 0, from, to);
  return kind == ChecksumKind::Crc32 ? Crc32Finish(v, to - from) : v;
}

// A short read gives ErrEOF when nothing was read and ErrUnexpectedEOF otherwise.
Status ScanWindow::ReadOut(std::uint64_t pos, std::span<std::uint8_t> out) {
  if (pos >= lo_ && pos + out.size() <= hi_) {
    Copy(pos, out);
    return {};
  }
  auto got = r_.ReadAt(out, pos);
  if (!got) return Fail(got.error());
  if (*got < out.size()) return Fail(*got == 0 ? utils::ErrEOF() : utils::ErrUnexpectedEOF());
  return {};
}

// Never calls Fill, so hashing a long record leaves the window where the scan needs it.
Result<std::array<std::uint8_t, 16>> ScanWindow::Md5Of(std::uint64_t from, std::uint64_t to) {
  piece_.resize(kRead);
  MD5_CTX ctx;
  MD5Init(&ctx);
  for (std::uint64_t p = from; p < to;) {
    // What the window holds is hashed where it lies, without reading it again.
    if (p >= lo_ && p < hi_) {
      const std::uint64_t at = p & (cap_ - 1);
      // Stops at hi_, so bytes beyond the window are read in pieces of kRead below.
      const size_t n = static_cast<size_t>(std::min({to - p, hi_ - p, cap_ - at}));
      MD5Update(&ctx, buf_.get() + at, n);
      p += n;
      continue;
    }
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(kRead, to - p));
    if (auto st = ReadOut(p, std::span(piece_.data(), n)); !st) return Fail(st.error());
    MD5Update(&ctx, piece_.data(), n);
    p += n;
  }
  std::array<std::uint8_t, 16> d{};
  MD5Final(d.data(), &ctx);
  return d;
}

}  // namespace kavro::binex
