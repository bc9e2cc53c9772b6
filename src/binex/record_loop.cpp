#include "binex/record_loop.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binex/field_ranges.h"
#include "binex/nav_records.h"
#include "binex/obs_record.h"
#include "binex/scan_window.h"
#include "binex/site_records.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "utils/byte_source.h"

namespace kavro::binex {

namespace {

bool isEndOfInput(const Error& e) { return Is(e, utils::ErrEOF()) || Is(e, utils::ErrUnexpectedEOF()); }

// The runs of skipped bytes of an input, one warning each.
class Losses {
 public:
  explicit Losses(std::string_view name) : name_(name) {}

  // A run of skipped bytes; failed says how many candidate records in it failed their check
  // after the first (which had a warning of its own), unchecked how many of a megabyte or more
  // were not checked because they begin inside ones of that size that failed (FailedDigests,
  // LooksAhead), setAside how many passed an 8-bit checksum alone and gave way to a record they
  // overlap (HeldRecord).
  void Junk(std::uint64_t start, std::uint64_t end, int failed, int unchecked, int setAside) {
    if (end <= start) return;
    std::vector<std::string> notes;
    if (failed > 0) notes.push_back(Sprintf("%d more candidate records failed their check", failed));
    if (unchecked > 0) {
      notes.push_back(Sprintf("%d candidate records of 1 MiB or more not checked, inside failed ones", unchecked));
    }
    if (setAside > 0) {
      notes.push_back(
          Sprintf("%d candidate records passing only an 8-bit checksum set aside for records they overlap", setAside));
    }
    std::string more;
    for (size_t i = 0; i < notes.size(); ++i) more += (i == 0 ? " (" : "; ") + notes[i];
    if (!more.empty()) more += ")";
    logger::Warnf("%s: %d bytes from byte %d skipped: no valid BINEX record found there%s\n", name_, end - start, start,
                  more);
  }

 private:
  std::string_view name_;
};

// Bytes a file may sum directly in vain before its first good record (see ScanRecords).
constexpr std::uint64_t kFirstDirectCredit = 1 << 20;

// Ends of the records of a megabyte or more whose MD5 digest failed, as far as they still reach
// past the loop's position. Such a record is checked from its bytes, read straight from the
// input, and candidates overlap: one is hashed only while fewer than two that failed reach over
// its start, so that every byte is hashed at most twice in vain whatever the input, and a record
// beginning inside one false record of that size is still found.
class FailedDigests {
 public:
  static constexpr int kMaxDepth = 2;

  /// How many of them reach over pos (each ends after it).
  int Over(std::uint64_t pos) const {
    int n = 0;
    for (std::uint64_t e : ends_) n += e > pos;
    return n;
  }
  /// One beginning at pos, which fewer than kMaxDepth reach over, failed; it reaches to end.
  void Add(std::uint64_t pos, std::uint64_t end) {
    for (std::uint64_t& e : ends_) {
      if (e <= pos) {
        e = end;
        return;
      }
    }
  }

 private:
  std::array<std::uint64_t, kMaxDepth> ends_{};
};

// Inside skipped bytes a candidate of a megabyte or more that begins inside a failed one is
// hashed only when a sync byte or the end of the input follows the bytes it claims (random bytes
// hold dozens of such candidates per megabyte: hashing each would fill both layers of
// FailedDigests at once). That byte lies beyond the bytes held, and a look at it costs a read:
// the looks are limited to one per kLookEvery bytes passed, after a first allowance. Random bytes
// need about a dozen per megabyte; crafted heads a few bytes apart exhaust them, and the
// candidates left without a look are counted as not checked.
class LooksAhead {
 public:
  static constexpr std::uint64_t kLookEvery = 8192;
  static constexpr std::uint64_t kFirstLooks = 64;

  explicit LooksAhead(std::uint64_t origin) : origin_(origin) {}

  /// Whether a sync byte or the end of the input is at `after`; nullopt when no look is left.
  /// Errors: the reader's.
  Result<std::optional<bool>> RecordMayFollow(ScanWindow& w, std::uint64_t start, std::uint64_t after) {
    if (after >= w.End()) return std::optional<bool>(true);
    if (after < w.Held()) return std::optional<bool>(IsSyncByte(w.At(after)));
    if (made_ >= kFirstLooks + (start - origin_) / kLookEvery) return std::optional<bool>();
    ++made_;
    std::uint8_t next = 0;
    if (auto st = w.ReadOut(after, std::span(&next, 1)); !st) return Fail(st.error());
    return std::optional<bool>(IsSyncByte(next));
  }

 private:
  std::uint64_t origin_;
  std::uint64_t made_ = 0;
};

constexpr std::uint64_t kMaxHead = 9;  // sync byte and two ubnxi of four bytes

// The bytes of the head of a candidate at pos, as many of kMaxHead as the input holds (filled),
// copied into buf.
std::span<const std::uint8_t> headBytesAt(const ScanWindow& w, std::uint64_t pos,
                                          std::array<std::uint8_t, kMaxHead>& buf) {
  const std::span<std::uint8_t> b(buf.data(), static_cast<size_t>(std::min<std::uint64_t>(kMaxHead, w.End() - pos)));
  w.Copy(pos, b);
  return b;
}

// Where the bytes of a candidate at start lie as its head claims them: the covered bytes (head
// and message) [from, to) follow the sync byte, the checksum [to, after) follows them.
struct Claim {
  std::uint64_t from, n, to;
  ChecksumKind kind;
  std::uint64_t after;
};
Claim claimOf(std::uint64_t start, const RecordHead& head) {
  const std::uint64_t from = start + 1;
  const std::uint64_t n = static_cast<std::uint64_t>(head.HeadLen) + head.MessageLen;
  const ChecksumKind kind = ChecksumKindFor(n, head.CrcType);
  return {from, n, from + n, kind, from + n + static_cast<std::uint64_t>(ChecksumSize(kind))};
}

// Inside skipped bytes about one candidate in 256 passes an 8-bit checksum by chance, and a false
// one taken there would hide the records that begin inside the bytes it claims. Such a record is
// therefore held, not taken, while the search goes on through its bytes. A record beginning there
// whose checksum is stronger (a CRC or MD5) is taken instead. One on an 8-bit checksum takes the
// held one's place (and is held in turn) when something speaks for it and no more for the held
// one: first a record (or the end of the input) after it, then a message that reads as its record
// type with a date in the years kavro supports (plausible). False records seldom have either;
// where both have the same, the later one is taken, as a false record ahead of a real one is
// likelier amid skipped bytes than one inside a real record's own bytes.
// Reaching the end of the held record's bytes takes it, as if no search had been made. Each byte
// still starts one candidate at most; a record on an 8-bit checksum inside a held one costs a
// decoding and a check of what follows each.
struct HeldRecord {
  RecordHead head;
  std::uint64_t start = 0, after = 0;
  std::uint64_t n = 0;  // covered bytes
  // The counts of the run of skipped bytes when it was found: those in its bytes do not count
  // when it is taken.
  int failed = 0, unchecked = 0, setAside = 0;
  bool plausible = false;
  std::optional<bool> followed;  // whether a record or the end of the input follows it, once asked

  // What speaks for it, followed first.
  int Weight() const { return (followed.value_or(false) ? 2 : 0) + (plausible ? 1 : 0); }
};

// Whether a message reads as its record type and dates in the years kavro supports, which the
// time tag of random bytes seldom does (it may name any minute of eight thousand years). No
// message is written.
bool plausible(const RecordHead& head, std::span<const std::uint8_t> msg) {
  const auto dated = [](Time t) { return common::InSupportedYears(t); };
  switch (head.RecordID) {
    case 0x00: {
      auto d = Read0x00(msg, head.Order);
      return d && dated(d->TimeTag);
    }
    case 0x01: {
      auto e = Read0x01(msg, head.Order);
      if (!e || !*e || (*e)->GetPRN().Sys.empty() || EphemerisOutOfRange(**e)) return false;
      return std::holds_alternative<GLOnav>((*e)->Rec()) || dated((*e)->ClockTime());
    }
    case 0x7E: {
      if (msg.size() < 8 || msg[0] != 0x00 || TimeTagOutOfRange(msg, head.Order)) return false;
      auto d = Read0x7e00(msg.subspan(1), head.Order);
      return d && dated(d->TimeTag);
    }
    case 0x7F: {
      if (msg.size() < 2 || msg[0] != 0x05 || TimeTagOutOfRange(msg, head.Order)) return false;
      auto d = Read0x7f(msg, head.Order);
      return d && dated(d->Header.TimeTag);
    }
    default: return false;
  }
}

// Whether the input ends at q or a record whose checksum passes begins there, looked at from the
// loop's position at (at <= q). A record checked by MD5, or one too long for a look ahead
// (ScanWindow::kAhead), counts as none. Errors: the reader's.
Result<bool> recordAt(ScanWindow& w, std::uint64_t q, std::uint64_t at) {
  if (q >= w.End()) return true;
  if (auto st = w.Fill(q + kMaxHead); !st) return Fail(st.error());
  std::array<std::uint8_t, kMaxHead> headBytes{};
  RecordHead head;
  if (!ParseHeadBytes(headBytesAt(w, q, headBytes), head)) return false;
  const auto [from, n, to, kind, after] = claimOf(q, head);
  if (kind == ChecksumKind::Md5 || after > w.End() || after - at > ScanWindow::kAhead) return false;
  if (auto st = w.Fill(after); !st) return Fail(st.error());
  std::array<std::uint8_t, 4> stored{};
  const std::span<std::uint8_t> want(stored.data(), static_cast<size_t>(after - to));
  w.Copy(to, want);
  return ChecksumMatches(w.RollingAhead(kind, at, from, to), want);
}

}  // namespace

// In damaged input a candidate every few bytes goes through here.
bool ParseHeadBytes(std::span<const std::uint8_t> b, RecordHead& head) {
  head = RecordHead{};
  if (b.empty()) return false;
  switch (b[0]) {
    // clang-format off
    case 0xC2: head.Order = ByteOrder::LittleEndian; head.CrcType = kCrcRegular; break;
    case 0xE2: head.Order = ByteOrder::BigEndian; head.CrcType = kCrcRegular; break;
    case 0xC8: head.Order = ByteOrder::LittleEndian; head.CrcType = kCrcEnhanced; break;
    case 0xE8: head.Order = ByteOrder::BigEndian; head.CrcType = kCrcEnhanced; break;
    // clang-format on
    default: return false;
  }
  size_t at = 1;
  std::uint32_t v[2] = {0, 0};
  for (std::uint32_t& value : v) {
    for (int k = 0;; ++k) {
      if (at >= b.size()) return false;
      const std::uint8_t x = b[at];
      head.HeadBytes[static_cast<size_t>(head.HeadLen++)] = x;
      ++at;
      if (k == 3) {
        value = (value << 8) | x;
        break;
      }
      value = (value << 7) | (x & 0x7F);
      if ((x & 0x80) == 0) break;
    }
  }
  head.RecordID = v[0];
  head.MessageLen = v[1];
  return true;
}

bool IsConvertedRecord(std::uint32_t recordID) {
  return recordID == 0x00 || recordID == 0x01 || recordID == 0x7E || recordID == 0x7F;
}

// The record loop reads the input in order, and where a byte starts no valid record it tries the
// next one, so that a false sync byte never swallows the records behind it. Checking a candidate
// must then cost a bounded amount per byte whatever the bytes are, because candidates overlap:
// - a record whose checksum is a CRC or an XOR (head and message below a megabyte) is checked
//   from the running checksums of the window (ScanWindow), except where the previous record was
//   good: there its own bytes are summed directly, while the bytes summed so in vain stay below
//   those of the good records plus a first allowance;
// - a record of a megabyte or more is checked by its MD5 digest, read straight from the input,
//   unless it begins inside two of that size that failed (FailedDigests), or inside one and
//   amid skipped bytes without a record or the end of the input after it (LooksAhead): every
//   byte is then hashed at most twice in vain;
// - nothing is read into memory before its checksum passed;
// - a record found amid skipped bytes on an 8-bit checksum alone is held while its own bytes are
//   searched (HeldRecord): each byte is still the start of one candidate at most.
std::optional<Error> ScanRecords(ByteReader& r, std::string_view name, const RecordHandler& handOn) {
  std::optional<Error> err;
  Losses losses(name);
  // The run of bytes skipped since the last good record: whether there is one, and its start.
  bool inJunk = false;
  std::uint64_t junkStart = 0;
  int failedInJunk = 0;     // records that failed their check inside that run
  int uncheckedInJunk = 0;  // records of a megabyte or more not checked inside that run
  int setAsideInJunk = 0;   // records passing an 8-bit checksum alone, given way to others
  std::vector<std::uint8_t> msg;
  std::uint64_t count = 0;

  ScanWindow w(r);
  std::uint64_t credit = kFirstDirectCredit;  // bytes that may still be summed directly in vain
  std::uint64_t pos = r.Offset();
  FailedDigests failedDigests;
  LooksAhead looks(pos);
  std::optional<HeldRecord> held;

  // Ends the run of skipped bytes at a good record beginning at start.
  auto endJunk = [&](std::uint64_t start) {
    if (!inJunk) return;
    losses.Junk(junkStart, start, failedInJunk, uncheckedInJunk, setAsideInJunk);
    inJunk = false;
    failedInJunk = uncheckedInJunk = setAsideInJunk = 0;
  };
  // Reads the message of a good record and hands it to its decoder.
  auto take = [&](const RecordHead& head, std::uint64_t start) -> Status {
    msg.clear();
    if (IsConvertedRecord(head.RecordID)) {
      msg.resize(head.MessageLen);
      if (auto st = w.ReadOut(start + 1 + static_cast<std::uint64_t>(head.HeadLen), msg); !st) return st;
    }
    handOn(head, msg, start);
    ++count;
    return {};
  };
  // Takes the held record: no better one began in its bytes.
  auto takeHeld = [&]() -> Status {
    const HeldRecord h = *held;
    held.reset();
    failedInJunk = h.failed;
    uncheckedInJunk = h.unchecked;
    setAsideInJunk = h.setAside;
    endJunk(h.start);
    credit += h.n;
    return take(h.head, h.start);
  };

  for (;;) {
    if (logger::g_debug) logger::Debugf("Data #:%d", count);
    const std::uint64_t start = pos;
    if (held && start >= held->after) {
      if (auto st = takeHeld(); !st) {
        err = st.error();
        break;
      }
    }
    w.Drop(start);
    if (auto st = w.Fill(start + kMaxHead); !st) {
      err = st.error();
      break;
    }
    // Bytes that are no sync byte start nothing: passed over in one go (with the debug switch
    // one at a time, for the debug lines of each), but not past the end of a held record.
    if (!logger::g_debug && start < w.End() && !IsSyncByte(w.At(start))) {
      if (!inJunk) {
        inJunk = true;
        junkStart = start;
      }
      pos = start + 1;
      pos = w.NextSync(pos);
      if (held) pos = std::min(pos, held->after);
      continue;
    }
    std::array<std::uint8_t, kMaxHead> headBytes{};
    const std::span<const std::uint8_t> hb = headBytesAt(w, start, headBytes);
    RecordHead head;
    Status hst;
    if (logger::g_debug || !ParseHeadBytes(hb, head)) {
      SpanReader hr(hb);
      hst = ReadHeadFields(hr, head);
    }
    const auto [from, n, to, kind, after] = claimOf(start, head);
    if (hst && after > w.End()) {
      const std::uint64_t left = w.End() - (from + static_cast<std::uint64_t>(head.HeadLen));
      hst = Fail(ErrBeyondInput(head, left));
    }
    if (!hst) {
      if (logger::g_debug) {
        logger::Debugf("endian, CRC type, recID, msgLen, hdrLen, err: %v, %d, %d, %d, %d, %v", head.Order, head.CrcType,
                       head.RecordID, head.MessageLen, head.HeadLen, hst.error());
      }
      if (isEndOfInput(hst.error()) && start == w.End()) break;
      if (!inJunk) {
        inJunk = true;
        junkStart = start;
      }
      if (isEndOfInput(hst.error())) break;
      pos = start + 1;
      continue;
    }
    if (logger::g_debug) {
      logger::Debugf("endian, recID, msgLen, hdrLen, err: %v, %d, %d, %d, %v", head.Order, head.RecordID,
                     head.MessageLen, head.HeadLen, nullptr);
    }
    // Inside a run of skipped bytes every fourth-of-a-hundred byte looks like a sync byte (a
    // compressed file given by mistake is nothing else): there only candidates of the record types
    // that are converted are checked. What fails stays in the run and its warning.
    if (inJunk && !IsConvertedRecord(head.RecordID)) {
      pos = start + 1;
      continue;
    }

    Status check;
    std::array<std::uint8_t, 16> stored{};
    const std::span<std::uint8_t> want(stored.data(), static_cast<size_t>(after - to));
    if (kind == ChecksumKind::Md5) {
      const int over = failedDigests.Over(start);
      if (inJunk && over == 1) {
        auto may = looks.RecordMayFollow(w, start, after);
        if (!may) {
          err = may.error();
          break;
        }
        if (!*may) {
          ++uncheckedInJunk;
          pos = start + 1;
          continue;
        }
        if (!**may) {
          pos = start + 1;
          continue;
        }
      }
      if (over >= FailedDigests::kMaxDepth) {
        if (inJunk) {
          ++uncheckedInJunk;
          pos = start + 1;
          continue;
        }
        check = Failf(
            "message length %d not checked: it begins inside two records of 1 MiB or more that failed their check",
            head.MessageLen);
      } else {
        auto digest = w.Md5Of(from, to);
        if (!digest) {
          err = digest.error();
          break;
        }
        if (auto st = w.ReadOut(to, want); !st) {
          err = st.error();
          break;
        }
        check = CompareMd5(*digest, want);
        if (!check) failedDigests.Add(start, after);
      }
    } else {
      if (auto st = w.Fill(after); !st) {
        err = st.error();
        break;
      }
      w.Copy(to, want);
      const bool direct = !inJunk && !w.Covers(kind, from, to) && n <= credit;
      const std::uint32_t calc = direct ? w.Direct(kind, from, to) : w.Rolling(kind, from, to);
      // Inside skipped bytes a failure is only counted: its message is not made.
      if (inJunk && !logger::g_debug && !ChecksumMatches(calc, want)) {
        ++failedInJunk;
        pos = start + 1;
        continue;
      }
      check = CompareChecksum(kind, calc, want);
      if (!check && direct) credit -= n;
    }
    if (!check) {
      // Inside a run of skipped bytes, false sync bytes are counted, not reported one by one.
      if (inJunk) {
        ++failedInJunk;
      } else {
        logger::Warnf("skipped invalid data: err='%v'\n",
                      Wrap(check.error(), Sprintf("%s: record at byte %d", name, start)));
        inJunk = true;
        junkStart = start;
      }
      pos = start + 1;
      continue;
    }
    // Amid skipped bytes an 8-bit checksum alone is weak evidence (HeldRecord).
    const bool weak = kind == ChecksumKind::Xor8;
    std::optional<HeldRecord> candidate;
    if (inJunk && weak) {
      candidate = HeldRecord{head, start, after, n, failedInJunk, uncheckedInJunk, setAsideInJunk, false, std::nullopt};
      msg.resize(head.MessageLen);
      if (auto st = w.ReadOut(from + static_cast<std::uint64_t>(head.HeadLen), msg); !st) {
        err = st.error();
        break;
      }
      candidate->plausible = plausible(head, msg);
    }
    if (held && candidate) {
      Status st;
      for (HeldRecord* h : {&*held, &*candidate}) {
        if (h->followed) continue;
        auto f = recordAt(w, h->after, start);
        if (!f) {
          st = Fail(f.error());
          break;
        }
        h->followed = *f;
      }
      if (!st) {
        err = st.error();
        break;
      }
      if (candidate->Weight() == 0 || candidate->Weight() < held->Weight()) {
        ++setAsideInJunk;
        pos = start + 1;
        continue;
      }
    }
    if (held) {
      held.reset();
      ++setAsideInJunk;
      if (candidate) candidate->setAside = setAsideInJunk;
    }
    if (candidate) {
      held = std::move(candidate);
      pos = start + 1;
      continue;
    }
    credit += n;
    endJunk(start);
    if (auto st = take(head, start); !st) {
      err = st.error();
      break;
    }
    pos = after;
  }
  if (held) {
    // The input ended, or could not be read, inside the bytes of the held record.
    const std::uint64_t heldAfter = held->after;
    if (auto st = takeHeld(); !st && !err) err = st.error();
    if (heldAfter < w.End() && !inJunk) {
      inJunk = true;
      junkStart = heldAfter;
    }
  }
  if (inJunk) losses.Junk(junkStart, w.End(), failedInJunk, uncheckedInJunk, setAsideInJunk);
  return err;
}

}  // namespace kavro::binex
