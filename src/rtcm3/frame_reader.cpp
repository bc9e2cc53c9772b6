/*
 * Cuts RTCM 3 frames out of a byte stream, read in chunks from a source or from memory held whole.
 * Next() finds a preamble byte, reads the 10-bit length, has ensure() buffer the whole frame and
 * checks its CRC-24Q. On any failure it drops that one byte and searches on. ensure() moves the
 * unread tail to the front of buf_ before reading more, and base_ keeps the input offset of
 * buf_[0]. A frame the end of the input cuts off is recorded in cutAt_ and is reported only when
 * no good frame follows it.
 */
#include "rtcm3/frame_reader.h"

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "rtcm3/crc24q.h"

namespace kavro::rtcm3 {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint8_t kPreamble = 0xD3;

}  // namespace

FrameReader::FrameReader(utils::ByteSource& src, std::string name) : src_(&src), name_(std::move(name)) {
  // Sized so that the unread tail, which is at most one maximal frame, plus a full chunk read
  // always fit after compaction.
  buf_.resize(kChunk + kMaxFrameBytes);
  data_ = buf_.data();
}

// eof_ starts true so ensure() never reads or compacts. Bytes is set here because ensure() never
// counts them.
FrameReader::FrameReader(std::span<const uint8_t> input, std::string name)
    : name_(std::move(name)), data_(input.data()), end_(input.size()), eof_(true) {
  stats_.Bytes = input.size();
}

bool FrameReader::ensure(size_t n) {
  // At the end of the input this returns true with fewer than n bytes, so callers must check end_
  // - begin_ themselves.
  if (end_ - begin_ >= n || eof_) return true;
  if (begin_ > 0) {
    // Compaction keeps base_ + begin_ equal to the input offset, which Offset() and cutAt_ rely
    // on.
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    base_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < n && !eof_) {
    auto r = src_->Read(reinterpret_cast<char*>(buf_.data() + end_), buf_.size() - end_);
    if (!r) {
      err_ = r.error();
      return false;
    }
    if (*r == 0) eof_ = true;
    end_ += *r;
    stats_.Bytes += *r;
  }
  return true;
}

void FrameReader::skip(size_t n) {
  begin_ += n;
  stats_.SkippedBytes += n;
}

void FrameReader::reportCut() {
  if (!cutAt_) return;
  // Bytes counted from the cut frame's preamble to the end. Example: cut at 1000 with Bytes 1010
  // and length 20 reports "10 of 26 bytes".
  const uint64_t have = stats_.Bytes - *cutAt_;
  if (cutLen_ >= 0) {
    logger::Warnf("%s: input ends inside a frame at offset %d (%d of %d bytes); the frame is dropped\n", name_, *cutAt_,
                  have, cutLen_ + 6);
  } else {
    logger::Warnf("%s: input ends inside a frame header at offset %d; the frame is dropped\n", name_, *cutAt_);
  }
  cutAt_.reset();
}

bool FrameReader::Next() {
  payload_ = {};
  for (;;) {
    if (!ensure(1)) return false;
    if (begin_ == end_) {
      reportCut();
      return false;
    }
    const uint8_t* p = data_ + begin_;
    // Every byte before the next 0xD3 is skipped at once. With none found, the whole buffer is
    // skipped and the loop reads more.
    const auto* hit = static_cast<const uint8_t*>(std::memchr(p, kPreamble, end_ - begin_));
    const size_t k = hit ? static_cast<size_t>(hit - p) : end_ - begin_;
    if (k > 0) {
      if (logger::g_verbose || logger::g_debug) {
        for (size_t i = 0; i < k; ++i) logger::Infof("not preamble byte: '%b'\n", p[i]);
      }
      skip(k);
      continue;
    }

    if (!ensure(3)) return false;
    const uint64_t at = base_ + begin_;
    // Fewer than 3 bytes remain only at the end of the input, so the header is cut.
    if (end_ - begin_ < 3) {
      if (!cutAt_) {
        cutAt_ = at;
        cutLen_ = -1;
      }
      skip(1);
      continue;
    }
    // The low 2 bits of byte 1 and all of byte 2 form the length; the reserved bits are ignored.
    // Example: D3 00 13 gives len 19 and a frame of 25 bytes.
    const size_t len = ((static_cast<size_t>(data_[begin_ + 1]) & 3) << 8) | data_[begin_ + 2];
    if (!ensure(len + 6)) return false;
    if (end_ - begin_ < len + 6) {
      // Either the last frame is cut off, or this 0xD3 is no preamble: look for frames in the
      // bytes it would cover before calling it cut.
      if (!cutAt_) {
        cutAt_ = at;
        cutLen_ = len;
      }
      skip(1);
      continue;
    }

    // Counted before the CRC check, so failures get a number too; it starts at -1, so the first
    // candidate is 0.
    ++block_;
    const uint8_t* f = data_ + begin_;
    const std::span<const uint8_t> payload(f + 3, len);
    const uint32_t crc = CalculateCRC(payload);
    const uint8_t* got = f + 3 + len;
    if (logger::g_debug) {
      const uint32_t type = len >= 2 ? (static_cast<uint32_t>(payload[0]) << 4) | (payload[1] >> 4) : 0;
      logger::Debugf("message len(bytes): %d\n", len);
      logger::Debugf("message type      : %d\n", type);
      logger::Infof("crc(data): %02x, %02x, %02x\n", (crc >> 16) & 0xFF, (crc >> 8) & 0xFF, crc & 0xFF);
      logger::Infof("crcBytes : %02x, %02x, %02x\n", got[0], got[1], got[2]);
    }
    // The CRC is compared as three big-endian bytes.
    if (got[0] != ((crc >> 16) & 0xFF) || got[1] != ((crc >> 8) & 0xFF) || got[2] != (crc & 0xFF)) {
      logger::Warnf("CRC error: block# '%d', crc(data)=[%02x, %02x, %02x], crc=[%02x, %02x, %02x]", block_,
                    (crc >> 16) & 0xFF, (crc >> 8) & 0xFF, crc & 0xFF, got[0], got[1], got[2]);
      ++stats_.CrcErrors;
      skip(1);
      continue;
    }
    offset_ = at;
    begin_ += len + 6;
    ++stats_.Frames;
    // A good frame after a cut candidate shows that candidate was not the end of the input, so
    // nothing is reported for it.
    cutAt_.reset();
    // The span points into buf_, so the next ensure() may move its bytes.
    payload_ = payload;
    return true;
  }
}

}  // namespace kavro::rtcm3
