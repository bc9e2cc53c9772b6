/*
 * Decodes 0x7f-05 observation messages into epoch structures and keeps undecoded messages in block
 * storage. Read0x7f checks the sub-record byte, reads the epoch header with Read0x7f05Header, then
 * Nsv satellite blocks with Read0x7f05Obs, which decodes each observable with readObservable. The
 * flags of a satellite's first observable are carried into its later ones. Any short read or field
 * error ends the whole epoch with that error. ObsMessages copies messages into growing blocks and
 * frees each block once Release has been called for all of its messages.
 */
#include "binex/obs_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "binex/numbers.h"
#include "binex/time_tag.h"
#include "common/message_format.h"

namespace kavro::binex {

namespace {

// Reads exactly N bytes; a failed ReadFull is passed on as this call's error.
template <size_t N>
Result<std::array<std::uint8_t, N>> readField(ByteReader& r) {
  std::array<std::uint8_t, N> b{};
  if (auto st = r.ReadFull(b); !st) return Fail(st.error());
  return b;
}

// Flag fields carried from the first observable block of a satellite to the later ones.
struct Flags {
  // All zero by default, so a first block without flag bytes has no Doppler and no slip count,
  // uses full phase accuracy and sends no channel.
  std::uint8_t DopplerPresent = 0, SlipCountPresent = 0, SlipCountBit = 0, ReducedAccuracy = 0, ExpandedDelta = 0,
               RangeSmoothed = 0, PhaseSmoothed = 0, MultipathReduction = 0;
  std::int8_t FcN = 0;
  std::uint8_t FcNPresent = 0;
};

// The low two bits select the kind of flag byte, and each kind overwrites only its own fields, so
// bytes of different kinds add up; kind 3 is skipped. FcNPresent is needed because 0 is itself a
// valid channel.
Status applyFlagByte(std::uint8_t f, ByteOrder order, Flags& fl) {
  switch (f & 0x03) {
    case 0:
      fl.DopplerPresent = (f >> 2) & 1;
      fl.SlipCountPresent = (f >> 3) & 1;
      fl.SlipCountBit = (f >> 4) & 1;
      fl.ReducedAccuracy = (f >> 5) & 1;
      fl.ExpandedDelta = (f >> 6) & 1;
      break;
    case 1:
      fl.RangeSmoothed = (f >> 2) & 1;
      fl.PhaseSmoothed = (f >> 3) & 1;
      fl.MultipathReduction = (f >> 4) & 1;
      break;
    case 2: {
      const std::uint8_t b[1] = {f};
      auto k = Binex2cNb(b, order, 2, 4);
      if (!k) return Fail(k.error());
      fl.FcN = static_cast<std::int8_t>(*k);
      fl.FcNPresent = 1;
      break;
    }
    default: break;
  }
  return {};
}

// The 2-bit C/No refinement code: 0 → 0, 1 → +0.1, 2 → -0.2, 3 → -0.1 dB-Hz.
Result<float> refinement(std::span<const std::uint8_t> field, ByteOrder order, int firstBit) {
  auto n = Binex2cNb(field, order, firstBit, 2);
  if (!n) return Fail(n.error());
  return 0.1f * static_cast<float>(*n);
}

// first selects fresh flags; otherwise the block starts from inherited, which the first block
// filled.
Status readObservable(ByteReader& r, ByteOrder order, bool first, Flags& inherited, Binex0x7f05Obs& o) {
  auto code = ReadU8(r);
  if (!code) return Fail(code.error());
  o.ObsCode = *code & 0x1F;
  o.CycleSlip = (*code >> 5) & 1;

  Flags fl = first ? Flags{} : inherited;
  if (*code & 0x80) {
    // At most four flag bytes are read. Bit 7 of each says another follows, and the loop stops
    // after the fourth even if that bit is set.
    for (int i = 0; i < 4; ++i) {
      auto f = ReadU8(r);
      if (!f) return Fail(f.error());
      if (auto st = applyFlagByte(*f, order, fl); !st) return st;
      if ((*f & 0x80) == 0) break;
    }
  }
  // Only the first block's flags are stored, so a later block's own flag bytes affect that block
  // alone.
  if (first) inherited = fl;
  o.DopplerPresent = fl.DopplerPresent;
  o.SlipCountPresent = fl.SlipCountPresent;
  o.SlipCountBit = fl.SlipCountBit;
  o.ReducedAccuracy = fl.ReducedAccuracy;
  o.ExpandedDelta = fl.ExpandedDelta;
  o.RangeSmoothed = fl.RangeSmoothed;
  o.PhaseSmoothed = fl.PhaseSmoothed;
  o.MultipathReduction = fl.MultipathReduction;
  o.FcN = fl.FcN;
  o.FcNPresent = fl.FcNPresent;

  auto cno = ReadU8(r);
  if (!cno) return Fail(cno.error());
  // For example, a byte of 110 gives 44.0 dB-Hz.
  o.CNo = 0.4f * static_cast<float>(*cno);

  if (first) {
    // Two bits of C/No refinement (the code the later fields carry in their top bits), then an
    // unsigned range of 38 bits in millimetres: up to 274877 km.
    auto b = readField<5>(r);
    if (!b) return Fail(b.error());
    auto d = refinement(*b, order, 38);
    if (!d) return Fail(d.error());
    o.DCNoRange = *d;
    // For example, a raw value of 21,000,000,000 mm gives 21,000,000 m.
    o.Prange = 0.001 * static_cast<double>(BitsBE(*b, 0, 38));
  } else if (o.ExpandedDelta) {
    auto b = readField<3>(r);
    if (!b) return Fail(b.error());
    auto v = Binex2cNb(*b, order, 0, 20);
    if (!v) return Fail(v.error());
    auto d = refinement(*b, order, 22);
    if (!d) return Fail(d.error());
    // A later block's range is an offset in mm from the first block's pseudorange.
    o.Prange = 0.001 * static_cast<double>(*v);
    o.DCNoRange = *d;
  } else {
    auto b = readField<2>(r);
    if (!b) return Fail(b.error());
    auto v = Binex2cNb(*b, order, 0, 16);
    if (!v) return Fail(v.error());
    o.Prange = 0.001 * static_cast<double>(*v);
  }

  auto ph = readField<3>(r);
  if (!ph) return Fail(ph.error());
  // For example, a raw phase of 1000 gives 0.02 m, or 0.1 m with reduced accuracy.
  const double unit = o.ReducedAccuracy ? 0.0001 : 0.00002;
  // Expanded delta uses all 24 bits, so no phase refinement is sent and DCNoPhase stays 0.
  if (o.ExpandedDelta) {
    auto v = Binex2cNb(*ph, order, 0, 24);
    if (!v) return Fail(v.error());
    o.Phase = unit * static_cast<double>(*v);
  } else {
    auto v = Binex2cNb(*ph, order, 0, 22);
    if (!v) return Fail(v.error());
    auto d = refinement(*ph, order, 22);
    if (!d) return Fail(d.error());
    o.Phase = unit * static_cast<double>(*v);
    o.DCNoPhase = *d;
  }

  if (o.DopplerPresent) {
    auto b = readField<3>(r);
    if (!b) return Fail(b.error());
    auto v = Binex2cNb(*b, order, 0, 24);
    if (!v) return Fail(v.error());
    // For example, a raw value of -2560 gives -10 Hz.
    o.Doppler = static_cast<float>(*v) / 256.0f;
  }
  if (o.SlipCountPresent) {
    // SlipCountBit selects the width: two bytes in record order, otherwise one byte.
    if (o.SlipCountBit) {
      auto v = ReadU16(r, order);
      if (!v) return Fail(v.error());
      o.SlipCount = *v;
    } else {
      auto v = ReadU8(r);
      if (!v) return Fail(v.error());
      o.SlipCount = *v;
    }
  }
  return {};
}

}  // namespace

Result<Binex0x7f05Header> Read0x7f05Header(ByteReader& r, ByteOrder order) {
  Binex0x7f05Header h;
  auto minutes = ReadU32(r, order);
  if (!minutes) return Fail(minutes.error());
  auto ms = ReadU16(r, order);
  if (!ms) return Fail(ms.error());
  h.TimeTag = MinutesTime(*minutes, *ms);
  auto flags = ReadU8(r);
  if (!flags) return Fail(flags.error());
  // The stored count is one less than the number of blocks, so a field of 0 means one satellite
  // and the range is 1 to 64.
  h.Nsv = (*flags & 0x3F) + 1;
  h.SysTimeHeaderFlag = (*flags >> 6) & 1;
  h.RxClkOffFlag = (*flags >> 7) & 1;
  if (h.RxClkOffFlag) {
    auto b = readField<3>(r);
    if (!b) return Fail(b.error());
    auto off = Binex2cNb(*b, order, 0, 22);
    if (!off) return Fail(off.error());
    h.MsecReset = static_cast<int>(BitsBE(*b, 22, 2));
    h.RxClkOff = static_cast<int>(*off);
  }
  if (h.SysTimeHeaderFlag) {
    auto m = ReadU8(r);
    if (!m) return Fail(m.error());
    // Only the top four bits give the offset count; the low bits are not used here.
    const int count = *m >> 4;
    for (int i = 0; i < count; ++i) {
      auto b = readField<4>(r);
      if (!b) return Fail(b.error());
      auto off = Binex2cNb(*b, order, 8, 24);
      if (!off) return Fail(off.error());
      h.SysTimeOffsets.push_back({static_cast<int>(BitsBE(*b, 0, 4)), static_cast<int>(*off)});
    }
  }
  return h;
}

// NumObsBlocks has three bits, so 0 to 7 observables. Obss is sized first so each one is decoded
// in place, and a fresh Flags per satellite keeps inheritance from crossing satellites.
Result<Binex0x7f05SatObs> Read0x7f05Obs(ByteReader& r, ByteOrder order) {
  Binex0x7f05SatObs s;
  auto prn = ReadU8(r);
  if (!prn) return Fail(prn.error());
  auto head = ReadU8(r);
  if (!head) return Fail(head.error());
  s.PRN = *prn;
  s.SatSysID = *head & 0x0F;
  s.NumObsBlocks = (*head >> 4) & 0x07;
  s.SvHealth = (*head >> 7) & 1;
  s.Obss.resize(static_cast<size_t>(s.NumObsBlocks));
  Flags inherited;
  for (int i = 0; i < s.NumObsBlocks; ++i) {
    if (auto st = readObservable(r, order, i == 0, inherited, s.Obss[static_cast<size_t>(i)]); !st) {
      return Fail(st.error());
    }
  }
  return s;
}

Result<Binex0x7fData> Read0x7f(std::span<const std::uint8_t> message, ByteOrder order) {
  Binex0x7fData d;
  // The reader starts after the sub-record byte.
  if (message.size() < 2 || message[0] != 0x05) return d;
  SpanReader r(message.subspan(1));
  auto h = Read0x7f05Header(r, order);
  if (!h) return Fail(h.error());
  d.Header = std::move(*h);
  d.Data.reserve(static_cast<size_t>(d.Header.Nsv));
  for (int i = 0; i < d.Header.Nsv; ++i) {
    auto s = Read0x7f05Obs(r, order);
    if (!s) return Fail(s.error());
    d.Data.push_back(std::move(*s));
  }
  return d;
}

// A new block is opened when none exists or the message does not fit; the rest of the old block
// stays unused. With blocks_.size() at 0, 1, 2, 3 and 4 or more, the sizes are 64, 128, 256, 512
// and 1024 KiB, and a larger message gets a block of exactly its size.
void ObsMessages::Add(std::span<const std::uint8_t> message, ByteOrder order) {
  // Blocks from 64 KiB (a short input) doubling to 1 MiB, or one of its own for a longer message.
  constexpr size_t kFirst = 64 << 10, kBlock = 1 << 20;
  if (blocks_.empty() || message.size() > roomLeft_) {
    const size_t n = std::max(std::min(kBlock, kFirst << std::min<size_t>(blocks_.size(), 4)), message.size());
    // Blocks are never reallocated (only their pointers move inside blocks_), so the Msg pointers
    // stay valid while the store grows.
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(n));
    left_.push_back(0);
    room_ = blocks_.back().get();
    roomLeft_ = n;
  }
  // An empty message still gets an entry and counts in left_; only the copy is skipped.
  if (!message.empty()) std::memcpy(room_, message.data(), message.size());
  const auto block = static_cast<std::uint32_t>(blocks_.size() - 1);
  msgs_.push_back({room_, static_cast<std::uint32_t>(message.size()), block, order});
  ++left_[block];
  room_ += message.size();
  roomLeft_ -= message.size();
}

// std::exchange leaves the source empty; a self-move changes nothing.
ObsMessages& ObsMessages::operator=(ObsMessages&& o) noexcept {
  if (this != &o) {
    msgs_ = std::exchange(o.msgs_, {});
    blocks_ = std::exchange(o.blocks_, {});
    left_ = std::exchange(o.left_, {});
    room_ = std::exchange(o.room_, nullptr);
    roomLeft_ = std::exchange(o.roomLeft_, 0);
  }
  return *this;
}

// An empty store takes other whole, including its free room.
void ObsMessages::Append(ObsMessages&& other) {
  if (msgs_.empty()) {
    *this = std::move(other);
    return;
  }
  // Other's block indices are shifted past this store's blocks: with three blocks here, other's
  // block 0 becomes 3.
  const auto shift = static_cast<std::uint32_t>(blocks_.size());
  for (Msg m : other.msgs_) {
    m.block += shift;
    msgs_.push_back(m);
  }
  for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
  left_.insert(left_.end(), other.left_.begin(), other.left_.end());
  // New messages go to a new block: this one's last block may be full.
  room_ = nullptr;
  roomLeft_ = 0;
  other = ObsMessages();
}

void ObsMessages::Release(size_t i) {
  const std::uint32_t b = msgs_[i].block;
  // A count already at zero is left alone, so releasing a message twice does not wrap the counter.
  if (left_[b] == 0 || --left_[b] > 0) return;
  // The last block may still take new messages.
  if (b + 1 == blocks_.size() && room_ != nullptr) return;
  blocks_[b].reset();
}

// The whole body is built first so that PadToWidth applies the spec's width to the entire block.
void AppendFormatted(std::string& out, const Binex0x7f05SatObs& s, const FormatSpec& spec) {
  std::string body = Sprintf("binex.Binex0x7f05SatObs{PRN:%d, SatSysID:%d, NumObsBlocks:%d, SvHealth:%d, Obss:[", s.PRN,
                             s.SatSysID, s.NumObsBlocks, s.SvHealth);
  for (size_t i = 0; i < s.Obss.size(); ++i) {
    const Binex0x7f05Obs& o = s.Obss[i];
    if (i > 0) body += ", ";
    body += Sprintf(
        "{ObsCode:%d, CycleSlip:%d, FcN:%d, CNo:%v, Prange:%v, DCNoRange:%v, Phase:%v, DCNoPhase:%v, Doppler:%v, "
        "SlipCount:%d, DopplerPresent:%d, SlipCountPresent:%d, SlipCountBit:%d, ReducedAccuracy:%d, ExpandedDelta:%d, "
        "RangeSmoothed:%d, PhaseSmoothed:%d, MultipathReduction:%d}",
        o.ObsCode, o.CycleSlip, o.FcN, o.CNo, o.Prange, o.DCNoRange, o.Phase, o.DCNoPhase, o.Doppler, o.SlipCount,
        o.DopplerPresent, o.SlipCountPresent, o.SlipCountBit, o.ReducedAccuracy, o.ExpandedDelta, o.RangeSmoothed,
        o.PhaseSmoothed, o.MultipathReduction);
  }
  body += "]}";
  PadToWidth(out, body, spec);
}

}  // namespace kavro::binex
