#pragma once
// The two lists of a dorvan run that hold an entry per observation message: the messages that
// make an epoch (EpochList, what the first pass reads of each) and their epochs (EpochTimes, what
// the dating makes of them). A log of days holds millions of messages, so both are kept packed,
// in blocks of 256 entries, each entry as what sets it apart from what its neighbours foretell:
// a message of a steady stream (the next in the file, its system's step of time again, the
// same satellites and length) costs one byte, an epoch the step from the one before it one byte
// or two. A block is unpacked whole when an entry of it is read, and the last few unpacked are
// kept, so that a walk in order unpacks each block once; the lists are read by one thread at a
// time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "rtcm3/msm7.h"

namespace kavro::rtcm3 {

/// An MSM7 message that makes an epoch: where its frame lies and the time tag it sends.
struct EpochMsg {
  uint64_t Offset = 0;  ///< of the frame's first byte in its file
  uint32_t Seq = 0;     ///< the message's place among all messages of the run
  /// The time tag as sent: a 30-bit time of week in ms, or for GLONASS the day of week (3 bits)
  /// above the time of day in ms (27 bits).
  uint32_t Tag = 0;
  uint16_t File = 0;   ///< the input, in run order
  uint16_t Len = 0;    ///< payload bytes
  char Sys = 0;        ///< G R E J C S I
  uint8_t NumSat = 0;  ///< satellites of the message

  /// The header fields the time tag gives (Sys, Tow, GloDay, GloTod).
  msm7Header TagHeader() const;
};

namespace detail {

/// A random-access iterator over a list whose entries are made when read (returned by value).
template <class List, class Value>
class MadeIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  MadeIterator() = default;
  MadeIterator(const List* l, size_t i) : l_(l), i_(i) {}
  Value operator*() const { return (*l_)[i_]; }
  Value operator[](difference_type n) const { return (*l_)[i_ + static_cast<size_t>(n)]; }
  MadeIterator& operator++() { return ++i_, *this; }
  MadeIterator operator++(int) {
    auto t = *this;
    ++i_;
    return t;
  }
  MadeIterator& operator--() { return --i_, *this; }
  MadeIterator operator--(int) {
    auto t = *this;
    --i_;
    return t;
  }
  MadeIterator& operator+=(difference_type n) { return i_ += static_cast<size_t>(n), *this; }
  MadeIterator& operator-=(difference_type n) { return i_ -= static_cast<size_t>(n), *this; }
  friend MadeIterator operator+(MadeIterator a, difference_type n) { return a += n; }
  friend MadeIterator operator+(difference_type n, MadeIterator a) { return a += n; }
  friend MadeIterator operator-(MadeIterator a, difference_type n) { return a -= n; }
  friend difference_type operator-(const MadeIterator& a, const MadeIterator& b) {
    return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
  }
  friend auto operator<=>(const MadeIterator& a, const MadeIterator& b) { return a.i_ <=> b.i_; }
  friend bool operator==(const MadeIterator& a, const MadeIterator& b) { return a.i_ == b.i_; }

 private:
  const List* l_ = nullptr;
  size_t i_ = 0;
};

/// Memory an object uses as scratch: made when first asked for, never copied (a copy starts
/// without it).
template <class T>
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) {}
  Scratch& operator=(const Scratch&) {
    p_.reset();
    return *this;
  }
  Scratch(Scratch&&) noexcept = default;
  Scratch& operator=(Scratch&&) noexcept = default;
  T& Get() const {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  /// Null when not made yet.
  T* Peek() const { return p_.get(); }
  void Reset() { p_.reset(); }

 private:
  mutable std::unique_ptr<T> p_;
};

/// The blocks of a packed list last unpacked, the least recently used given up for the next.
template <class Vals, size_t N = 4>
struct BlockCache {
  struct Slot {
    size_t block = SIZE_MAX;
    uint64_t used = 0;
    Vals vals;
  };
  std::array<Slot, N> slots;
  uint64_t clock = 0;

  /// The slot of block and whether it holds it already; else the slot to unpack it into.
  std::pair<Slot*, bool> Find(size_t block) {
    Slot* oldest = &slots[0];
    for (Slot& s : slots) {
      if (s.block == block) {
        s.used = ++clock;
        return {&s, true};
      }
      if (s.used < oldest->used) oldest = &s;
    }
    oldest->block = block;
    oldest->used = ++clock;
    return {oldest, false};
  }
  /// Block is to be unpacked anew when next asked for.
  void Forget(size_t block) {
    for (Slot& s : slots) {
      if (s.block == block) s.block = SIZE_MAX;
    }
  }
};

}  // namespace detail

/// The MSM7 messages of a run that make an epoch, in run order (their Seq increasing), packed.
class EpochList {
 public:
  /// Appends m, a message of an input not before the last one's and read after the last
  /// message; false (nothing kept) where its offset lies beyond 16 TiB into its input, or its
  /// length, satellites or system are none an MSM7 message has.
  bool push_back(const EpochMsg& m);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  EpochMsg operator[](size_t i) const;
  EpochMsg front() const { return (*this)[0]; }
  EpochMsg back() const { return (*this)[size_ - 1]; }
  /// The place of the first message whose Seq is not below seq; size() when there is none.
  size_t LowerBoundSeq(uint32_t seq) const;

  using const_iterator = detail::MadeIterator<EpochList, EpochMsg>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  static constexpr size_t kBlock = 256;
  struct Block {
    uint64_t offset = 0;  // of its first message
    uint32_t seq = 0;     // of its first message
    std::vector<uint8_t> bytes;
  };
  using Cache = detail::BlockCache<std::array<EpochMsg, kBlock>>;
  static void pack(const std::vector<EpochMsg>& msgs, Block& b);
  const EpochMsg* unpacked(size_t block) const;
  uint32_t seqAt(size_t i) const;

  std::vector<Block> blocks_;                          // the full blocks
  std::vector<EpochMsg> tail_;                         // the messages after them, not yet packed
  std::vector<std::pair<size_t, uint16_t>> fileFrom_;  // first message of each input, the input
  size_t size_ = 0;
  detail::Scratch<Cache> cache_;
};

/// Times in ns (or any 64-bit counts), one per place, packed as the steps between neighbours:
/// the epochs of a run's messages, which mostly follow each other at a steady step. Written in
/// any order, though a block at a time is cheapest.
class EpochTimes {
 public:
  EpochTimes() = default;
  /// n places, each v.
  void assign(size_t n, int64_t v);
  /// Appends v.
  void push_back(int64_t v);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int64_t operator[](size_t i) const;
  int64_t front() const { return (*this)[0]; }
  void Set(size_t i, int64_t v);
  /// Of the places from to to (not included), whose values do not decrease, the first whose
  /// value is not below v; to when there is none.
  size_t LowerBound(size_t from, size_t to, int64_t v) const;

  using const_iterator = detail::MadeIterator<EpochTimes, int64_t>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  static constexpr size_t kBlock = 256;
  struct Block {
    int64_t first = 0;           // its first value
    uint16_t n = 0;              // values packed
    uint8_t unit = 0;            // the steps are in units of kUnits[unit]
    std::vector<uint8_t> bytes;  // the steps; none: every value is the first
  };
  using Cache = detail::BlockCache<std::array<int64_t, kBlock>>;
  static void pack(const int64_t* v, size_t n, Block& b);
  static void unpack(const Block& b, int64_t* out);
  size_t blockSize(size_t block) const;
  void open(size_t block);
  void close();
  const int64_t* unpacked(size_t block) const;
  int64_t firstOf(size_t block) const;

  std::vector<Block> blocks_;
  size_t size_ = 0;
  // The block being written, unpacked; SIZE_MAX: none.
  size_t open_ = SIZE_MAX;
  std::vector<int64_t> openVals_;
  detail::Scratch<Cache> cache_;
};

}  // namespace kavro::rtcm3
