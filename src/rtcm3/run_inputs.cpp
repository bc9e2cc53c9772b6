#include "rtcm3/run_inputs.h"

#include <algorithm>
#include <compare>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <string_view>

#include "rtcm3/crc24q.h"
#include "rtcm3/frame_reader.h"
#include "utils/bit_reader.h"

namespace kavro::rtcm3 {

namespace {

// Bytes read ahead at a time: the observations come mostly in reading order, so that one read
// serves the frames of a few hundred epochs.
constexpr size_t kWindow = 256 * 1024;
constexpr size_t kOpenFiles = 16;

Error changed(const std::string& path, uint64_t offset) {
  return Errorf(ErrCode::Io,
                "%s: the frame at offset %d is not the one read there before: the file changed while it "
                "was converted",
                path, offset);
}

// The payload of the frame of len payload bytes at the start of bytes, its header and CRC
// checked; none when it is not there.
std::optional<std::span<const uint8_t>> frameAt(std::span<const uint8_t> bytes, uint16_t len) {
  if (bytes.size() < static_cast<size_t>(len) + 6 || bytes[0] != 0xD3) return std::nullopt;
  if ((((static_cast<size_t>(bytes[1]) & 3) << 8) | bytes[2]) != len) return std::nullopt;
  const std::span<const uint8_t> payload = bytes.subspan(3, len);
  const uint32_t crc = CalculateCRC(payload);
  const uint8_t* got = bytes.data() + 3 + len;
  if (got[0] != ((crc >> 16) & 0xFF) || got[1] != ((crc >> 8) & 0xFF) || got[2] != (crc & 0xFF)) return std::nullopt;
  return payload;
}

// At most limit bytes of another source.
class limitedSource final : public utils::ByteSource {
 public:
  limitedSource(std::unique_ptr<utils::ByteSource> src, uint64_t limit) : src_(std::move(src)), left_(limit) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (left_ == 0) return size_t{0};
    auto r = src_->Read(buf, static_cast<size_t>(std::min<uint64_t>(n, left_)));
    if (r) left_ -= *r;
    return r;
  }

 private:
  std::unique_ptr<utils::ByteSource> src_;
  uint64_t left_;
};

// Bytes held elsewhere, read in order.
class viewSource final : public utils::ByteSource {
 public:
  explicit viewSource(std::string_view s) : s_(s) {}
  Result<size_t> Read(char* buf, size_t n) override {
    const size_t k = std::min(n, s_.size() - pos_);
    std::memcpy(buf, s_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

class fileInputs final : public RunInputs {
 public:
  explicit fileInputs(const RunFacts& facts) : facts_(facts), buf_(kWindow + kMaxFrameBytes) {}

  Result<std::span<const uint8_t>> Payload(uint16_t file, uint64_t offset, uint16_t len) override {
    const size_t need = static_cast<size_t>(len) + 6;
    if (file != winFile_ || offset < winStart_ || offset + need > winStart_ + winLen_) {
      auto src = open(file);
      if (!src) return Fail(src.error());
      winFile_ = file, winStart_ = offset, winLen_ = 0;
      const uint64_t end = facts_.Files[file].Bytes;
      const size_t want = offset >= end ? 0 : static_cast<size_t>(std::min<uint64_t>(buf_.size(), end - offset));
      while (winLen_ < want) {
        auto r = (*src)->ReadAt(reinterpret_cast<char*>(buf_.data() + winLen_), want - winLen_, offset + winLen_);
        if (!r) {
          winLen_ = 0;
          return Fail(r.error());
        }
        if (*r == 0) break;
        winLen_ += *r;
      }
    }
    const auto payload =
        frameAt(std::span<const uint8_t>(buf_.data() + (offset - winStart_), winLen_ - (offset - winStart_)), len);
    if (!payload) return Fail(changed(facts_.Files[file].Path, offset));
    return *payload;
  }

  Result<std::unique_ptr<utils::ByteSource>> Open(uint16_t file) override {
    auto src = utils::FileSource::Open(facts_.Files[file].Path);
    if (!src) return Fail(src.error());
    return std::unique_ptr<utils::ByteSource>(
        std::make_unique<limitedSource>(std::move(*src), facts_.Files[file].Bytes));
  }

 private:
  // The input open for reads at an offset; the least recently used closed beyond a few.
  Result<utils::FileSource*> open(uint16_t file) {
    ++clock_;
    for (auto& o : open_) {
      if (o.file == file) {
        o.used = clock_;
        return o.src.get();
      }
    }
    auto src = utils::FileSource::Open(facts_.Files[file].Path);
    if (!src) return Fail(src.error());
    if (open_.size() >= kOpenFiles) {
      open_.erase(
          std::min_element(open_.begin(), open_.end(), [](const auto& a, const auto& b) { return a.used < b.used; }));
    }
    open_.push_back({file, clock_, std::move(*src)});
    return open_.back().src.get();
  }

  struct Opened {
    uint16_t file;
    uint64_t used;
    std::unique_ptr<utils::FileSource> src;
  };
  const RunFacts& facts_;
  std::vector<Opened> open_;
  uint64_t clock_ = 0;
  std::vector<uint8_t> buf_;
  uint16_t winFile_ = UINT16_MAX;
  uint64_t winStart_ = 0;
  size_t winLen_ = 0;
};

class memoryInputs final : public RunInputs {
 public:
  memoryInputs(const RunFacts& facts, const std::vector<std::string>& contents) : facts_(facts), contents_(contents) {}

  Result<std::span<const uint8_t>> Payload(uint16_t file, uint64_t offset, uint16_t len) override {
    const std::string& s = contents_[file];
    const uint64_t end = std::min<uint64_t>(s.size(), facts_.Files[file].Bytes);
    if (offset >= end) return Fail(changed(facts_.Files[file].Path, offset));
    const auto payload =
        frameAt(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()) + offset, end - offset), len);
    if (!payload) return Fail(changed(facts_.Files[file].Path, offset));
    return *payload;
  }

  Result<std::unique_ptr<utils::ByteSource>> Open(uint16_t file) override {
    const std::string& s = contents_[file];
    return std::unique_ptr<utils::ByteSource>(std::make_unique<viewSource>(
        std::string_view(s).substr(0, std::min<uint64_t>(s.size(), facts_.Files[file].Bytes))));
  }

 private:
  const RunFacts& facts_;
  const std::vector<std::string>& contents_;
};

// The messages in the order of their epochs (those of one instant in reading order), taken in
// reading order through a heap of kReorder messages: a message leaves it once kReorder messages read
// after it have come in, so one read up to kReorder messages after others of later epochs still
// takes its place, and nothing is kept per message but where the heap and the batch being
// converted stand. A message read later than that (a file of earlier times given after a later
// one, a message far from its place in the stream) would come out after a later epoch: such
// messages are found when the feed is made, by running the same heap over the settled epochs, and
// kept aside in the order of their epochs (four bytes each); each is read at its offset when its
// turn comes. None is dropped.
constexpr size_t kReorder = 4096;

struct Key {
  int64_t ns;
  uint32_t i;
  auto operator<=>(const Key&) const = default;
};

// The messages set aside, and which they are.
struct Aside {
  std::vector<bool> late;      // by message
  std::vector<uint32_t> list;  // in the order of their epochs
};

Aside asideOf(const EpochTimes& ns) {
  const uint32_t n = static_cast<uint32_t>(ns.size());
  Aside a;
  a.late.assign(n, false);
  std::priority_queue<Key, std::vector<Key>, std::greater<Key>> heap;
  std::optional<Key> last, lastAside;
  bool inOrder = true;
  for (uint32_t i = 0; i < n; ++i) {
    const Key key{ns[i], i};
    if (last && key < *last) {
      a.late[i] = true;
      a.list.push_back(i);
      if (lastAside && key < *lastAside) inOrder = false;
      lastAside = key;
      continue;
    }
    heap.push(key);
    if (heap.size() > kReorder) {
      last = heap.top();
      heap.pop();
    }
  }
  // Mostly in order already (a file of earlier times given after a later one); else sorted by
  // their keys, which the packed epochs give slowly one at a time.
  if (!inOrder) {
    std::vector<Key> keys;
    keys.reserve(a.list.size());
    for (const uint32_t i : a.list) keys.push_back({ns[i], i});
    std::sort(keys.begin(), keys.end());
    for (size_t k = 0; k < keys.size(); ++k) a.list[k] = keys[k].i;
  }
  return a;
}

// The messages one after the other in the order of their epochs: of the heap's least and the
// next set aside, the earlier.
class epochOrder {
 public:
  epochOrder(const EpochTimes& ns, const Aside& aside) : ns_(ns), aside_(aside) {}
  uint32_t Next() {
    const uint32_t n = static_cast<uint32_t>(ns_.size());
    while (read_ < n && heap_.size() <= kReorder) {
      if (!aside_.late[read_]) heap_.push({ns_[read_], read_});
      ++read_;
    }
    const auto& list = aside_.list;
    if (!heap_.empty() && (list.size() == taken_ || heap_.top() < Key{ns_[list[taken_]], list[taken_]})) {
      const uint32_t i = heap_.top().i;
      heap_.pop();
      return i;
    }
    return list[taken_++];
  }

 private:
  const EpochTimes& ns_;
  const Aside& aside_;
  std::priority_queue<Key, std::vector<Key>, std::greater<Key>> heap_;
  uint32_t read_ = 0;  // the next message to go into the heap, in reading order
  size_t taken_ = 0;   // of aside_.list
};

class epochFeed final : public MsmFeed {
 public:
  epochFeed(const RunFacts& facts, const RunDates& dates, RunInputs& inputs)
      : facts_(facts),
        dates_(dates),
        inputs_(inputs),
        n_(facts.Epochs.size()),
        aside_(asideOf(dates.EpochNs)),
        order_(dates.EpochNs, aside_) {
    const auto& ns = dates.EpochNs;
    if (n_ > 0) {
      const auto [lo, hi] = std::minmax_element(ns.begin(), ns.end());
      first_ = dates.Epoch(static_cast<size_t>(lo - ns.begin()));
      last_ = dates.Epoch(static_cast<size_t>(hi - ns.begin()));
    }
  }
  size_t Size() const override { return n_; }
  Time Epoch(size_t k) const override {
    if (k == 0) return first_;
    if (k + 1 == n_) return last_;
    return dates_.Epoch(at(k));
  }
  common::SatSys System(size_t k) const override { return common::SatSys(facts_.Epochs[at(k)].Sys); }
  int NumSat(size_t k) const override { return facts_.Epochs[at(k)].NumSat; }
  Status Decode(size_t k, MSM7Data& out) override {
    const EpochMsg m = facts_.Epochs[at(k)];
    auto payload = inputs_.Payload(m.File, m.Offset, m.Len);
    if (!payload) return Fail(payload.error());
    utils::BitReader br(*payload);
    br.ReadBits64(12);
    DecodeMSM7Into(br, common::SatSys(m.Sys), out);
    // A frame of the same length and a good CRC in its place, but another message: its time
    // tag or satellites are not those read before.
    utils::BitReader tag(*payload);
    tag.ReadBits64(24);
    if (tag.ReadBits64(30) != m.Tag || out.Header.NumSat != m.NumSat) {
      return Fail(changed(facts_.Files[m.File].Path, m.Offset));
    }
    return {};
  }
  std::vector<Time> ReadingOrder() const override {
    std::vector<Time> out;
    out.reserve(n_);
    for (size_t i = 0; i < n_; ++i) out.push_back(dates_.Epoch(i));
    return out;
  }
  void Forget(size_t k) override {
    while (base_ < k && !ahead_.empty()) ahead_.pop_front(), ++base_;
  }
  // Walked in an order of its own, so that none of the messages is held for it.
  std::map<int64_t, int> Spacings() const override {
    std::map<int64_t, int> counts;
    epochOrder order(dates_.EpochNs, aside_);
    std::optional<int64_t> prev;
    for (size_t k = 0; k < n_; ++k) {
      const int64_t t = dates_.EpochNs[order.Next()];
      // Messages of one instant make one epoch.
      if (prev && t != *prev) ++counts[t - *prev];
      prev = t;
    }
    return counts;
  }

 private:
  // The message at place k of the epochs' order (k not before the places forgotten).
  uint32_t at(size_t k) const {
    // The converter asks for the places of its batch and a step ahead, never behind it.
    if (k < base_ || k >= n_) std::abort();
    while (base_ + ahead_.size() <= k) ahead_.push_back(order_.Next());
    return ahead_[k - base_];
  }

  const RunFacts& facts_;
  const RunDates& dates_;
  RunInputs& inputs_;
  const uint32_t n_;
  const Aside aside_;
  Time first_, last_;
  mutable epochOrder order_;
  mutable std::deque<uint32_t> ahead_;  // the messages from place base_ on, made so far
  mutable size_t base_ = 0;
};

}  // namespace

std::unique_ptr<MsmFeed> EpochFeed(const RunFacts& facts, const RunDates& dates, RunInputs& inputs) {
  return std::make_unique<epochFeed>(facts, dates, inputs);
}

std::unique_ptr<RunInputs> FileInputs(const RunFacts& facts) { return std::make_unique<fileInputs>(facts); }

std::unique_ptr<RunInputs> MemoryInputs(const RunFacts& facts, const std::vector<std::string>& contents) {
  return std::make_unique<memoryInputs>(facts, contents);
}

}  // namespace kavro::rtcm3
