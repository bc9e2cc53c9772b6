#include "rtcm3/epoch_store.h"

#include <algorithm>
#include <cstring>
#include <ranges>

namespace kavro::rtcm3 {

namespace {

// The first block of [lo, hi) for which below is false, below holding of every block before it
// and of none after; hi when there is none.
template <class Below>
size_t firstBlockNotBelow(size_t lo, size_t hi, Below below) {
  const auto blocks = std::views::iota(lo, hi);
  return lo + static_cast<size_t>(std::ranges::partition_point(blocks, below) - blocks.begin());
}

constexpr char kSystems[] = "GREJCSI";
constexpr size_t kNumSystems = sizeof(kSystems) - 1;
constexpr int kOffsetBits = 44;

// Unsigned numbers in 7-bit groups, lowest first, the top bit set on every byte but the last.
uint8_t* putVarint(uint8_t* out, uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<uint8_t>(v);
  return out;
}

uint64_t getVarint(const uint8_t*& p) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

// Signed numbers folded onto unsigned ones, small magnitudes to small numbers: 0, -1, 1, -2, ...
uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

// The difference a - b of two 64-bit counts, wrapped: b plus it gives a back whatever they are.
int64_t wrappedSub(uint64_t a, uint64_t b) { return static_cast<int64_t>(a - b); }

// ---- EpochList ----
//
// A message is packed as a head byte, its system in the low three bits and above them one bit
// per field that is what its neighbours foretell; only the fields not foretold follow, in this
// order:
//   kNextSeq   the next message of the run after the message before it, else the step in Seq
//   kAdjoins   its frame right after that message's, else the distance from there (zigzag)
//   kStep      its time tag its system's last one plus the same step as that one took, else the
//              step (zigzag)
//   kSameLen   its system's last length, else the length
//   kSameSats  its system's last number of satellites, else that number (one byte)
// A block starts with its first message foretold as the next of the run, at the block's offset,
// and nothing known of any system.
constexpr uint8_t kNextSeq = 1 << 3, kAdjoins = 1 << 4, kStep = 1 << 5, kSameLen = 1 << 6, kSameSats = 1 << 7;
constexpr size_t kMaxPacked = 1 + 5 + 10 + 10 + 3 + 1;

struct Foretold {
  struct Sys {
    uint32_t tag = 0;
    int64_t step = 0;
    uint16_t len = 0;
    uint8_t numSat = 0;
  };
  uint32_t seq = 0;  // of the message before
  uint64_t end = 0;  // where its frame ends
  std::array<Sys, kNumSystems> sys{};
};

size_t systemIndex(char sys) { return static_cast<size_t>(std::strchr(kSystems, sys) - kSystems); }

}  // namespace

bool EpochList::push_back(const EpochMsg& m) {
  if (m.Offset >> kOffsetBits != 0 || m.Len > 1023 || m.NumSat > 127) return false;
  if (m.Sys == 0 || std::strchr(kSystems, m.Sys) == nullptr) return false;
  if (fileFrom_.empty() || fileFrom_.back().second != m.File) fileFrom_.emplace_back(size_, m.File);
  if (tail_.empty()) tail_.reserve(kBlock);
  tail_.push_back(m);
  ++size_;
  if (tail_.size() == kBlock) {
    blocks_.emplace_back();
    pack(tail_, blocks_.back());
    tail_.clear();
  }
  return true;
}

void EpochList::pack(const std::vector<EpochMsg>& msgs, Block& b) {
  b.offset = msgs.front().Offset;
  b.seq = msgs.front().Seq;
  Foretold f;
  f.seq = b.seq - 1;
  f.end = b.offset;
  std::array<uint8_t, kBlock * kMaxPacked> buf;
  uint8_t* out = buf.data();
  for (const EpochMsg& m : msgs) {
    const size_t si = systemIndex(m.Sys);
    Foretold::Sys& s = f.sys[si];
    const int64_t step = static_cast<int64_t>(m.Tag) - static_cast<int64_t>(s.tag);
    uint8_t head = static_cast<uint8_t>(si);
    if (m.Seq == f.seq + 1) head |= kNextSeq;
    if (m.Offset == f.end) head |= kAdjoins;
    if (step == s.step) head |= kStep;
    if (m.Len == s.len) head |= kSameLen;
    if (m.NumSat == s.numSat) head |= kSameSats;
    *out++ = head;
    if ((head & kNextSeq) == 0) out = putVarint(out, m.Seq - f.seq);
    if ((head & kAdjoins) == 0) out = putVarint(out, zigzag(wrappedSub(m.Offset, f.end)));
    if ((head & kStep) == 0) out = putVarint(out, zigzag(step));
    if ((head & kSameLen) == 0) out = putVarint(out, m.Len);
    if ((head & kSameSats) == 0) *out++ = m.NumSat;
    f.seq = m.Seq;
    f.end = m.Offset + m.Len + 6;
    s = {m.Tag, step, m.Len, m.NumSat};
  }
  b.bytes.assign(buf.data(), out);
}

const EpochMsg* EpochList::unpacked(size_t block) const {
  const auto [slot, held] = cache_.Get().Find(block);
  EpochMsg* const msgs = slot->vals.data();
  if (held) return msgs;
  const Block& b = blocks_[block];
  const size_t first = block * kBlock;
  // The input of the block's first message, and where the next input begins.
  auto file = std::upper_bound(fileFrom_.begin(), fileFrom_.end(), first,
                               [](size_t i, const std::pair<size_t, uint16_t>& f) { return i < f.first; }) -
              1;
  Foretold f;
  f.seq = b.seq - 1;
  f.end = b.offset;
  const uint8_t* p = b.bytes.data();
  for (size_t j = 0; j < kBlock; ++j) {
    while (file + 1 != fileFrom_.end() && (file + 1)->first <= first + j) ++file;
    const uint8_t head = *p++;
    const size_t si = head & 7;
    Foretold::Sys& s = f.sys[si];
    EpochMsg& m = msgs[j];
    m.Sys = kSystems[si];
    m.File = file->second;
    m.Seq = (head & kNextSeq) != 0 ? f.seq + 1 : f.seq + static_cast<uint32_t>(getVarint(p));
    m.Offset = (head & kAdjoins) != 0 ? f.end : f.end + static_cast<uint64_t>(unzigzag(getVarint(p)));
    const int64_t step = (head & kStep) != 0 ? s.step : unzigzag(getVarint(p));
    m.Tag = static_cast<uint32_t>(static_cast<int64_t>(s.tag) + step);
    m.Len = (head & kSameLen) != 0 ? s.len : static_cast<uint16_t>(getVarint(p));
    m.NumSat = (head & kSameSats) != 0 ? s.numSat : *p++;
    f.seq = m.Seq;
    f.end = m.Offset + m.Len + 6;
    s = {m.Tag, step, m.Len, m.NumSat};
  }
  return msgs;
}

EpochMsg EpochList::operator[](size_t i) const {
  const size_t packed = blocks_.size() * kBlock;
  if (i >= packed) return tail_[i - packed];
  return unpacked(i / kBlock)[i % kBlock];
}

size_t EpochList::LowerBoundSeq(uint32_t seq) const {
  // The blocks by the Seq of their first message, then the messages of the one block that can
  // hold the answer.
  const size_t blocks = blocks_.size() + (tail_.empty() ? 0 : 1);
  auto firstSeq = [&](size_t b) { return b < blocks_.size() ? blocks_[b].seq : tail_.front().Seq; };
  const size_t lo = firstBlockNotBelow(0, blocks, [&](size_t b) { return firstSeq(b) < seq; });
  if (lo == 0) return 0;
  const size_t from = (lo - 1) * kBlock, to = std::min(size_, lo * kBlock);
  return static_cast<size_t>(std::lower_bound(begin() + static_cast<std::ptrdiff_t>(from),
                                              begin() + static_cast<std::ptrdiff_t>(to), seq,
                                              [](const EpochMsg& m, uint32_t s) { return m.Seq < s; }) -
                             begin());
}

// ---- EpochTimes ----
//
// A block keeps its first value whole, and the steps from each value to the next as zigzag
// varints in the largest unit of kUnits that divides them all: epochs a whole second apart
// take one byte each, those of one instant one byte. Steps all zero take no bytes.

namespace {
constexpr int64_t kUnits[] = {1, 1'000, 1'000'000, 1'000'000'000};
}  // namespace

void EpochTimes::pack(const int64_t* v, size_t n, Block& b) {
  b.first = v[0];
  b.n = static_cast<uint16_t>(n);
  uint8_t unit = 3;
  bool moves = false;
  for (size_t k = 1; k < n; ++k) {
    const int64_t d = wrappedSub(static_cast<uint64_t>(v[k]), static_cast<uint64_t>(v[k - 1]));
    if (d == 0) continue;
    moves = true;
    while (unit > 0 && d % kUnits[unit] != 0) --unit;
  }
  b.unit = unit;
  if (!moves) {
    std::vector<uint8_t>().swap(b.bytes);
    return;
  }
  std::array<uint8_t, kBlock * 10> buf;
  uint8_t* out = buf.data();
  for (size_t k = 1; k < n; ++k) {
    const int64_t d = wrappedSub(static_cast<uint64_t>(v[k]), static_cast<uint64_t>(v[k - 1]));
    out = putVarint(out, zigzag(d / kUnits[unit]));
  }
  const size_t len = static_cast<size_t>(out - buf.data());
  // A block packed again keeps its bytes' room unless far more than it now needs.
  if (b.bytes.capacity() > 2 * len) std::vector<uint8_t>().swap(b.bytes);
  b.bytes.assign(buf.data(), out);
}

void EpochTimes::unpack(const Block& b, int64_t* out) {
  if (b.n == 0) return;
  out[0] = b.first;
  if (b.bytes.empty()) {
    std::fill(out + 1, out + b.n, b.first);
    return;
  }
  const uint8_t* p = b.bytes.data();
  const int64_t unit = kUnits[b.unit];
  for (size_t k = 1; k < b.n; ++k) {
    const int64_t d = unzigzag(getVarint(p)) * unit;
    out[k] = static_cast<int64_t>(static_cast<uint64_t>(out[k - 1]) + static_cast<uint64_t>(d));
  }
}

size_t EpochTimes::blockSize(size_t block) const { return std::min(kBlock, size_ - block * kBlock); }

void EpochTimes::assign(size_t n, int64_t v) {
  size_ = n;
  open_ = SIZE_MAX;
  cache_.Reset();
  blocks_.assign((n + kBlock - 1) / kBlock, Block{});
  for (size_t b = 0; b < blocks_.size(); ++b) {
    blocks_[b].first = v;
    blocks_[b].n = static_cast<uint16_t>(blockSize(b));
  }
}

void EpochTimes::push_back(int64_t v) {
  const size_t i = size_++;
  if (i % kBlock == 0) blocks_.emplace_back();
  Set(i, v);
}

void EpochTimes::open(size_t block) {
  openVals_.resize(kBlock);
  unpack(blocks_[block], openVals_.data());
  // What is read of it now is read from the open block.
  if (Cache* c = cache_.Peek()) c->Forget(block);
  open_ = block;
}

void EpochTimes::close() {
  if (open_ == SIZE_MAX) return;
  pack(openVals_.data(), blockSize(open_), blocks_[open_]);
  open_ = SIZE_MAX;
}

void EpochTimes::Set(size_t i, int64_t v) {
  const size_t block = i / kBlock;
  if (block != open_) {
    close();
    open(block);
  }
  openVals_[i % kBlock] = v;
}

const int64_t* EpochTimes::unpacked(size_t block) const {
  const auto [slot, held] = cache_.Get().Find(block);
  if (!held) unpack(blocks_[block], slot->vals.data());
  return slot->vals.data();
}

int64_t EpochTimes::operator[](size_t i) const {
  const size_t block = i / kBlock;
  if (block == open_) return openVals_[i % kBlock];
  return unpacked(block)[i % kBlock];
}

int64_t EpochTimes::firstOf(size_t block) const { return block == open_ ? openVals_[0] : blocks_[block].first; }

size_t EpochTimes::LowerBound(size_t from, size_t to, int64_t v) const {
  if (from >= to) return to;
  // The blocks that start within the places, by their first values; then the places of the
  // one block that can hold the answer.
  const size_t bLo = from / kBlock + 1, bHi = (to - 1) / kBlock;
  const size_t lo = firstBlockNotBelow(bLo, bHi + 1, [&](size_t b) { return firstOf(b) < v; });
  const size_t a = lo > bLo ? (lo - 1) * kBlock : from, z = std::min(to, lo * kBlock);
  return static_cast<size_t>(
      std::lower_bound(begin() + static_cast<std::ptrdiff_t>(a), begin() + static_cast<std::ptrdiff_t>(z), v) -
      begin());
}

}  // namespace kavro::rtcm3
