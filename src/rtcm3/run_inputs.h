#pragma once
// The inputs of a dorvan run read a second time, once their dates are settled: a frame at the
// offset where the first pass found it (the observations, in the order of their epochs), or a
// whole input from its start up to where the first pass stopped (the navigation records, in
// reading order). A frame that is not there any more (the file changed between the passes) is
// an error that names the file and the offset.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/stream_facts.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {

class RunInputs {
 public:
  virtual ~RunInputs() = default;
  /// The payload (len bytes) of the frame at offset of input file, its CRC checked; valid until
  /// the next call.
  virtual Result<std::span<const uint8_t>> Payload(uint16_t file, uint64_t offset, uint16_t len) = 0;
  /// Input file from its start, no further than the first pass read.
  virtual Result<std::unique_ptr<utils::ByteSource>> Open(uint16_t file) = 0;
};

/// The inputs of facts read again from their paths.
std::unique_ptr<RunInputs> FileInputs(const RunFacts& facts);
/// Inputs held in memory, in run order (not copied: they must outlive the reader).
std::unique_ptr<RunInputs> MemoryInputs(const RunFacts& facts, const std::vector<std::string>& contents);

/// The MSM7 messages of facts in the order of their epochs (dates; messages of one instant in
/// reading order), read again from inputs as the conversion asks for them. facts, dates and
/// inputs must outlive the feed.
std::unique_ptr<MsmFeed> EpochFeed(const RunFacts& facts, const RunDates& dates, RunInputs& inputs);

}  // namespace kavro::rtcm3
