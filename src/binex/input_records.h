#pragma once
// The second of two passes over BINEX inputs (RunFacts is the first): the records kept, read
// again where the first pass found them, one at a time, for the writers of the outputs.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "binex/byte_reader.h"
#include "binex/extra_data.h"
#include "binex/framing.h"
#include "binex/nav_output.h"
#include "binex/nav_records.h"
#include "binex/obs_convert.h"
#include "binex/obs_record.h"
#include "binex/record_loop.h"
#include "binex/stream_facts.h"
#include "common/error.h"

namespace kavro::binex {

/// The records of a run's inputs read again where the first pass found them: each record's head
/// and message, its checksum checked once more (an input that changed since fails).
class InputRecords {
 public:
  /// Inputs by number, opened as they are first read; a few stay open at a time.
  explicit InputRecords(std::vector<std::string> paths);
  /// One input, number 0, read through r (which must outlive this).
  InputRecords(ByteReader& r, std::string name);
  ~InputRecords();
  InputRecords(const InputRecords&) = delete;
  InputRecords& operator=(const InputRecords&) = delete;

  /// The record at where (RecordFact::Where): head and message (valid until the next call).
  /// Errors: the input's, "<name>: record at byte N changed since it was first read: <why>".
  Status Read(std::uint64_t where, RecordHead& head, std::span<const std::uint8_t>& message);
  /// Every good record of an input from its start, as the first pass found them (ScanRecords),
  /// without the messages that pass gave. Errors: the input's.
  Status Scan(std::uint32_t input, const RecordHandler& take);

 private:
  struct Open;
  Result<ByteReader*> reader(std::uint32_t input);

  std::vector<std::string> names_;
  ByteReader* single_ = nullptr;
  std::vector<std::unique_ptr<Open>> open_;
  std::uint64_t uses_ = 0;
  std::vector<std::uint8_t> msg_;
};

/// The ephemeris of a record read again (Read0x01), with a GLONASS record's reference time set
/// to the clock time its fact settled; errors as Read0x01, and an empty record.
Result<BinexEphemeris> EphemerisOf(const RecordFact& f, const RecordHead& head, std::span<const std::uint8_t> message);

/// The epoch of a record read again (Read0x7f), satellites without a valid identity left out as
/// the first pass left them out; a message that no longer decodes gives an empty epoch.
Binex0x7fData EpochOf(const RecordHead& head, std::span<const std::uint8_t> message);

/// The observation epochs kept of a run, read again by position (RunFacts::Kept of Epoch).
class RecordEpochs final : public EpochSource {
 public:
  /// facts and in must outlive the source.
  RecordEpochs(const RunFacts& facts, InputRecords& in);
  size_t size() const override { return kept_.size(); }
  const Binex0x7fData& Get(size_t i) override;
  const Error* Failed() const override { return err_ ? &*err_ : nullptr; }
  /// The time tag of each epoch by position (zero for one without satellites).
  std::vector<Time> Times() const;

 private:
  const RunFacts& facts_;
  InputRecords& in_;
  std::vector<std::uint32_t> kept_;
  Binex0x7fData d_;
  std::optional<Error> err_;
};

/// Every copy of the ephemerides of a run's inputs, read again in reading order up to where the
/// first pass stopped, handed to each with its record (an index into facts.Records(), kept or not)
/// and its head and message. Errors: the inputs', each's, and "the inputs changed while they were
/// converted: %d ephemerides read again of %d" when the copies found are not those counted.
Status VisitEphemerides(
    const RunFacts& facts, InputRecords& in,
    const std::function<Status(std::uint32_t record, const RecordHead& head, std::span<const std::uint8_t> message)>&
        each);

/// The ephemerides kept of a run, in reading order: each record read again where its first copy
/// lies, its copies found by reading the inputs again.
class RecordEphemerides final : public EphemerisSource {
 public:
  /// facts and in must outlive the source.
  RecordEphemerides(const RunFacts& facts, InputRecords& in);
  size_t size() const override { return kept_.size(); }
  NavItem Item(size_t i) const override;
  Result<BinexEphemeris> Get(size_t i) override;
  Status Copies(const CopyVisitor& each) override;

 private:
  const RunFacts& facts_;
  InputRecords& in_;
  std::vector<std::uint32_t> kept_;
};

/// The ancillary records kept of a run, read again in reading order, for OutputExtraData.
AncillaryRecords RecordAncillary(const RunFacts& facts, InputRecords& in);

}  // namespace kavro::binex
