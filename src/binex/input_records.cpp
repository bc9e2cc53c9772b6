/*
 * InputRecords reads again records that the first pass located. It reads either from one reader
 * the caller owns, or from a list of files it opens on demand, keeping at most eight open. A
 * location packs the input index into the top 16 bits and the byte offset into the low 48. Read
 * checks the head and the checksum again, so a file that changed is reported, not decoded.
 * VisitEphemerides scans each input whole and matches every 0x01 record to its fact. RecordEpochs,
 * RecordEphemerides and RecordAncillary serve the kept records by index through Read.
 */
#include "binex/input_records.h"

#include <algorithm>
#include <array>

#include "binex/checksum.h"
#include "binex/record_loop.h"
#include "binex/signals.h"
#include "binex/site_records.h"
#include "common/log.h"

namespace kavro::binex {

// One opened file and its buffered reader. used holds the uses_ count of the last access and ranks
// the files for eviction.
struct InputRecords::Open {
  std::unique_ptr<RegularFile> file;
  std::unique_ptr<BufferedReader> reader;
  std::uint64_t used = 0;
};

// One empty slot per path; no file is opened until reader asks for it.
InputRecords::InputRecords(std::vector<std::string> paths) : names_(std::move(paths)), open_(names_.size()) {}

// With one reader, reader() returns it for every input index and open_ stays empty.
InputRecords::InputRecords(ByteReader& r, std::string name) : single_(&r) { names_.push_back(std::move(name)); }

InputRecords::~InputRecords() = default;

Result<ByteReader*> InputRecords::reader(std::uint32_t input) {
  if (single_) return single_;
  // Opening a ninth file first closes the open one with the smallest used value, which is the one
  // accessed longest ago.
  constexpr size_t kMaxOpen = 8;
  std::unique_ptr<Open>& o = open_[input];
  if (!o) {
    size_t n = 0;
    std::unique_ptr<Open>* oldest = nullptr;
    for (auto& p : open_) {
      if (!p) continue;
      ++n;
      if (!oldest || p->used < (*oldest)->used) oldest = &p;
    }
    if (n >= kMaxOpen) oldest->reset();
    auto f = RegularFile::Open(names_[input]);
    // On failure the slot stays empty, and any file closed above stays closed.
    if (!f) return Fail(f.error());
    o = std::make_unique<Open>();
    o->file = std::move(*f);
    o->reader = std::make_unique<BufferedReader>(*o->file);
  }
  // Every access raises uses_, so used orders the files by their last access.
  o->used = ++uses_;
  return o->reader.get();
}

Status InputRecords::Read(std::uint64_t where, RecordHead& head, std::span<const std::uint8_t>& message) {
  // For example, where = (2 << 48) | 1000 means input 2, byte 1000.
  const auto input = static_cast<std::uint32_t>(where >> 48);
  const std::uint64_t at = where & ((std::uint64_t{1} << 48) - 1);
  auto r = reader(input);
  if (!r) return Fail(r.error());
  ByteReader& br = **r;
  const auto changed = [&](const Error& e) {
    return Fail(Wrap(e, Sprintf("%s: record at byte %d changed since it was first read", names_[input], at)));
  };
  br.Seek(at);
  // Nine bytes hold the sync byte and up to 8 head bytes. A short read is not an error here:
  // ParseHeadBytes judges the bytes that were read.
  std::array<std::uint8_t, 9> hb{};
  size_t got = 0;
  (void)br.ReadFull(hb, &got);
  if (!ParseHeadBytes(std::span(hb.data(), got), head)) return changed(ErrNotBinexHeader());
  // Skips the sync byte and the head bytes to reach the message.
  br.Seek(at + 1 + static_cast<std::uint64_t>(head.HeadLen));
  // msg_ is reused, so the message returned views it and stays valid only until the next Read.
  msg_.resize(head.MessageLen);
  if (auto st = br.ReadFull(msg_); !st) return changed(st.error());
  const std::span<const std::uint8_t> covered(head.HeadBytes.data(), static_cast<size_t>(head.HeadLen));
  const std::uint64_t n = covered.size() + msg_.size();
  const ChecksumKind kind = ChecksumKindFor(n, head.CrcType);
  std::array<std::uint8_t, 16> stored{};
  const std::span<std::uint8_t> want(stored.data(), static_cast<size_t>(ChecksumSize(kind)));
  if (auto st = br.ReadFull(want); !st) return changed(st.error());
  bool same = false;
  switch (kind) {
    case ChecksumKind::Xor8: same = ChecksumMatches(Xor8(covered) ^ Xor8(msg_), want); break;
    case ChecksumKind::Crc16: same = ChecksumMatches(Crc16(msg_, Crc16(covered)), want); break;
    case ChecksumKind::Crc32:
      same = ChecksumMatches(Crc32Finish(Crc32Update(msg_, Crc32Update(covered, 0)), n), want);
      break;
    // The status of CompareMd5 is taken as a bool; its message is dropped.
    case ChecksumKind::Md5: same = static_cast<bool>(CompareMd5(Md5(covered, msg_), want)); break;
  }
  // Any mismatch is reported as the record having changed since the first pass.
  if (!same) return changed(ErrChecksum());
  message = msg_;
  return {};
}

Status InputRecords::Scan(std::uint32_t input, const RecordHandler& take) {
  auto r = reader(input);
  if (!r) return Fail(r.error());
  ByteReader& br = **r;
  br.Seek(0);
  // Its messages were given by the first pass; the taker's are its own.
  logger::Muted quiet;
  auto err = ScanRecords(br, names_[input], [&](const RecordHead& head, std::span<const std::uint8_t> msg,
                                                std::uint64_t at) {
    logger::Unmuted loud;
    take(head, msg, at);
  });
  if (err) return Fail(*err);
  return {};
}

Status VisitEphemerides(
    const RunFacts& facts, InputRecords& in,
    const std::function<Status(std::uint32_t record, const RecordHead& head, std::span<const std::uint8_t> message)>&
        each) {
  // found must end equal to EphemerisCopies; any difference means an input changed.
  std::uint64_t found = 0;
  Status st;
  for (std::uint32_t input = 0; input < facts.Inputs(); ++input) {
    const std::uint64_t end = facts.End(input);
    auto scanned = in.Scan(input, [&](const RecordHead& head, std::span<const std::uint8_t> msg, std::uint64_t at) {
      // After each fails, the scan runs on to the end of the input but hands no more records to
      // each.
      if (!st || head.RecordID != 0x01) return;
      // Beyond what the first pass read (an input that grew since) lies nothing it counted.
      const std::uint64_t covered = static_cast<std::uint64_t>(head.HeadLen) + head.MessageLen;
      // The record's end is at + 1 (sync byte) + head and message + checksum. A record ending past
      // End(input) lies beyond what the first pass read.
      if (at + 1 + covered + static_cast<std::uint64_t>(ChecksumSize(ChecksumKindFor(covered, head.CrcType))) > end) {
        return;
      }
      // The location is packed the same way as Where, so EphemerisAt can find the fact.
      const auto record = facts.EphemerisAt(static_cast<std::uint64_t>(input) << 48 | at, head, msg);
      if (!record) return;
      ++found;
      st = each(*record, head, msg);
    });
    if (!st) return st;
    if (!scanned) return scanned;
  }
  if (found != facts.EphemerisCopies()) {
    return Fail(Errorf(ErrCode::Io, "the inputs changed while they were converted: %d ephemerides read again of %d",
                       found, facts.EphemerisCopies()));
  }
  return {};
}

Result<BinexEphemeris> EphemerisOf(const RecordFact& f, const RecordHead& head, std::span<const std::uint8_t> message) {
  auto e = Read0x01(message, head.Order);
  if (!e) return Fail(e.error());
  // The decode succeeded but gave no ephemeris.
  if (!*e) return Failf("no ephemeris in a message of %d bytes", message.size());
  // A GLONASS ephemeris takes as RefTime the time its fact holds.
  if (auto* g = std::get_if<GLOnav>(&(*e)->Rec())) g->RefTime = f.When();
  return std::move(**e);
}

Binex0x7fData EpochOf(const RecordHead& head, std::span<const std::uint8_t> message) {
  auto d = Read0x7f(message, head.Order);
  // A message that does not decode gives an empty epoch.
  if (!d) return {};
  // Satellites that HasSatellite rejects are removed from the epoch.
  std::erase_if(d->Data, [](const Binex0x7f05SatObs& s) { return !HasSatellite(s.SatSysID, s.PRN); });
  return std::move(*d);
}

RecordEpochs::RecordEpochs(const RunFacts& facts, InputRecords& in)
    : facts_(facts), in_(in), kept_(facts.Kept(FactKind::Epoch)) {}

const Binex0x7fData& RecordEpochs::Get(size_t i) {
  RecordHead head;
  std::span<const std::uint8_t> msg;
  // On failure the error is kept in err_ and an empty epoch returned. d_ is reused, so the
  // reference stays valid only until the next Get.
  if (auto st = in_.Read(facts_.Records()[kept_[i]].Where, head, msg); !st) {
    err_ = st.error();
    d_ = Binex0x7fData{};
    return d_;
  }
  d_ = EpochOf(head, msg);
  return d_;
}

std::vector<Time> RecordEpochs::Times() const {
  std::vector<Time> t;
  t.reserve(kept_.size());
  for (std::uint32_t k : kept_) t.push_back(facts_.Records()[k].When());
  return t;
}

RecordEphemerides::RecordEphemerides(const RunFacts& facts, InputRecords& in)
    : facts_(facts), in_(in), kept_(facts.Kept(FactKind::Ephemeris)) {}

NavItem RecordEphemerides::Item(size_t i) const {
  const RecordFact& f = facts_.Records()[kept_[i]];
  return {f.When(), f.Sat(), f.MsgTypeOrder()};
}

Result<BinexEphemeris> RecordEphemerides::Get(size_t i) {
  const RecordFact& f = facts_.Records()[kept_[i]];
  RecordHead head;
  std::span<const std::uint8_t> msg;
  if (auto st = in_.Read(f.Where, head, msg); !st) return Fail(st.error());
  return EphemerisOf(f, head, msg);
}

Status RecordEphemerides::Copies(const CopyVisitor& each) {
  return VisitEphemerides(facts_, in_, [&](std::uint32_t record, const RecordHead& head,
                                           std::span<const std::uint8_t> msg) -> Status {
    // A binary search, which needs Kept to return record indices in ascending order. Records that
    // were not kept are passed over, and the position in kept_ is the index handed to each.
    const auto it = std::lower_bound(kept_.begin(), kept_.end(), record);
    if (it == kept_.end() || *it != record) return {};
    const RecordFact& f = facts_.Records()[record];
    // The ephemeris is decoded only if each calls the function it is given.
    return each(static_cast<size_t>(it - kept_.begin()), [&] { return EphemerisOf(f, head, msg); });
  });
}

AncillaryRecords RecordAncillary(const RunFacts& facts, InputRecords& in) {
  // The cursor and the list live in shared_ptrs, so copies of the function share one position.
  // facts and in are captured by reference and must outlive it.
  auto kept = std::make_shared<std::vector<std::uint32_t>>(facts.Kept(FactKind::Ancillary));
  auto next = std::make_shared<size_t>(0);
  return [&facts, &in, kept, next]() -> Result<std::optional<Binex0x7e00Data>> {
    if (*next == kept->size()) return std::optional<Binex0x7e00Data>();
    const RecordFact& f = facts.Records()[(*kept)[(*next)++]];
    RecordHead head;
    std::span<const std::uint8_t> msg;
    if (auto st = in.Read(f.Where, head, msg); !st) return Fail(st.error());
    // The first message byte is the sub-record and is skipped, so an empty message is refused
    // before it is sliced.
    auto d = msg.empty() ? Fail(Error("empty message", ErrCode::Format)) : Read0x7e00(msg.subspan(1), head.Order);
    // The decode error is wrapped with the record's byte offset.
    if (!d) return Fail(Wrap(d.error(), Sprintf("record at byte %d", f.Offset())));
    return std::optional<Binex0x7e00Data>(std::move(*d));
  };
}

}  // namespace kavro::binex
