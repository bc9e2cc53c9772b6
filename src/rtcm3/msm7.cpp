/*
 * Decodes MSM7 bodies through a BitReader and keeps raw payloads in MSM7List, which decodes them
 * on demand. The header decode reads fixed fields, then the satellite and signal masks, then a
 * cell mask of NumSat × NumSig bits. Satellite data and signal data follow, each field sent for
 * all satellites or cells before the next field. MSM7List copies each payload into blocks held by
 * shared_ptr that never move. Decode and DecodeHeader re-read a stored copy after skipping its
 * 12-bit message number.
 */
#include "rtcm3/msm7.h"

#include <algorithm>

#include "common/gnss_time.h"
#include "common/log.h"
#include "utils/prefault.h"

namespace kavro::rtcm3 {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Subtracting this turns GLONASS time into UTC.
constexpr int64_t kGloTimeAheadMs = common::kGlonassAheadOfUtcSec * 1000;

// A list of numbers as a typed literal: "[]int{3, 17}".
std::string intListLiteral(const std::vector<uint8_t>& v) {
  std::string s = "[]int{";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(v[i]);
  }
  return s + "}";
}

}  // namespace

std::string msm7Header::String() const {
  std::string s = "------ MSM7 Header Start ----\n";
  s += Sprintf("SatSys        : %v\n", Sys);
  s += Sprintf("RefStaID      : %d\n", ReferenceStationID);
  s += Sprintf("EpochTime(tow): %d\n", Tow);
  s += Sprintf("Message Bit   : %d\n", MsgBit);
  s += Sprintf("IODS          : %d\n", IODS);
  s += Sprintf("Clock Steering: %d\n", ClockSteering);
  s += Sprintf("External Clock: %d\n", ExternalClock);
  s += Sprintf("Smoothing     : %d\n", Smoothing);
  s += Sprintf("Sm Interval   : %d\n", SmoothingInterval);
  s += "Satellite Mask: " + intListLiteral(Satellites) + "\n";
  s += "Signal Mask   : " + intListLiteral(Signals) + "\n";
  s += "Cell Mask     : " + intListLiteral(CellMask) + "\n";
  s += Sprintf("Num Cells     : %d\n", NumCell);
  s += "------ MSM7 Header End ------\n";
  return s;
}

namespace {

// dump: the debug dump of the header, once per message converted (not for a look at its time).
void decodeHeader(utils::BitReader& br, common::SatSys sys, msm7Header& h, bool dump = true) {
  // The lists are cleared, not replaced, so their storage is reused when one header is decoded
  // over many messages.
  h.Satellites.clear();
  h.Signals.clear();
  h.CellMask.clear();
  h.NumCell = 0;
  h.GloDay = -1;
  h.GloTod = 0;
  h.Sys = sys;
  h.ReferenceStationID = br.ReadBits64(12);
  if (sys == common::kSysGLO) {
    h.GloDay = static_cast<int>(br.ReadBits64(3));
    h.GloTod = static_cast<int64_t>(br.ReadBits64(27));
    // Example: GloDay 1 and GloTod 3,600,000 give 86,400,000 + 3,600,000 − 10,800,000 = 79,200,000
    // ms.
    h.Tow = h.GloDay * kMsPerDay + h.GloTod - kGloTimeAheadMs;
  } else {
    h.Tow = static_cast<int64_t>(br.ReadBits64(30));
  }
  h.MsgBit = static_cast<int>(br.ReadBits64(1));
  h.IODS = br.ReadBits64(3);
  br.ReadBits64(7);  // reserved
  h.ClockSteering = br.ReadBits64(2);
  h.ExternalClock = br.ReadBits64(2);
  h.Smoothing = static_cast<int>(br.ReadBits64(1));
  h.SmoothingInterval = static_cast<int>(br.ReadBits64(3));

  const uint64_t satMask = br.ReadBits64(64);
  // Mask bits are read from the top down: bit 64 − k marks satellite k. Set bits at k = 3 and 17
  // give Satellites [3, 17].
  for (int k = 1; k <= 64; ++k) {
    if ((satMask >> (64 - k)) & 1) h.Satellites.push_back(static_cast<uint8_t>(k));
  }
  const uint64_t sigMask = br.ReadBits64(32);
  for (int k = 1; k <= 32; ++k) {
    if ((sigMask >> (32 - k)) & 1) h.Signals.push_back(static_cast<uint8_t>(k));
  }
  h.NumSat = static_cast<int>(h.Satellites.size());
  h.NumSig = static_cast<int>(h.Signals.size());
  // Above kMaxCells the cell mask is not read, which also keeps n within a single 64-bit read.
  // CellMask stays empty, NumCell stays 0 and no dump is written, so the data decoders that follow
  // read nothing for the cells.
  if (h.TooManyCells()) return;

  const int n = h.NumSat * h.NumSig;
  h.CellMask.resize(static_cast<size_t>(n));
  const uint64_t cells = br.ReadBits64(static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    // The first cell is the top bit of the n read. Example: NumSat 2 and NumSig 3 with bits 101100
    // give cells 0, 2 and 3, so NumCell is 3.
    h.CellMask[static_cast<size_t>(i)] = static_cast<uint8_t>((cells >> (n - 1 - i)) & 1);
    h.NumCell += h.CellMask[static_cast<size_t>(i)];
  }
  if (dump && logger::g_debug) logger::Debugf("%s\n", h.String());
}

void decodeSatData(utils::BitReader& br, int n, std::vector<SatDataMSM7>& d) {
  // A negative count yields an empty list.
  d.resize(n > 0 ? static_cast<size_t>(n) : 0);
  for (auto& s : d) s.NumIntegerMsec = static_cast<uint8_t>(br.ReadBits64(8));
  for (auto& s : d) s.ExtInfo = static_cast<uint8_t>(br.ReadBits64(4));
  for (auto& s : d) s.RoughRange = static_cast<uint16_t>(br.ReadBits64(10));
  for (auto& s : d) s.RoughPhaseRate = static_cast<int32_t>(br.ReadBiti(14));
}

void decodeSigData(utils::BitReader& br, int n, std::vector<SignalDataMSM7>& d) {
  d.resize(n > 0 ? static_cast<size_t>(n) : 0);
  for (auto& c : d) c.Range = static_cast<int32_t>(br.ReadBiti(20));
  for (auto& c : d) c.Phase = static_cast<int32_t>(br.ReadBiti(24));
  for (auto& c : d) c.LockTime = static_cast<uint16_t>(br.ReadBits64(10));
  for (auto& c : d) c.HalfCycleAmb = static_cast<uint8_t>(br.ReadBits64(1));
  for (auto& c : d) c.CNR = static_cast<uint16_t>(br.ReadBits64(10));
  for (auto& c : d) c.PhaseRate = static_cast<int32_t>(br.ReadBiti(15));
}

}  // namespace

msm7Header DecodeMSM7Header(utils::BitReader& br, common::SatSys sys) {
  msm7Header h;
  decodeHeader(br, sys, h);
  return h;
}

std::vector<SatDataMSM7> DecodeMSM7SatData(utils::BitReader& br, int n) {
  std::vector<SatDataMSM7> d;
  decodeSatData(br, n, d);
  return d;
}

std::vector<SignalDataMSM7> DecodeMSM7SigData(utils::BitReader& br, int n) {
  std::vector<SignalDataMSM7> d;
  decodeSigData(br, n, d);
  return d;
}

void DecodeMSM7Into(utils::BitReader& br, common::SatSys sys, MSM7Data& out) {
  decodeHeader(br, sys, out.Header);
  // The data lists are sized from the header just read: satellites by NumSat, cells by NumCell.
  decodeSatData(br, out.Header.NumSat, out.SatData);
  decodeSigData(br, out.Header.NumCell, out.SignalData);
}

MSM7Data DecodeMSM7(utils::BitReader br, common::SatSys sys) {
  MSM7Data m;
  DecodeMSM7Into(br, sys, m);
  return m;
}

void MSM7List::Add(common::SatSys sys, std::span<const uint8_t> payload) {
  // Copies go into blocks that never move, so that every view stays valid.
  if (roomLeft_ < payload.size()) {
    // Below malloc's threshold for a mapping of its own: freed, the blocks stay in the heap
    // for what is allocated next.
    constexpr size_t kBlock = 64 * 1024;
    // A block is at least as large as the payload, so every copy stays contiguous. The room left
    // in the previous block is abandoned.
    const size_t n = std::max(kBlock, payload.size());
    blocks_.push_back(std::shared_ptr<uint8_t[]>(new uint8_t[n]));
    room_ = blocks_.back().get();
    utils::PopulatePages(room_, n);
    roomLeft_ = n;
  }
  std::copy(payload.begin(), payload.end(), room_);
  // Each entry is a view (pointer, length, system letter) into the block, valid as long as the
  // block is held.
  msgs_.push_back({room_, static_cast<uint32_t>(payload.size()), sys.Char()});
  room_ += payload.size();
  roomLeft_ -= payload.size();
}

void MSM7List::Append(MSM7List&& other) {
  // Only a list with no blocks takes other whole, its free room included.
  if (empty() && blocks_.empty()) {
    *this = std::move(other);
    return;
  }
  msgs_.insert(msgs_.end(), other.msgs_.begin(), other.msgs_.end());
  // The shared_ptr copies keep other's blocks alive for the views just taken. room_ stays in this
  // list's own last block.
  blocks_.insert(blocks_.end(), other.blocks_.begin(), other.blocks_.end());
  other = MSM7List();
}

void MSM7List::Decode(size_t i, MSM7Data& out) const {
  utils::BitReader br(std::span<const uint8_t>(msgs_[i].p, msgs_[i].n));
  // The stored payload starts with the message number, so its 12 bits are skipped before the body.
  br.ReadBits64(12);
  DecodeMSM7Into(br, common::SatSys(msgs_[i].sys), out);
}

void MSM7List::DecodeHeader(size_t i, msm7Header& out) const {
  utils::BitReader br(std::span<const uint8_t>(msgs_[i].p, msgs_[i].n));
  br.ReadBits64(12);
  // No debug dump for a header that is only looked at.
  decodeHeader(br, common::SatSys(msgs_[i].sys), out, false);
}

MSM7Data MSM7List::operator[](size_t i) const {
  MSM7Data m;
  Decode(i, m);
  return m;
}

}  // namespace kavro::rtcm3
