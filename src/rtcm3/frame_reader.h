#pragma once
// RTCM 3 transport frames from a byte stream:
//
//   0xD3 | 6 reserved bits, 10-bit length L | L payload bytes | 3 CRC-24Q bytes
//
// Bytes between frames (other protocols, line noise) are skipped. A frame whose CRC does not
// match is dropped with a warning and the search goes on at the byte after its 0xD3, so a
// 0xD3 inside other data that looks like a preamble costs nothing but that byte; a candidate
// whose announced length runs past the end of the input is treated the same way. What the
// end of the input cuts off is reported once when no frame follows it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {

/// Longest frame: 3 header bytes, 1023 payload bytes, 3 CRC bytes.
inline constexpr size_t kMaxFrameBytes = 3 + 1023 + 3;

/// What the reader met in one input.
struct FrameStats {
  uint64_t Frames = 0;        ///< frames that passed the CRC check
  uint64_t CrcErrors = 0;     ///< candidates dropped for their CRC
  uint64_t SkippedBytes = 0;  ///< bytes outside any good frame (CRC failures included)
  uint64_t Bytes = 0;         ///< bytes read
};

class FrameReader {
 public:
  /// Reads src (not owned) in chunks; name is the input's name in messages.
  FrameReader(utils::ByteSource& src, std::string name);
  /// Reads the whole input held in memory (not copied; it must outlive the reader and the
  /// payloads it hands out).
  FrameReader(std::span<const uint8_t> input, std::string name);

  /// Advances to the next frame whose CRC matches; false at the end of the input or on a read
  /// error (Err()).
  bool Next();
  /// The payload of the current frame; valid until the next call of Next() (over memory: as
  /// long as the input).
  std::span<const uint8_t> Payload() const { return payload_; }
  /// Number of the current candidate frame, counted from 0 over every candidate whose length
  /// fitted the input (CRC failures included).
  int64_t Block() const { return block_; }
  /// Byte offset of the current frame's preamble in the input.
  uint64_t Offset() const { return offset_; }
  /// The read error that stopped the reader, or null at the end of the input.
  const Error* Err() const { return err_ ? &*err_ : nullptr; }
  const FrameStats& Stats() const { return stats_; }

 private:
  /// Makes at least n bytes available from begin_ unless the input ends first; false on a
  /// read error.
  bool ensure(size_t n);
  void skip(size_t n);
  void reportCut();

  utils::ByteSource* src_ = nullptr;  ///< null: the whole input is at data_
  std::string name_;
  std::vector<uint8_t> buf_;
  const uint8_t* data_ = nullptr;  ///< buf_, or the input held in memory
  size_t begin_ = 0, end_ = 0;
  uint64_t base_ = 0;  ///< input offset of data_[0]
  bool eof_ = false;
  std::optional<Error> err_;
  std::span<const uint8_t> payload_;
  int64_t block_ = -1;
  uint64_t offset_ = 0;
  std::optional<uint64_t> cutAt_;  ///< offset of a frame cut off by the end, none after it
  int64_t cutLen_ = -1;            ///< the payload length it announced; -1: cut in its header
  FrameStats stats_;
};

}  // namespace kavro::rtcm3
