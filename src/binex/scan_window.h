#pragma once
// The bytes of a record stream from the record loop's position on, read ahead as far as the
// longest record whose checksum is a CRC, together with the running XOR, CRC-16 and CRC-32 values
// of the positions the loop asks about.
//
// In damaged input every byte may start a candidate record that claims up to a megabyte, and
// candidates overlap. Checking each from its bytes would cost the length it claims, per byte of
// input. The running values are computed once per byte instead, and the checksum of the bytes
// between two positions follows from the values at the two ends (Crc16Shift, Crc32Shift), so a
// candidate costs a few dozen table look-ups whatever it claims.
//
// The running values are kept only at checkpoints kStep bytes apart, computed a block at a time:
// keeping them at every byte cost a chain of table look-ups and seven bytes of stores per byte
// passed. The value at any other position follows from the checkpoint before it and fewer than
// kStep bytes. Each kind runs on its own, over the bytes its candidates reach: those of XOR and
// CRC-16 cover a few KiB at most, so in random bytes most of the input needs the CRC-32 alone.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "binex/byte_reader.h"
#include "binex/framing.h"
#include "common/error.h"

namespace kavro::binex {

/// Whether b starts a forward-readable record: 0xC2, 0xE2, 0xC8 or 0xE8, which are 0xC2 and
/// 0xC8 with bit 5 ignored.
constexpr bool IsSyncByte(std::uint8_t b) { return (b & 0xDF) == 0xC2 || (b & 0xDF) == 0xC8; }

class ScanWindow {
 public:
  /// Bytes the window holds beyond the loop's position at most: a record whose head and message
  /// stay below 2^20 bytes (the longest with a CRC), its sync byte and checksum, and one more.
  static constexpr std::uint64_t kSpan = (std::uint64_t{1} << 20) + 16;

  /// The input from r.Offset() to its end; r must outlive the window.
  explicit ScanWindow(ByteReader& r);
  ~ScanWindow();
  ScanWindow(const ScanWindow&) = delete;
  ScanWindow& operator=(const ScanWindow&) = delete;

  /// Offset of the end of the input.
  std::uint64_t End() const { return end_; }

  /// Forgets the bytes before pos; a pos beyond what was read starts the window afresh there.
  void Drop(std::uint64_t pos);
  /// Reads ahead so that the bytes up to `to` (clipped to End()) are held; to may lie at most
  /// kSpan past the position of the last Drop. Errors: the reader's.
  Status Fill(std::uint64_t to);
  /// Offset of the end of the bytes held.
  std::uint64_t Held() const { return hi_; }
  /// A byte that Fill made available.
  std::uint8_t At(std::uint64_t pos) const { return buf_[pos & (cap_ - 1)]; }
  /// Bytes [pos, pos + out.size()) that Fill made available.
  void Copy(std::uint64_t pos, std::span<std::uint8_t> out) const;
  /// The first position from pos on whose byte is a sync byte (0xC2, 0xE2, 0xC8, 0xE8), or
  /// Held() when none of the bytes held is; pos at least that of the last Drop.
  std::uint64_t NextSync(std::uint64_t pos) const {
    // Sync bytes a few bytes apart (crafted heads) are found here, without the word loop.
    for (const std::uint64_t near = std::min(pos + 4, hi_); pos < near; ++pos) {
      if (IsSyncByte(At(pos))) return pos;
    }
    return nextSyncFar(pos);
  }

  /// Whether the running values of a kind already reach from `from` to `to`, so that Rolling
  /// costs no reading ahead.
  bool Covers(ChecksumKind kind, std::uint64_t from, std::uint64_t to) const;
  /// The checksum of bytes [from, to) from the running values (XOR; CRC-16; CRC-32 with its
  /// length fed in and complemented); to - from below 2^20 and the bytes up to `to` filled.
  std::uint32_t Rolling(ChecksumKind kind, std::uint64_t from, std::uint64_t to);
  /// The same computed from the bytes themselves.
  std::uint32_t Direct(ChecksumKind kind, std::uint64_t from, std::uint64_t to) const;

  /// How far past the loop's position RollingAhead reaches.
  static constexpr std::uint64_t kAhead = std::uint64_t{1} << 19;
  /// Rolling for bytes [from, to) ahead of the loop's position at (at <= from, to - at at most
  /// kAhead, the bytes up to `to` filled), so that the running values still serve every position
  /// from `at` on: a look ahead never makes the loop compute them again.
  std::uint32_t RollingAhead(ChecksumKind kind, std::uint64_t at, std::uint64_t from, std::uint64_t to);

  /// Reads bytes [pos, pos + out.size()) wherever they are, held or not. Errors: the reader's,
  /// and the end of input.
  Status ReadOut(std::uint64_t pos, std::span<std::uint8_t> out);
  /// The MD5 digest of bytes [from, to): those held where they lie, the rest read straight from
  /// the input in pieces.
  Result<std::array<std::uint8_t, 16>> Md5Of(std::uint64_t from, std::uint64_t to);

 private:
  static constexpr std::uint64_t kBuf = std::uint64_t{1} << 21;     // ring of bytes: kSpan and a read ahead
  static constexpr std::uint64_t kRead = 256 << 10;                 // bytes read at a time
  static constexpr std::uint64_t kStates = std::uint64_t{1} << 20;  // positions the running values reach back over
  static constexpr std::uint64_t kStep = 64;                        // bytes from one checkpoint to the next
  // Checkpoints kept, a ring: those of the kStates positions before the front and the one before
  // them, rounded up to a power of two.
  static constexpr std::uint64_t kMarks = 2 * kStates / kStep;

  // The running values of one checksum kind at checkpoints: number k at origin + k * kStep, over
  // the bytes from origin; those [0, marked) are made, the last of them at or before front.
  struct Track {
    std::unique_ptr<std::uint32_t[]> marks;  // a ring of kMarks, made on first use
    std::uint64_t origin = 0, front = 0, marked = 0;
    bool started = false;
  };

  // NextSync past its first bytes, eight bytes at a time.
  std::uint64_t nextSyncFar(std::uint64_t pos) const;
  Track& track(ChecksumKind kind) { return tracks_[static_cast<size_t>(kind)]; }
  // Whether the track's checkpoints reach back to from: the one before it is kept, and so are the
  // bytes from it on (the ring of bytes has not yet reused them).
  bool reaches(const Track& t, std::uint64_t from) const;
  // Computes the track's checkpoints up to position to, starting afresh at from when they do not
  // reach back to it.
  void advance(ChecksumKind kind, std::uint64_t from, std::uint64_t to);
  // The running value of the track at pos (origin <= pos <= front, reaches(pos)): that of the
  // checkpoint before pos, continued over the bytes between.
  std::uint32_t valueAt(ChecksumKind kind, std::uint64_t pos);
  // The checksum of bytes [from, to) from the running values, which reach over both ends.
  std::uint32_t between(ChecksumKind kind, std::uint64_t from, std::uint64_t to);
  // The running value v of a kind continued over bytes [from, to), which are held.
  std::uint32_t feed(ChecksumKind kind, std::uint32_t v, std::uint64_t from, std::uint64_t to) const;

  ByteReader& r_;
  std::uint64_t end_ = 0;
  std::uint64_t cap_ = kBuf;             // size of the ring, a power of two
  std::unique_ptr<std::uint8_t[]> buf_;  // pages are touched only as far as the input goes
  std::uint64_t lo_ = 0, hi_ = 0;        // bytes [lo_, hi_) are held
  std::array<Track, 3> tracks_;          // XOR, CRC-16, CRC-32 (clean input never needs them)
  std::vector<std::uint8_t> piece_;  // for reading what the window does not hold
};

}  // namespace kavro::binex
