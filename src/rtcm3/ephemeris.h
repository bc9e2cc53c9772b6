#pragma once
// RTCM 3 broadcast-ephemeris messages: 1019 (GPS), 1020 (GLONASS), 1042 (BeiDou), 1044 (QZSS),
// 1045 (Galileo F/NAV) and 1046 (Galileo I/NAV). The decoders keep the integers of the wire;
// ToEphData applies the units and builds the navigation record the RINEX writer prints.
//
// What a message leaves open is resolved against its reference date, the instant or span of
// time the stream's own evidence around the message puts it in, which the caller sets before
// asking for a time: GPS and QZSS send a 10-bit week; every system sends the week of
// transmission, which is not the week of a clock time across a week's end; a GLONASS 1020 may
// leave its four-year interval and day empty, mark them unreliable, or state one years or days
// off.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/gtime.h"
#include "common/types.h"
#include "rinex/nav/ephemeris.h"
#include "utils/bit_reader.h"

namespace kavro::rtcm3 {

/// What the reference date of a message rests on. A date the stream itself gives (the clock
/// times of other ephemerides, observation epochs, a 1013) may overrule the day a GLONASS
/// message states; a date given on the command line or taken from the clock may not. The
/// GLONASS warnings name it.
enum class DateSource : uint8_t {
  Ephemerides,  ///< the clock times of other ephemerides near the message in the stream
  Epochs,       ///< the observation epochs around the message
  Message1013,  ///< the date of a 1013 message around the message
  Given,        ///< the date given (--aprdate)
  Clock,        ///< the computer's clock
};

/// Whether a reference from src is the stream's own evidence.
inline bool FromTheStream(DateSource src) { return src != DateSource::Given && src != DateSource::Clock; }

/// What the reference of a GLONASS message rests on, as the warning that says it is used puts it
/// ("Assumes the date of the observation epochs around it.").
std::string_view AssumedDateText(DateSource src);

/// The week and clock time a Keplerian message states, in its own system's count.
struct StatedWeek {
  Time Origin;           ///< start of the system's week count
  int64_t Week = 0;      ///< as sent: GPS and QZSS 10 bits, the 1024-week era left open
  double Sow = 0;        ///< seconds of week of the clock time
  bool TenBits = false;  ///< the week wraps every 1024 weeks (GPS, QZSS)
};

/// The week beside the one a Keplerian message names that its clock time may lie in, as a step:
/// a message names the week it was sent in, and only a clock time within a day of the week's
/// edge can be sent in the other week. -1 (the week before) for a clock time in the last day of
/// the week (sow, s of the week), +1 (the week after) for one in the first day, 0 elsewhere.
int NeighbourWeek(double sow);

/// A GLONASS slot with the frequency channel (-7..6) of its satellite.
struct GloSlotChannel {
  int Slot = 0;
  int Channel = 0;
};

/// A decoded ephemeris message.
class RTCMEphemeris {
 public:
  virtual ~RTCMEphemeris() = default;
  /// The message number (1019, 1020, ...).
  virtual int MsgType() const = 0;
  /// The satellite: system letter, number, and its text "G05".
  virtual common::PRN GetPRN() const = 0;
  /// Clock reference time: GPS time for GPS, QZSS and Galileo, BeiDou time for BeiDou, UTC
  /// for GLONASS.
  virtual Time GetToc() const = 0;
  /// A new navigation record (NavData, or GNavData for 1020) in RINEX units.
  virtual std::shared_ptr<rinex::EphData> ToEphData() const = 0;
  /// The record as RINEX 3.04 navigation text.
  std::string ToNavRinex3() const;
  /// True when the message carries its full date, so its time needs no reference date.
  virtual bool DatesItself() const { return true; }
  /// The GLONASS slot and channel the message states; none for the other systems.
  virtual std::optional<GloSlotChannel> GloChannel() const { return std::nullopt; }
  /// The week and clock time the message states; none for GLONASS.
  virtual std::optional<StatedWeek> Stated() const { return std::nullopt; }

  /// The clock time the run's dating settled for the message, in the time scale of GetToc: when
  /// set, GetToc gives it and the records are written with it, whatever the reference date.
  std::optional<Time> Dated;

  /// Reference date that resolves what the message leaves open: the instant AprDate, or the
  /// span from AprDate to AprUntil where the evidence brackets the message; zero until set.
  Time AprDate;
  Time AprUntil;  ///< zero (or not after AprDate): the instant AprDate alone
  DateSource AprSource = DateSource::Ephemerides;

  /// The instant of the reference span nearest t.
  Time NearestReference(Time t) const;
  /// t minus NearestReference(t): zero inside the span.
  Duration FromReference(Time t) const { return t.Sub(NearestReference(t)); }
};

/// 1019: GPS LNAV ephemeris.
struct msg1019 final : RTCMEphemeris {
  uint32_t SatID = 0, GPSW = 0, URA = 0, CodeOnL2 = 0;
  int32_t Idot = 0;
  uint32_t Iode = 0, Toc = 0;
  int32_t Af2 = 0, Af1 = 0, Af0 = 0;
  uint32_t Iodc = 0;
  int32_t Crs = 0, DeltaN = 0, M0 = 0, Cuc = 0;
  uint32_t E = 0;
  int32_t Cus = 0;
  uint32_t SqrtA = 0, Toe = 0;
  int32_t Cic = 0, Omega0 = 0, Cis = 0, I0 = 0, Crc = 0, Omega = 0, Omegadot = 0, TGD = 0;
  uint32_t SVHealth = 0, L2Pflag = 0, FitInt = 0;

  int MsgType() const override { return 1019; }
  common::PRN GetPRN() const override;
  Time GetToc() const override;
  std::shared_ptr<rinex::EphData> ToEphData() const override;
  bool DatesItself() const override { return false; }
  std::optional<StatedWeek> Stated() const override;
  /// The full week of the clock time: the one congruent to GPSW nearest the reference date,
  /// moved to a neighbour where the week's edge lies between the clock time and the reference.
  int FullWeek() const;
};

/// 1044: QZSS LNAV ephemeris.
struct msg1044 final : RTCMEphemeris {
  uint32_t SatID = 0, Toc = 0;
  int32_t Af2 = 0, Af1 = 0, Af0 = 0;
  uint32_t Iode = 0;
  int32_t Crs = 0, DeltaN = 0, M0 = 0, Cuc = 0;
  uint32_t E = 0;
  int32_t Cus = 0;
  uint32_t SqrtA = 0, Toe = 0;
  int32_t Cic = 0, Omega0 = 0, Cis = 0, I0 = 0, Crc = 0, Omega = 0, Omegadot = 0, I0dot = 0;
  uint32_t CodeOnL2 = 0, Week = 0, URA = 0, SVHealth = 0;
  int32_t TGD = 0;
  uint32_t Iodc = 0, FitInt = 0;

  int MsgType() const override { return 1044; }
  common::PRN GetPRN() const override;
  Time GetToc() const override;
  std::shared_ptr<rinex::EphData> ToEphData() const override;
  bool DatesItself() const override { return false; }
  std::optional<StatedWeek> Stated() const override;
  int FullWeek() const;
};

/// 1042: BeiDou D1/D2 ephemeris.
struct msg1042 final : RTCMEphemeris {
  uint32_t SatID = 0, Week = 0, URA = 0;
  int32_t Idot = 0;
  uint32_t Aode = 0, Toc = 0;
  int32_t Af2 = 0, Af1 = 0, Af0 = 0;
  uint32_t Aodc = 0;
  int32_t Crs = 0, DeltaN = 0, M0 = 0, Cuc = 0;
  uint32_t E = 0;
  int32_t Cus = 0;
  uint32_t SqrtA = 0, Toe = 0;
  int32_t Cic = 0, Omega0 = 0, Cis = 0, I0 = 0, Crc = 0, Omega = 0, Omegadot = 0, TGD1 = 0, TGD2 = 0;
  uint32_t SVHealth = 0;

  int MsgType() const override { return 1042; }
  common::PRN GetPRN() const override;
  Time GetToc() const override;
  std::shared_ptr<rinex::EphData> ToEphData() const override;
  std::optional<StatedWeek> Stated() const override;
  /// The week of the clock time: the message's, or a neighbour where the week's edge lies
  /// between the clock time and the reference date.
  int FullWeek() const;
};

/// 1045 (F/NAV) and 1046 (I/NAV): Galileo ephemeris; Type tells which.
struct msg1045 : RTCMEphemeris {
  uint32_t SatID = 0, Week = 0, Iod = 0, SISA = 0;
  int32_t Idot = 0;
  uint32_t Toc = 0;
  int32_t Af2 = 0, Af1 = 0, Af0 = 0;
  int32_t Crs = 0, DeltaN = 0, M0 = 0, Cuc = 0;
  uint32_t E = 0;
  int32_t Cus = 0;
  uint32_t SqrtA = 0, Toe = 0;
  int32_t Cic = 0, Omega0 = 0, Cis = 0, I0 = 0, Crc = 0, Omega = 0, Omegadot = 0, BGDE5a = 0;
  uint32_t E5aHS = 0, E5aDVS = 0;  ///< 1045 only

  int MsgType() const override { return 1045; }
  common::PRN GetPRN() const override;
  Time GetToc() const override;
  std::shared_ptr<rinex::EphData> ToEphData() const override;
  std::optional<StatedWeek> Stated() const override;
  /// The Galileo week of the clock time: the message's, or a neighbour where the week's edge
  /// lies between the clock time and the reference date.
  int FullWeek() const;

 protected:
  /// The fields both messages share, converted.
  std::shared_ptr<rinex::NavData> toNav() const;
};

struct msg1046 final : msg1045 {
  int32_t BGDE5b = 0;
  uint32_t E5bHS = 0, E5bDVS = 0, E1bHS = 0, E1bDVS = 0;

  int MsgType() const override { return 1046; }
  std::shared_ptr<rinex::EphData> ToEphData() const override;
};

/// 1020: GLONASS ephemeris.
struct msg1020 final : RTCMEphemeris {
  uint32_t SlotN = 0, FcN = 0, Cn = 0, AlmanacHealth = 0, P1 = 0, Tk = 0, Bn = 0, P2 = 0, Tb = 0;
  int32_t Xv = 0, X = 0, Xa = 0, Yv = 0, Y = 0, Ya = 0, Zv = 0, Z = 0, Za = 0;  ///< sign and magnitude
  uint32_t P3 = 0;
  int32_t GammaN = 0;
  uint32_t P = 0, Ln = 0;
  int32_t TauN = 0, TauNDelta = 0;
  uint32_t En = 0, P4 = 0, Ft = 0, Nt = 0, M = 0, AdditionalData = 0, Na = 0;
  int32_t Tc = 0;
  uint32_t N4 = 0;
  int32_t TGPS = 0;
  uint32_t Ln5th = 0;

  int MsgType() const override { return 1020; }
  common::PRN GetPRN() const override;
  /// tb on the day N4 and Nt state, where they are given, marked reliable (AdditionalData),
  /// within half a week of the reference date and, when the reference comes from the stream
  /// itself, on the day nearest it; otherwise tb on the day nearest the reference, with two
  /// warnings that say why and what the reference rests on.
  Time GetToc() const override;
  /// The clock time N4 and Nt state (UTC); none where they are not given or not marked
  /// reliable.
  std::optional<Time> StatedToc() const;
  std::shared_ptr<rinex::EphData> ToEphData() const override;
  /// Never: a date resting on N4 and Nt alone is not trusted to date anything else.
  bool DatesItself() const override { return false; }
  /// Slot and FcN-7; none when FcN is above 20 (the field's "not given" range).
  std::optional<GloSlotChannel> GloChannel() const override {
    if (FcN > 20) return std::nullopt;
    return GloSlotChannel{static_cast<int>(SlotN), static_cast<int>(FcN) - 7};
  }
  /// The frame time tk as seconds of its UTC week, for the clock time toc (UTC).
  double FrameTimeOfWeek(Time toc) const;
};

/// Decoders of the message bodies; br stands just after the 12-bit message number. They never
/// fail: a message cut short reads zeros (br.Failed() tells).
msg1019 Decode1019(utils::BitReader& br);
msg1020 Decode1020(utils::BitReader& br);
msg1042 Decode1042(utils::BitReader& br);
msg1044 Decode1044(utils::BitReader& br);
msg1045 Decode1045(utils::BitReader& br);
msg1046 Decode1046(utils::BitReader& br);

/// Decodes an ephemeris message of the given number (br just after the number); null for a
/// number that is no ephemeris. br.Failed() tells a message cut short.
std::unique_ptr<RTCMEphemeris> DecodeEphemeris(int type, utils::BitReader& br);

/// The first field of e whose value lies outside the range its format gives it, as "tb 96,
/// outside 1..95"; empty when there is none. Such a message is left out: a clock time past the
/// end of its week or a GLONASS tb outside the day names no time.
std::string FieldOutOfRange(const RTCMEphemeris& e);

/// The full GPS week congruent to the 10-bit week wire that puts sow (s of the week) nearest
/// ref; never earlier than the first GPS week.
int ResolveGPSWeek(uint32_t wire, double sow, Time ref);
/// The full GPS week congruent to the 10-bit week wire in the latest 1024-week era that does not
/// put sow (s of the week) after notAfter; never earlier than the first GPS week.
int LatestGPSWeek(uint32_t wire, double sow, Time notAfter);
/// Clock time of a GPS or QZSS ephemeris whose week is taken by LatestGPSWeek; nullopt for the
/// other messages.
std::optional<Time> LatestGPSClockTime(const RTCMEphemeris& e, Time notAfter);

/// Accuracy in metres of a GPS/QZSS/BeiDou URA index (0-15).
double URAToMetres(uint32_t ura);
/// Accuracy in metres of a Galileo SISA index; −1 for "no accuracy prediction".
double SISAToMetres(uint32_t sisa);

}  // namespace kavro::rtcm3
