#pragma once
// The record loop of a BINEX input: find each record and check it. Bytes that start no valid
// record are skipped one at a time; after a record that fails its check the search resumes at
// the byte after its sync byte, so a false sync byte never swallows the records behind it, nor
// does a false record amid skipped bytes that passes an 8-bit checksum by chance. Checking a
// candidate costs a bounded amount per byte of input whatever the bytes are (ScanWindow), and
// nothing is read into memory before its checksum passed. Skipped bytes are reported, a run of
// them in one warning.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "binex/byte_reader.h"
#include "binex/framing.h"
#include "common/error.h"

namespace kavro::binex {

/// The head of a record (sync byte, record ID, message length) from its first bytes, as
/// ReadHeadFields reads it but without its debug lines; false when b starts no head or ends
/// inside it (ReadHeadFields then tells why).
bool ParseHeadBytes(std::span<const std::uint8_t> b, RecordHead& head);

/// Whether the record loop hands a record's message on (0x00, 0x01, 0x7e, 0x7f); the message of
/// any other record is not read.
bool IsConvertedRecord(std::uint32_t recordID);

/// Called once per record whose checksum passed, in reading order: its head, its message (empty
/// for a record that is not converted; valid during the call) and the offset of its sync byte.
using RecordHandler =
    std::function<void(const RecordHead& head, std::span<const std::uint8_t> message, std::uint64_t at)>;

/// Reads every record of r from its position to its end, handing each good one to take; name
/// names the input in messages. The error is the reader's, when one ended the input early.
std::optional<Error> ScanRecords(ByteReader& r, std::string_view name, const RecordHandler& take);

}  // namespace kavro::binex
