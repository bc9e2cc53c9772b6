#pragma once
// BINEX record 0x01: one decoded broadcast ephemeris per record, in one of seven layouts
// (sub-records 01 GPS, 02 GLONASS, 03 SBAS, 04 Galileo, 05 BeiDou, 06 QZSS, 14 upgraded Galileo).
// Every multi-byte field is in the record's byte order; the three angular rates are sent in
// semicircles per second and multiplied by π on conversion.
//
// The seven layouts form one closed set, held as a variant behind BinexEphemeris; the decoding
// here needs nothing of the navigation data set, the conversion (nav_convert.cpp) does.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "binex/byte_reader.h"
#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"

namespace kavro::rinex {
class EphData;
}

namespace kavro::binex {

/// GPS (0x01-01) and QZSS (0x01-06) share this layout; the last field is Sub3 for GPS (bits 0-7
/// fit interval, bit 8 L2 P data flag, bits 9-10 codes on L2) and Sub2 for QZSS (bit 0 fit flag).
struct GPSnav {
  std::uint8_t PRN = 0;    ///< GPS: PRN - 1; QZSS: PRN as sent (193 ...)
  std::uint16_t GPSW = 0;  ///< GPS week, a full count from 1980-01-06
  std::int32_t ToW = 0;    ///< transmission time, s of week
  std::int32_t ToC = 0;    ///< clock and ephemeris reference time, s of week
  float TGD = 0;           ///< s
  std::int32_t IODC = 0;
  float Af2 = 0, Af1 = 0, Af0 = 0;  ///< s/s², s/s, s
  std::int32_t IODE = 0;
  float DeltaN = 0;                                            ///< semicircles/s
  double M0 = 0, E = 0, SqrtA = 0;                             ///< rad, -, m^½
  float Cic = 0, Crc = 0, Cis = 0, Crs = 0, Cuc = 0, Cus = 0;  ///< rad, m, rad, m, rad, rad
  double Omega0 = 0, Omega = 0, I0 = 0;                        ///< rad
  float Omegadot = 0, Idot = 0;                                ///< semicircles/s
  float URA = 0;                                               ///< tenths of a metre
  std::uint16_t SVHealth = 0;                                  ///< bits 0-5 used
  std::uint16_t Sub = 0;                                       ///< Sub3 (GPS) or Sub2 (QZSS)
};
struct QZSnav : GPSnav {};

/// GLONASS (0x01-02).
struct GLOnav {
  std::uint8_t SlotN = 0;       ///< slot number - 1
  std::uint16_t GLODayNum = 0;  ///< day within the four-year interval starting with a leap year (1 = 1 January)
  std::uint32_t TimeOfDay = 0;  ///< reference time, s of the Moscow day (UTC + 3 h)
  double TauN = 0;              ///< s, copied unchanged
  double GammaN = 0;
  std::uint32_t Tk = 0;  ///< message frame time, s of the Moscow day
  double X = 0, Xv = 0, Xa = 0, Y = 0, Yv = 0, Ya = 0, Z = 0, Zv = 0, Za = 0;  ///< km, km/s, km/s²
  std::uint8_t SVHealth = 0;                                                   ///< bit 0 used
  std::int8_t FcN = 0;                                                         ///< frequency channel number
  std::uint8_t Age = 0;                                                        ///< days
  std::uint8_t LeapSec = 0;
  double A0 = 0, L1L2Delta = 0;
  /// A time near the record that its day number is read against (the reader takes the data
  /// times read around the record); zero: the current time. See GloClockTime.
  Time RefTime;
};

/// The clock time of a GLONASS record (UTC): its day number read in the latest four-year interval
/// that puts the record at most a day after RefTime (the current time when zero), which also
/// places the records of the last days of an interval read just after its end.
Time GloClockTime(const GLOnav& n);
/// The clock time of a GLONASS record (UTC) read in the four-year interval that puts it nearest
/// to ref, a time of the data it came with (RefTime is not read).
Time GloClockTimeNearest(const GLOnav& n, Time ref);

/// SBAS (0x01-03).
struct SBASnav {
  std::uint8_t PRN = 0;  ///< 120 ... 158
  std::uint16_t GPSW = 0;
  std::int32_t ToW = 0;                                                        ///< reference epoch, s of week
  double AGf0 = 0;                                                             ///< s
  float AGf1 = 0;                                                              ///< s/s
  std::uint32_t ToE = 0;                                                       ///< s
  double X = 0, Xv = 0, Xa = 0, Y = 0, Yv = 0, Ya = 0, Z = 0, Zv = 0, Za = 0;  ///< km, km/s, km/s²
  std::uint8_t SVHealth = 0;                                                   ///< bits 0-3 used
  std::uint8_t URA = 0;
  std::uint8_t IODN = 0;
};

/// Galileo, legacy layout (0x01-04).
struct GALnavLegacy {
  std::uint8_t PRN = 0;    ///< PRN - 1
  std::uint16_t GALW = 0;  ///< Galileo week counted from 1980-01-06
  std::int32_t ToW = 0;
  std::int32_t ToE = 0;      ///< reference time of clock and ephemeris, s of week
  float BGDa = 0, BGDb = 0;  ///< s
  std::int32_t IODE = 0;
  float Af2 = 0, Af1 = 0, Af0 = 0;
  float DeltaN = 0;
  double M0 = 0, E = 0, SqrtA = 0;
  float Cic = 0, Crc = 0, Cis = 0, Crs = 0, Cuc = 0, Cus = 0;
  double Omega0 = 0, Omega = 0, I0 = 0;
  float Omegadot = 0, Idot = 0;
  float SISA = 0;              ///< signal-in-space accuracy index
  std::uint16_t SVHealth = 0;  ///< bits 0-5 used
  std::uint16_t DataSrc = 0;   ///< data-source bits
};

/// Galileo, upgraded layout (0x01-14): separate clock and ephemeris times, 64-bit Af0.
struct GALnav {
  std::uint8_t PRN = 0;
  std::uint16_t GALW = 0;
  std::int32_t ToW = 0, ToC = 0, ToE = 0;
  float BGDa = 0, BGDb = 0;
  std::int32_t IODE = 0;
  float Af2 = 0, Af1 = 0;
  double Af0 = 0;
  float DeltaN = 0;
  double M0 = 0, E = 0, SqrtA = 0;
  float Cic = 0, Crc = 0, Cis = 0, Crs = 0, Cuc = 0, Cus = 0;
  double Omega0 = 0, Omega = 0, I0 = 0;
  float Omegadot = 0, Idot = 0;
  float SISA = 0;
  std::uint16_t SVHealth = 0;
  std::uint16_t DataSrc = 0;
};

/// BeiDou (0x01-05). Flags1: bit 0 health, bits 1-5 AODC, bits 6-10 AODE, bits 11-13 message
/// type (1 D1, 2 D2). Flags2: bits 0-3 URA index, bits 4-13 TGD1, bits 14-23 TGD2 (signed, 0.1 ns).
struct BDSnav {
  std::uint8_t PRN = 0;
  std::uint16_t BDSW = 0;  ///< BeiDou week counted from 2006-01-01
  std::int32_t ToW = 0, ToC = 0, ToE = 0;
  float Af2 = 0, Af1 = 0, Af0 = 0;
  float DeltaN = 0;
  double M0 = 0, E = 0, SqrtA = 0;
  float Cic = 0, Crc = 0, Cis = 0, Crs = 0, Cuc = 0, Cus = 0;
  double Omega0 = 0, Omega = 0, I0 = 0;
  float Omegadot = 0, Idot = 0;
  std::uint16_t Flags1 = 0;
  std::uint32_t Flags2 = 0;
};

/// Source key of a record: reference time, issue of data and the sub-record it came from.
struct NavSrc {
  int Toe = 0;
  int IODE = 0;
  int SubRecordID = 0;  ///< 1 to 6, or 20 for 0x14
};

/// One decoded ephemeris of any of the seven layouts.
class BinexEphemeris {
 public:
  using Record = std::variant<GPSnav, GLOnav, SBASnav, GALnavLegacy, BDSnav, QZSnav, GALnav>;

  explicit BinexEphemeris(Record r) : rec_(std::move(r)) {}

  /// GLONASS frequency channel number (sign kept); 0 for the other layouts.
  int GetFCN() const;
  /// The satellite: G PRN+1, R slot+1, E PRN+1, C PRN, S PRN-100, J by the QZSS table; the empty
  /// satellite when the number gives none RINEX can name.
  common::PRN GetPRN() const;
  /// The source key.
  NavSrc GetSrc() const;
  /// The clock reference time in the system's time scale; for GLONASS GloClockTime, which
  /// depends on the record's RefTime.
  Time ClockTime() const;
  /// A new navigation record built from the decoded one.
  std::shared_ptr<rinex::EphData> ToEphData() const;
  /// The record as RINEX 3.04 navigation text.
  std::string ToNavRinex3() const;

  const Record& Rec() const { return rec_; }
  Record& Rec() { return rec_; }

 private:
  Record rec_;
};

/// The message type the record's navigation record gets ("LNAV", "FDMA", "SBAS", "INAV", "FNAV",
/// "D1", "D2"), without the warnings of ToEphData about a data source or message type unknown.
std::string_view NavMsgType(const BinexEphemeris& e);

/// "not supported nav type": the sub-record has no decoder here.
const Error& ErrNotSupportedNavType();

/// Decodes a 0x01 message. Messages shorter than 2 bytes give no record (nullopt) and no error.
/// Errors: the sub-record ubnxi's read error; "%w: navtype(subID)='%x'" wrapping
/// ErrNotSupportedNavType(); "EOF" when the message ends right after the sub-record ID and
/// "unexpected EOF" when it ends inside the record. Bytes after the record are ignored.
Result<std::optional<BinexEphemeris>> Read0x01(std::span<const std::uint8_t> message, ByteOrder order);

/// Galileo ephemerides sent in both layouts: drops the legacy one (0x01-04) where an upgraded one
/// (0x01-14) of the same satellite, reference time and issue of data is there, each with an
/// information line "ignored duplicate Galileo ephemeris encoded in 0x01-04: ..."; the order of
/// the rest is kept.
void DropGalileoDuplicates(std::vector<BinexEphemeris>& ephs);

/// The frequency channel numbers the GLONASS ephemerides state, per satellite; the last one read
/// of a satellite holds.
common::GloFreqNumber GloFreqNumbersOf(const std::vector<BinexEphemeris>& ephs);

/// %v of a record: its fields in order as name:value in braces ("%+v" of the Galileo line).
void AppendFormatted(std::string& out, const BinexEphemeris& e, const FormatSpec& spec);

}  // namespace kavro::binex
