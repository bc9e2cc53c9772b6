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

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "binex/byte_reader.h"
#include "binex/framing.h"
#include "common/error.h"

namespace kavro::binex {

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

  /// Whether the running values already reach from `from` to `to`, so that Rolling costs no
  /// reading ahead.
  bool Covers(std::uint64_t from, std::uint64_t to) const;
  /// The checksum of bytes [from, to) from the running values (XOR; CRC-16; CRC-32 with its
  /// length fed in and complemented); to - from below 2^20 and the bytes up to `to` filled.
  std::uint32_t Rolling(ChecksumKind kind, std::uint64_t from, std::uint64_t to);
  /// The same computed from the bytes themselves.
  std::uint32_t Direct(ChecksumKind kind, std::uint64_t from, std::uint64_t to) const;

  /// Reads bytes [pos, pos + out.size()) wherever they are, held or not. Errors: the reader's,
  /// and the end of input.
  Status ReadOut(std::uint64_t pos, std::span<std::uint8_t> out);
  /// The MD5 digest of bytes [from, to), read straight from the input in pieces.
  Result<std::array<std::uint8_t, 16>> Md5Of(std::uint64_t from, std::uint64_t to);

 private:
  static constexpr std::uint64_t kBuf = std::uint64_t{1} << 21;     // ring of bytes: kSpan and a read ahead
  static constexpr std::uint64_t kRead = 256 << 10;                 // bytes read at a time
  static constexpr std::uint64_t kStates = std::uint64_t{1} << 20;  // running values kept

  // Running values at every position (origin_, front_], each over the bytes from origin_.
  struct Sums {
    std::unique_ptr<std::uint32_t[]> crc32 = std::make_unique_for_overwrite<std::uint32_t[]>(kStates);
    std::unique_ptr<std::uint16_t[]> crc16 = std::make_unique_for_overwrite<std::uint16_t[]>(kStates);
    std::unique_ptr<std::uint8_t[]> xor8 = std::make_unique_for_overwrite<std::uint8_t[]>(kStates);
  };

  // Computes the running values up to position to, starting afresh at from when they do not
  // reach back to it.
  void advance(std::uint64_t from, std::uint64_t to);

  ByteReader& r_;
  std::uint64_t end_ = 0;
  std::uint64_t cap_ = kBuf;             // size of the ring, a power of two
  std::unique_ptr<std::uint8_t[]> buf_;  // pages are touched only as far as the input goes
  std::uint64_t lo_ = 0, hi_ = 0;        // bytes [lo_, hi_) are held
  std::unique_ptr<Sums> sums_;           // made on first use: clean input never needs them
  std::uint64_t origin_ = 0, front_ = 0;
  bool started_ = false;
  std::vector<std::uint8_t> piece_;  // for reading what the window does not hold
};

}  // namespace kavro::binex
