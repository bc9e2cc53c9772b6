#pragma once
// A BINEX encoder for the tests, written from the record layouts alone: records are built here
// and decoded by the library, so a round trip shows that both read the layouts alike. Its
// checksums are computed bit by bit (CRC-16, CRC-32) and with OpenSSL (MD5), apart from the
// table-driven code and libmd under test.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binex/byte_reader.h"
#include "binex/nav_records.h"

namespace kavro::binex::test {

using Bytes = std::vector<std::uint8_t>;

/// Shortest ubnxi of v (v < 2^29).
Bytes EncodeUbnxi(std::uint32_t v);
/// Shortest mGFZI of v.
Bytes EncodeMgfzi(std::int64_t v);

/// One record: sync byte of order and checksum kind, record ID, message length, message and
/// checksum.
Bytes Record(std::uint32_t id, const Bytes& message, ByteOrder order = ByteOrder::BigEndian, bool enhanced = false);

/// Checksums computed the slow way.
std::uint16_t SlowCrc16(const Bytes& b);
std::uint32_t SlowCksum(const Bytes& b);
std::array<std::uint8_t, 16> OpenSslMd5(const Bytes& b);

/// Appends fixed-width fields in one byte order.
class Writer {
 public:
  explicit Writer(ByteOrder order) : order_(order) {}
  Writer& U8(std::uint8_t v);
  Writer& U16(std::uint16_t v);
  Writer& U32(std::uint32_t v);
  Writer& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  Writer& F32(float v);
  Writer& F64(double v);
  /// n bytes of v, most significant first, whatever the order.
  Writer& BE(std::uint64_t v, int n);
  Writer& Raw(const Bytes& b);
  Bytes& Out() { return out_; }

 private:
  Writer& put(std::uint64_t v, int n);
  ByteOrder order_;
  Bytes out_;
};

/// One observable of a 0x7f-05 satellite block.
struct EncObs {
  int Code = 1;
  int Slip = 0;
  /// Send flag bytes for the fields below; false: send none (a later block inherits the first's).
  bool WriteFlags = true;
  /// With WriteFlags: send the flag byte of kind 0 (false: only the kind 1 and 2 bytes, the
  /// kind-0 fields inherited from the first block).
  bool Kind0 = true;
  bool Doppler = false, SlipCnt = false, SlipCnt16 = false, Reduced = false, Expanded = false;
  std::optional<int> Fcn;             ///< a flag byte of kind 2
  std::optional<std::uint8_t> Kind1;  ///< a flag byte of kind 1 with these bits 2-4
  std::uint8_t CNo = 100;             ///< × 0.4 dB-Hz
  int RangeCode = 0;                  ///< 2-bit C/No refinement of the range field
  std::int64_t Range = 0;             ///< mm: the whole range in the first block, the offset later
  int PhaseCode = 0;                  ///< 2-bit refinement of the phase field (not with Expanded)
  std::int64_t Phase = 0;             ///< in 0.02 mm, or 0.1 mm with Reduced
  std::int64_t DopplerRaw = 0;        ///< 1/256 Hz
  int SlipCount = 0;
};

struct EncSat {
  int PRN = 1;
  int SysID = 0;
  int Health = 0;
  std::vector<EncObs> Obs;
};

struct EncEpoch {
  std::uint32_t Minutes = 0;
  std::uint16_t Ms = 0;
  std::optional<int> ClkNs;  ///< clock field, ns (22 bits signed)
  int MsecReset = 0;
  std::optional<std::vector<std::pair<int, int>>> SysOffsets;  ///< (system, offset) of the offset block
  std::vector<EncSat> Sats;
};

/// The message of a 0x7f-05 record (sub-record byte first). Nsv is the number of satellites.
Bytes Message7f05(const EncEpoch& e, ByteOrder order = ByteOrder::BigEndian);

/// The message of a 0x7e-00 record (sub-record byte first): items as their mGFZI bytes.
Bytes Message7e00(std::uint32_t minutes, std::uint16_t ms, const std::array<std::optional<Bytes>, 14>& items,
                  ByteOrder order = ByteOrder::BigEndian);

/// The message of a 0x00 record: head, field ID, then the content as given.
Bytes Message00(std::uint32_t minutes, std::uint8_t quarterSec, std::uint8_t src, std::uint32_t fieldID,
                const Bytes& content, ByteOrder order = ByteOrder::BigEndian);
/// A ubnxi length followed by the text.
Bytes LengthText(const std::string& s);

/// The message of a 0x01 record for any of the seven layouts.
Bytes Message01(const BinexEphemeris::Record& rec, ByteOrder order = ByteOrder::BigEndian);

/// Filled records of each layout (distinct values in every field, so a field read at the wrong
/// offset shows).
GPSnav SampleGPS();
QZSnav SampleQZS();
GLOnav SampleGLO();
SBASnav SampleSBAS();
GALnavLegacy SampleGALLegacy();
GALnav SampleGAL();
BDSnav SampleBDS();

}  // namespace kavro::binex::test
