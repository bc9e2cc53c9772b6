#include "binex/file_reader.h"

#include "binex/input_records.h"
#include "binex/stream_facts.h"

namespace kavro::binex {

BinexContents ReadBinexStream(ByteReader& r, std::string_view name, Time now) {
  BinexContents out;
  RunFacts facts;
  out.Err = facts.Read(r, name);
  facts.Settle(now);
  out.EpochTypes = facts.TakeObsTypes();
  InputRecords in(r, std::string(name));
  const auto records = facts.Records();
  for (const RecordFact& f : records) {
    // The ephemerides are read below, with every copy of them: not here as well.
    if (!f.Kept() || f.Kind == FactKind::Ephemeris) continue;
    RecordHead head;
    std::span<const std::uint8_t> msg;
    // The input is in memory or was just read: a record found once is there again.
    if (!in.Read(f.Where, head, msg)) continue;
    switch (f.Kind) {
      case FactKind::Epoch:
      case FactKind::OtherEpoch: out.Epochs.Add(msg, head.Order); break;
      case FactKind::Ancillary:
        if (auto d = Read0x7e00(msg.subspan(1), head.Order)) out.Ancillary.push_back(std::move(*d));
        break;
      case FactKind::Site:
        if (auto d = Read0x00(msg, head.Order)) out.Site.push_back(std::move(*d));
        break;
      case FactKind::Ephemeris: break;
    }
  }
  // Every copy of the ephemerides, as often as it was read.
  (void)VisitEphemerides(facts, in, [&](std::uint32_t i, const RecordHead& head, std::span<const std::uint8_t> msg) {
    const RecordFact& f = records[i];
    if (!f.Kept()) return Status{};
    if (auto e = EphemerisOf(f, head, msg)) out.Ephemerides.push_back(std::move(*e));
    return Status{};
  });
  return out;
}

Result<BinexContents> ReadBinexFile(const std::string& path) {
  const Time now = Time::Now();
  auto f = RegularFile::Open(path);
  if (!f) return Fail(f.error());
  BufferedReader r(**f);
  return ReadBinexStream(r, path, now);
}

}  // namespace kavro::binex
