#pragma once
// Builders of RTCM 3 messages and frames for the tests: fields written most significant bit
// first, exactly as the decoders read them.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/gnss_time.h"
#include "common/gtime.h"
#include "rtcm3/crc24q.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/msm7.h"

namespace kavro::testing {

class BitWriter {
 public:
  /// The low n bits of v (two's complement for negative values).
  BitWriter& U(unsigned n, int64_t v) {
    for (unsigned i = n; i-- > 0;) bit((static_cast<uint64_t>(v) >> i) & 1);
    return *this;
  }
  /// Sign and magnitude in n bits.
  BitWriter& SM(unsigned n, int64_t v) {
    bit(v < 0);
    return U(n - 1, v < 0 ? -v : v);
  }
  /// The bytes written, the last one padded with zero bits.
  std::vector<uint8_t> Bytes() const { return bytes_; }
  size_t Bits() const { return nbits_; }

 private:
  void bit(bool b) {
    if (nbits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (nbits_ % 8));
    ++nbits_;
  }
  std::vector<uint8_t> bytes_;
  size_t nbits_ = 0;
};

/// A transport frame around payload with a correct CRC (reserved bits as given).
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload, uint8_t reserved = 0) {
  // Reserved whole first: growing a three-byte vector here draws a false array-bounds warning
  // from GCC 12 in release builds.
  std::vector<uint8_t> f;
  f.reserve(payload.size() + 6);
  f.push_back(0xD3);
  f.push_back(static_cast<uint8_t>((reserved << 2) | ((payload.size() >> 8) & 3)));
  f.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
  f.insert(f.end(), payload.begin(), payload.end());
  const uint32_t crc = rtcm3::CRC24Q(f);
  f.push_back(static_cast<uint8_t>(crc >> 16));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  f.push_back(static_cast<uint8_t>(crc));
  return f;
}

inline std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

/// The MSM7 messages (1077, 1087, 1097, 1117, 1127) of a stream's frames, in reading order.
inline rtcm3::MSM7List MsmListOf(const std::string& stream) {
  rtcm3::MSM7List l;
  rtcm3::FrameReader fr(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()),
                        "stream");
  while (fr.Next()) {
    const auto p = fr.Payload();
    if (p.size() < 2) continue;
    switch ((p[0] << 4) | (p[1] >> 4)) {
      case 1077: l.Add(common::kSysGPS, p); break;
      case 1087: l.Add(common::kSysGLO, p); break;
      case 1097: l.Add(common::kSysGAL, p); break;
      case 1117: l.Add(common::kSysQZS, p); break;
      case 1127: l.Add(common::kSysBDS, p); break;
      default: break;
    }
  }
  return l;
}

/// One satellite of an MSM7 message.
struct MsmSat {
  int num;
  int msec = 70;         ///< NumIntegerMsec
  int ext = 0;           ///< ExtInfo
  int rough = 512;       ///< RoughRange, 2^-10 ms
  int roughRate = -500;  ///< m/s
};
/// One cell of an MSM7 message.
struct MsmCell {
  int sat, sig;
  int range = 0, phase = 0;
  int lock = 0, half = 0, cnr = 720, rate = 0;
};

/// An MSM7 message body of type (1077 ...) with its masks made from the satellites, the
/// signals of the cells and the cells. tow: 30-bit time of week; GLONASS: gloDay and gloTod.
inline std::vector<uint8_t> MSM7(int type, int64_t tow, const std::vector<MsmSat>& sats,
                                 const std::vector<MsmCell>& cells, int gloDay = 0, int64_t gloTod = 0) {
  std::vector<MsmSat> ss = sats;
  std::sort(ss.begin(), ss.end(), [](const MsmSat& a, const MsmSat& b) { return a.num < b.num; });
  std::set<int> sigSet;
  for (const auto& c : cells) sigSet.insert(c.sig);
  const std::vector<int> sigs(sigSet.begin(), sigSet.end());
  BitWriter w;
  w.U(12, type).U(12, 0);
  if (type == 1087) {
    w.U(3, gloDay).U(27, gloTod);
  } else {
    w.U(30, tow);
  }
  w.U(1, 0).U(3, 0).U(7, 0).U(2, 0).U(2, 0).U(1, 0).U(3, 0);
  uint64_t satMask = 0;
  for (const auto& s : ss) satMask |= uint64_t{1} << (64 - s.num);
  w.U(32, static_cast<int64_t>(satMask >> 32)).U(32, static_cast<int64_t>(satMask & 0xFFFFFFFF));
  uint32_t sigMask = 0;
  for (int s : sigs) sigMask |= uint32_t{1} << (32 - s);
  w.U(32, sigMask);
  std::vector<const MsmCell*> present;
  for (const auto& s : ss) {
    for (int g : sigs) {
      const MsmCell* found = nullptr;
      for (const auto& c : cells) {
        if (c.sat == s.num && c.sig == g) found = &c;
      }
      w.U(1, found != nullptr);
      if (found) present.push_back(found);
    }
  }
  for (const auto& s : ss) w.U(8, s.msec);
  for (const auto& s : ss) w.U(4, s.ext);
  for (const auto& s : ss) w.U(10, s.rough);
  for (const auto& s : ss) w.U(14, s.roughRate);
  for (const auto* c : present) w.U(20, c->range);
  for (const auto* c : present) w.U(24, c->phase);
  for (const auto* c : present) w.U(10, c->lock);
  for (const auto* c : present) w.U(1, c->half);
  for (const auto* c : present) w.U(10, c->cnr);
  for (const auto* c : present) w.U(15, c->rate);
  return w.Bytes();
}

/// A 1013 body naming mjd and seconds of day.
inline std::vector<uint8_t> Msg1013(int64_t mjd, int64_t sod) {
  BitWriter w;
  w.U(12, 1013).U(12, 0).U(16, mjd).U(17, sod).U(5, 0).U(8, 18);
  return w.Bytes();
}

/// The bits after the ones written so far made zero up to a message of bits in all.
inline std::vector<uint8_t> ZeroTo(BitWriter& w, size_t bits) {
  while (w.Bits() < bits) w.U(1, 0);
  return w.Bytes();
}

/// A 1019 body: satellite, 10-bit week and clock time (16 s units); the other fields zero.
inline std::vector<uint8_t> Msg1019(int sat, int64_t week, int64_t toc) {
  BitWriter w;
  w.U(12, 1019).U(6, sat).U(10, week).U(4, 0).U(2, 0).U(14, 0).U(8, 0).U(16, toc);
  return ZeroTo(w, 488);
}

/// A 1042 body: satellite, BeiDou week and clock time (8 s units); the other fields zero.
inline std::vector<uint8_t> Msg1042(int sat, int64_t week, int64_t toc) {
  BitWriter w;
  w.U(12, 1042).U(6, sat).U(13, week).U(4, 0).U(14, 0).U(5, 0).U(17, toc);
  return ZeroTo(w, 511);
}

/// A 1044 body: satellite, 10-bit week and clock time (16 s units); the other fields zero.
inline std::vector<uint8_t> Msg1044(int sat, int64_t week, int64_t toc) {
  BitWriter w;
  w.U(12, 1044).U(4, sat).U(16, toc);
  while (w.Bits() < 446) w.U(1, 0);
  w.U(10, week);
  return ZeroTo(w, 488);
}

/// A 1046 body: satellite, Galileo week and clock time (60 s units); the other fields zero.
inline std::vector<uint8_t> Msg1046(int sat, int64_t week, int64_t toc) {
  BitWriter w;
  w.U(12, 1046).U(6, sat).U(12, week).U(10, 0).U(8, 0).U(14, 0).U(14, toc);
  return ZeroTo(w, 504);
}

/// A 1020 body: slot, tb (15-minute index of the Moscow day), and the day Nt within the
/// four-year interval N4 with the flag that marks them reliable, tk as sent (hours, minutes, 30 s
/// flag); the orbit fields zero, the frequency channel 1.
inline std::vector<uint8_t> Msg1020(int slot, int tb, int nt = 0, int n4 = 0, int reliable = 0, int tk = 0) {
  BitWriter w;
  w.U(12, 1020).U(6, slot).U(5, 8).U(1, 0).U(1, 0).U(2, 0).U(12, tk).U(1, 0).U(1, 0).U(7, tb);
  for (int axis = 0; axis < 3; ++axis) w.U(24, 0).U(27, 0).U(5, 0);
  w.U(1, 0).U(11, 0).U(2, 0).U(1, 0).U(22, 0).U(5, 0).U(5, 0).U(1, 0).U(4, 0);
  w.U(11, nt).U(2, 0).U(1, reliable).U(11, 0).U(32, 0).U(5, n4);
  return ZeroTo(w, 360);
}

/// m with the bits [at, at + n) set to v, most significant first (a field changed in a message
/// built above, such as an issue of data).
inline std::vector<uint8_t> WithBits(std::vector<uint8_t> m, size_t at, size_t n, int64_t v) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t bit = static_cast<uint8_t>(0x80u >> ((at + i) % 8));
    m[(at + i) / 8] = (v >> (n - 1 - i)) & 1 ? m[(at + i) / 8] | bit : m[(at + i) / 8] & ~bit;
  }
  return m;
}

// ---- the same from times: what a stream of a given date holds ----

/// Whole seconds from origin to t.
inline int64_t SecondsSince(Time origin, Time t) { return t.Sub(origin).Nanoseconds() / 1'000'000'000; }

/// A set's mean anomaly (32 bits at `at`) from its clock time: a satellite's sets differ in their
/// orbit values from one upload to the next, so sets a week apart never read alike apart from
/// their week; only copies of one set are the same bytes.
inline std::vector<uint8_t> WithOrbitOf(std::vector<uint8_t> m, size_t at, int64_t secondsOfToc) {
  return WithBits(std::move(m), at, 32, secondsOfToc & 0xFFFFFFFF);
}

/// A 1019 whose clock time is toc (GPS time), sent in the week of toc (or in the week given,
/// for a set sent across a week's edge).
inline std::vector<uint8_t> Gps1019At(int sat, Time toc, int64_t weekShift = 0) {
  const int64_t s = SecondsSince(common::GpsOrigin(), toc);
  return WithOrbitOf(Msg1019(sat, (s / 604800 + weekShift) % 1024, (s % 604800) / 16), 160, s);
}
/// A 1046 whose clock time is toc (Galileo time), sent in the week of toc plus weekShift.
inline std::vector<uint8_t> Gal1046At(int sat, Time toc, int64_t weekShift = 0) {
  const int64_t s = SecondsSince(common::GalileoOrigin(), toc);
  return WithOrbitOf(Msg1046(sat, s / 604800 + weekShift, (s % 604800) / 60), 166, s);
}
/// A 1042 whose clock time is toc (BeiDou time), sent in the week of toc plus weekShift.
inline std::vector<uint8_t> Bds1042At(int sat, Time toc, int64_t weekShift = 0) {
  const int64_t s = SecondsSince(common::BeiDouOrigin(), toc);
  return WithOrbitOf(Msg1042(sat, s / 604800 + weekShift, (s % 604800) / 8), 167, s);
}
/// A 1044 whose clock time is toc (GPS time), sent in the week of toc plus weekShift.
inline std::vector<uint8_t> Qzs1044At(int sat, Time toc, int64_t weekShift = 0) {
  const int64_t s = SecondsSince(common::GpsOrigin(), toc);
  return WithOrbitOf(Msg1044(sat, (s / 604800 + weekShift) % 1024, (s % 604800) / 16), 118, s);
}
/// A Galileo MSM7 of the epoch t (GPS time), satellite 3, one cell.
inline std::vector<uint8_t> GalEpochAt(Time t) {
  return MSM7(1097, SecondsSince(common::GpsOrigin(), t) % 604800 * 1000, {{3}}, {{3, 2}});
}
/// A BeiDou MSM7 of the epoch t (GPS time; its time tag in BeiDou time, 14 s behind),
/// satellite 3, one cell.
inline std::vector<uint8_t> BdsEpochAt(Time t) {
  return MSM7(1127, (SecondsSince(common::GpsOrigin(), t) - 14 + 604800) % 604800 * 1000, {{3}}, {{3, 2}});
}
/// A 1013 naming t (UTC).
inline std::vector<uint8_t> Msg1013At(Time t) {
  const int64_t s = SecondsSince(Time::Date(1858, 11, 17, 0, 0, 0, 0), t);
  return Msg1013(s / 86400, s % 86400);
}
/// A GPS MSM7 of the epoch t (GPS time), satellite 3, one cell.
inline std::vector<uint8_t> GpsEpochAt(Time t) {
  return MSM7(1077, SecondsSince(common::GpsOrigin(), t) % 604800 * 1000, {{3}}, {{3, 2}});
}
/// A GLONASS MSM7 of the instant utc (UTC; sent in Moscow time), satellite 3 on channel 1; its
/// day of week left open (7) unless dayKnown.
inline std::vector<uint8_t> GloEpochAt(Time utc, bool dayKnown = true) {
  const Civil c = utc.Add(kHour * 3).ToCivil();
  return MSM7(1087, 0, {{3, 70, 8}}, {{3, 2}}, dayKnown ? c.wday : 7, (c.hour * 3600 + c.min * 60 + c.sec) * 1000);
}
/// A 1020 of slot whose clock time is tocUtc (UTC, a whole quarter hour): tb and, unless
/// dayLate is -1000, the day Nt within the four-year interval N4 of the Moscow date of tocUtc,
/// moved by dayLate days, marked reliable.
inline std::vector<uint8_t> Glo1020At(int slot, Time tocUtc, int dayLate = 0) {
  const Time moscow = tocUtc.Add(kHour * 3);
  const Civil c = moscow.ToCivil();
  const int tb = (c.hour * 60 + c.min) / 15;
  if (dayLate == -1000) return Msg1020(slot, tb);
  const int interval = (c.year - 1996) / 4;
  const Time start = Time::Date(1996 + 4 * interval, 1, 1, 0, 0, 0, 0);
  const int nt = static_cast<int>(SecondsSince(start, moscow) / 86400) + 1 + dayLate;
  return Msg1020(slot, tb, nt, interval + 1, 1);
}

}  // namespace kavro::testing
