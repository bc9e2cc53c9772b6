/*
 * Builds BINEX byte streams for the tests, so the library's decoders can be checked against an
 * encoder written apart from them. A caller first builds a message body with one of the Message
 * functions, using a Writer that appends fixed-width fields in one byte order, and then wraps it
 * with Record. Record adds the sync byte, the ubnxi record ID and length, and a checksum whose
 * kind depends on the covered length. EncodeUbnxi and EncodeMgfzi produce the variable-length
 * integers, and the Sample functions return filled ephemerides for Message01.
 */
#include "binex/encoder.h"

#include <openssl/evp.h>

#include <bit>
#include <cstdlib>
#include <type_traits>

namespace kavro::binex::test {

namespace {

// Merges several lambdas into one callable, so the std::visit in Message01 picks the branch that
// matches the record's alternative type.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

// Bytes one to three each carry 7 bits, with the high bit marking that another byte follows; a
// fourth byte carries a full 8 bits, so at most 29 bits fit. For example, 300 becomes 0x82 0x2C,
// since 300 = 2 × 128 + 44.
Bytes EncodeUbnxi(std::uint32_t v) {
  if (v < (1u << 7)) return {static_cast<std::uint8_t>(v)};
  if (v < (1u << 14)) return {static_cast<std::uint8_t>(0x80 | (v >> 7)), static_cast<std::uint8_t>(v & 0x7F)};
  if (v < (1u << 21)) {
    return {static_cast<std::uint8_t>(0x80 | (v >> 14)), static_cast<std::uint8_t>(0x80 | ((v >> 7) & 0x7F)),
            static_cast<std::uint8_t>(v & 0x7F)};
  }
  // In the four-byte form the first three bytes take bits 28-22, 21-15 and 14-8, and the last byte
  // takes bits 7-0 without a continuation flag.
  return {static_cast<std::uint8_t>(0x80 | (v >> 22)), static_cast<std::uint8_t>(0x80 | ((v >> 15) & 0x7F)),
          static_cast<std::uint8_t>(0x80 | ((v >> 8) & 0x7F)), static_cast<std::uint8_t>(v & 0xFF)};
}

// The first byte holds the sign in 0x80, the count k of extra bytes in bits 4-6 and the top 4 bits
// of m; the k bytes follow, most significant first, and the value is kOffset[k] + m. The loop
// takes the smallest k that fits, so the result is the shortest form. For example, 20 does not fit
// k = 0 (at most 15), so k = 1 gives m = 6 and the bytes 0x10 0x06; -3 gives the single byte 0x83.
Bytes EncodeMgfzi(std::int64_t v) {
  static constexpr std::int64_t kOffset[8] = {0,         14,          4109,           1052684,
                                              269488139, 68988964874, 17661175009289, 4521260802379784};
  const bool neg = v < 0;
  const std::int64_t a = neg ? -v : v;
  for (int k = 0; k < 8; ++k) {
    const std::int64_t m = a - kOffset[k];
    const std::int64_t maxM = (std::int64_t{1} << (4 + 8 * k)) - 1;
    if (m < 0 || m > maxM || (k == 1 && m < 2)) continue;
    Bytes out;
    out.push_back(static_cast<std::uint8_t>((neg ? 0x80 : 0) | (k << 4) | ((m >> (8 * k)) & 0x0F)));
    for (int i = k - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((m >> (8 * i)) & 0xFF));
    return out;
  }
  // This is reached only when |v| lies beyond every one of the eight ranges.
  std::abort();
}

// This is an MSB-first CRC-16 with polynomial 0x1021, a zero start value and no final inversion;
// each byte is xored into the top of the register.
std::uint16_t SlowCrc16(const Bytes& b) {
  std::uint16_t crc = 0;
  for (std::uint8_t x : b) {
    crc ^= static_cast<std::uint16_t>(x << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// This is an MSB-first CRC-32 with polynomial 0x04C11DB7 and a zero start, in the POSIX cksum
// construction: after the data, the length is fed in least significant byte first, stopping after
// its last non-zero byte, and the result is inverted.
std::uint32_t SlowCksum(const Bytes& b) {
  std::uint32_t crc = 0;
  auto feed = [&](std::uint8_t x) {
    crc ^= static_cast<std::uint32_t>(x) << 24;
    for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  };
  for (std::uint8_t x : b) feed(x);
  // For a length of 300 this feeds 0x2C and then 0x01. For an empty input it feeds nothing, so the
  // result is ~0.
  for (std::uint64_t n = b.size(); n != 0; n >>= 8) feed(static_cast<std::uint8_t>(n & 0xFF));
  return ~crc;
}

std::array<std::uint8_t, 16> OpenSslMd5(const Bytes& b) {
  std::array<std::uint8_t, 16> d{};
  unsigned int len = 0;
  EVP_Digest(b.data(), b.size(), d.data(), &len, EVP_md5(), nullptr);
  return d;
}

// The sync byte encodes both the byte order and the checksum family: 0xE2 or 0xC2 for regular
// records, 0xE8 or 0xC8 for enhanced ones, big- or little-endian respectively. The checksum covers
// the ID, the length and the message, but not the sync byte.
Bytes Record(std::uint32_t id, const Bytes& message, ByteOrder order, bool enhanced) {
  const bool be = order == ByteOrder::BigEndian;
  Bytes out = {static_cast<std::uint8_t>(enhanced ? (be ? 0xE8 : 0xC8) : (be ? 0xE2 : 0xC2))};
  Bytes covered = EncodeUbnxi(id);
  const Bytes len = EncodeUbnxi(static_cast<std::uint32_t>(message.size()));
  covered.insert(covered.end(), len.begin(), len.end());
  covered.insert(covered.end(), message.begin(), message.end());
  out.insert(out.end(), covered.begin(), covered.end());
  const size_t n = covered.size();
  auto putBE = [&](std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // The checksum kind is chosen by the covered size n. Regular records use an XOR byte below 128,
  // CRC-16 below 4096, CRC-32 below 1048576 and MD5 above that; enhanced records start at CRC-16.
  // For example, a 200-byte message with a one-byte ID covers 203 bytes and so gets a 2-byte
  // CRC-16. Checksums are always written big-endian.
  if (n >= 1048576) {
    const auto d = OpenSslMd5(covered);
    out.insert(out.end(), d.begin(), d.end());
  } else if (n >= (enhanced ? 128u : 4096u)) {
    putBE(SlowCksum(covered), 4);
  } else if (enhanced || n >= 128) {
    putBE(SlowCrc16(covered), 2);
  } else {
    std::uint8_t x = 0;
    for (std::uint8_t c : covered) x ^= c;
    out.push_back(x);
  }
  return out;
}

// Writes the low n bytes of v in the Writer's order; the shared core of U8 through F64.
Writer& Writer::put(std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) {
    const int shift = order_ == ByteOrder::BigEndian ? 8 * (n - 1 - i) : 8 * i;
    out_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return *this;
}
Writer& Writer::U8(std::uint8_t v) { return put(v, 1); }
Writer& Writer::U16(std::uint16_t v) { return put(v, 2); }
Writer& Writer::U32(std::uint32_t v) { return put(v, 4); }
// The IEEE bit pattern is written in the Writer's order, like an integer of the same width.
Writer& Writer::F32(float v) { return put(std::bit_cast<std::uint32_t>(v), 4); }
Writer& Writer::F64(double v) { return put(std::bit_cast<std::uint64_t>(v), 8); }
// Used for the packed bit fields of 0x7f-05, which are big-endian whatever the record's order.
Writer& Writer::BE(std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
Writer& Writer::Raw(const Bytes& b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

Bytes Message7f05(const EncEpoch& e, ByteOrder order) {
  Writer w(order);
  w.U8(0x05).U32(e.Minutes).U16(e.Ms);
  // Holds the satellite count minus one in the low 6 bits, so 1 to 64 satellites fit. Bit 0x40
  // marks that the offset block follows and bit 0x80 marks the clock field.
  w.U8(static_cast<std::uint8_t>(((e.Sats.size() - 1) & 0x3F) | (e.SysOffsets ? 0x40 : 0) | (e.ClkNs ? 0x80 : 0)));
  if (e.ClkNs)
    w.BE((static_cast<std::uint64_t>(e.MsecReset & 3) << 22) | (static_cast<std::uint64_t>(*e.ClkNs) & 0x3FFFFF), 3);
  if (e.SysOffsets) {
    // The high nibble counts the (system, offset) pairs; each pair is 4 bytes, a 24-bit offset
    // above the system nibble.
    w.U8(static_cast<std::uint8_t>(e.SysOffsets->size() << 4));
    for (auto [sys, off] : *e.SysOffsets) w.BE(((static_cast<std::uint64_t>(off) & 0xFFFFFF) << 8) | (sys & 0x0F), 4);
  }
  for (const EncSat& s : e.Sats) {
    w.U8(static_cast<std::uint8_t>(s.PRN));
    // Holds the system ID in the low nibble and the observable count in bits 4-6, so at most 7
    // observables are counted; bit 0x80 is the health bit.
    w.U8(static_cast<std::uint8_t>((s.SysID & 0x0F) | ((s.Obs.size() & 7) << 4) | (s.Health ? 0x80 : 0)));
    // When Obs is empty the loop below does not run, so this null is never dereferenced.
    const EncObs* first = s.Obs.empty() ? nullptr : &s.Obs[0];
    for (size_t i = 0; i < s.Obs.size(); ++i) {
      const EncObs& o = s.Obs[i];
      // A block that sends no kind-0 byte uses the first block's Doppler, SlipCnt, SlipCnt16 and
      // Expanded flags to decide which fields follow.
      const EncObs& fl = o.WriteFlags && o.Kind0 ? o : *first;  // the kind-0 flags in force for this block
      // At most three flag bytes, in a fixed array (a growing vector here draws a false
      // -Wstringop-overflow from GCC at -O3).
      std::array<std::uint8_t, 3> flags{};
      size_t nFlags = 0;
      if (o.WriteFlags) {
        if (o.Kind0) {
          flags[nFlags++] = static_cast<std::uint8_t>((o.Doppler << 2) | (o.SlipCnt << 3) | (o.SlipCnt16 << 4) |
                                                      (o.Reduced << 5) | (o.Expanded << 6));
        }
        // The kind-2 byte takes the low nibble of the signed channel. For example, -4 gives 12,
        // and 12 << 2 | 2 = 0x32.
        if (o.Fcn) flags[nFlags++] = static_cast<std::uint8_t>(2 | ((*o.Fcn & 0x0F) << 2));
        if (o.Kind1) flags[nFlags++] = static_cast<std::uint8_t>(1 | ((*o.Kind1 & 0x07) << 2));
        // Every flag byte except the last gets its high bit set to continue the chain, so 0x32
        // followed by a kind-1 byte is sent as 0xB2.
        for (size_t k = 0; k + 1 < nFlags; ++k) flags[k] |= 0x80;
      }
      // The signal code takes 5 bits, the slip flag bit 5, and the high bit announces flag bytes.
      w.U8(static_cast<std::uint8_t>((o.Code & 0x1F) | (o.Slip << 5) | (nFlags == 0 ? 0 : 0x80)));
      for (size_t k = 0; k < nFlags; ++k) w.U8(flags[k]);
      w.U8(o.CNo);
      if (i == 0) {
        // The first block sends the whole range: 38 bits of mm, with the 2-bit code at bits 38-39.
        // The test's PRN 5 range, 20006172835, is below 2^38.
        w.BE((static_cast<std::uint64_t>(o.RangeCode & 3) << 38) |
                 (static_cast<std::uint64_t>(o.Range) & ((1ull << 38) - 1)),
             5);
      } else if (fl.Expanded) {
        w.BE((static_cast<std::uint64_t>(o.RangeCode & 3) << 22) | (static_cast<std::uint64_t>(o.Range) & 0xFFFFF), 3);
      } else {
        // A 16-bit two's-complement offset from the first range; for example, -2500 becomes
        // 0xF63C.
        w.BE(static_cast<std::uint64_t>(o.Range) & 0xFFFF, 2);
      }
      if (fl.Expanded) {
        w.BE(static_cast<std::uint64_t>(o.Phase) & 0xFFFFFF, 3);
      } else {
        // Without Expanded, the 2-bit PhaseCode takes bits 22-23 and the phase the low 22 bits.
        w.BE((static_cast<std::uint64_t>(o.PhaseCode & 3) << 22) | (static_cast<std::uint64_t>(o.Phase) & 0x3FFFFF), 3);
      }
      // A 24-bit two's-complement value in 1/256 Hz; for example, -303360 for PRN 5.
      if (fl.Doppler) w.BE(static_cast<std::uint64_t>(o.DopplerRaw) & 0xFFFFFF, 3);
      if (fl.SlipCnt) {
        if (fl.SlipCnt16) {
          // Unlike the packed fields, the slip count follows the Writer's byte order.
          w.U16(static_cast<std::uint16_t>(o.SlipCount));
        } else {
          w.U8(static_cast<std::uint8_t>(o.SlipCount));
        }
      }
    }
  }
  return w.Out();
}

Bytes Message7e00(std::uint32_t minutes, std::uint16_t ms, const std::array<std::optional<Bytes>, 14>& items,
                  ByteOrder order) {
  Writer w(order);
  w.U8(0x00).U32(minutes).U16(ms);
  // Items 0-6 set bits 0-6 of the first flag byte and items 7-13 set the second byte. Bit 0x80 of
  // the first byte announces the second. For example, only item 9 gives f1 = 0x80 and f2 = 0x04.
  std::uint8_t f1 = 0, f2 = 0;
  for (int k = 0; k < 14; ++k) {
    if (!items[static_cast<size_t>(k)]) continue;
    if (k < 7) f1 |= static_cast<std::uint8_t>(1 << k);
    else f2 |= static_cast<std::uint8_t>(1 << (k - 7));
  }
  if (f2) f1 |= 0x80;
  w.U8(f1);
  if (f2) w.U8(f2);
  // Present items are appended in index order, matching the bit order.
  for (const auto& it : items)
    if (it) w.Raw(*it);
  return w.Out();
}

Bytes Message00(std::uint32_t minutes, std::uint8_t quarterSec, std::uint8_t src, std::uint32_t fieldID,
                const Bytes& content, ByteOrder order) {
  Writer w(order);
  w.U32(minutes).U8(quarterSec).U8(src).Raw(EncodeUbnxi(fieldID)).Raw(content);
  return w.Out();
}

// The length counts bytes and no terminator is written; a 13-character text gets the single length
// byte 0x0D.
Bytes LengthText(const std::string& s) {
  Bytes out = EncodeUbnxi(static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

namespace {

// GPS and QZSS share this field order; only the leading sub-record ID that Message01 writes
// differs.
void writeGPS(Writer& w, const GPSnav& n) {
  w.U8(n.PRN).U16(n.GPSW).I32(n.ToW).I32(n.ToC).F32(n.TGD).I32(n.IODC).F32(n.Af2).F32(n.Af1).F32(n.Af0).I32(n.IODE);
  w.F32(n.DeltaN).F64(n.M0).F64(n.E).F64(n.SqrtA).F32(n.Cic).F32(n.Crc).F32(n.Cis).F32(n.Crs).F32(n.Cuc).F32(n.Cus);
  w.F64(n.Omega0).F64(n.Omega).F64(n.I0).F32(n.Omegadot).F32(n.Idot).F32(n.URA).U16(n.SVHealth).U16(n.Sub);
}

}  // namespace

// Each branch writes its sub-record ID as ubnxi, then its fields in a fixed order. The 0x14 layout
// differs from 0x04 by adding ToC and widening Af0 to F64.
Bytes Message01(const BinexEphemeris::Record& rec, ByteOrder order) {
  Writer w(order);
  std::visit(
      Overloaded{
          [&](const GPSnav& n) {
            w.Raw(EncodeUbnxi(0x01));
            writeGPS(w, n);
          },
          [&](const QZSnav& n) {
            w.Raw(EncodeUbnxi(0x06));
            writeGPS(w, n);
          },
          [&](const GLOnav& n) {
            w.Raw(EncodeUbnxi(0x02)).U8(n.SlotN).U16(n.GLODayNum).U32(n.TimeOfDay).F64(n.TauN).F64(n.GammaN);
            w.U32(n.Tk).F64(n.X).F64(n.Xv).F64(n.Xa).F64(n.Y).F64(n.Yv).F64(n.Ya).F64(n.Z).F64(n.Zv).F64(n.Za);
            // A negative FcN is sent as its two's-complement byte, so -4 becomes 252.
            w.U8(n.SVHealth).U8(static_cast<std::uint8_t>(n.FcN)).U8(n.Age).U8(n.LeapSec).F64(n.A0).F64(n.L1L2Delta);
          },
          [&](const SBASnav& n) {
            w.Raw(EncodeUbnxi(0x03)).U8(n.PRN).U16(n.GPSW).I32(n.ToW).F64(n.AGf0).F32(n.AGf1).U32(n.ToE);
            w.F64(n.X).F64(n.Xv).F64(n.Xa).F64(n.Y).F64(n.Yv).F64(n.Ya).F64(n.Z).F64(n.Zv).F64(n.Za);
            w.U8(n.SVHealth).U8(n.URA).U8(n.IODN);
          },
          [&](const GALnavLegacy& n) {
            w.Raw(EncodeUbnxi(0x04)).U8(n.PRN).U16(n.GALW).I32(n.ToW).I32(n.ToE).F32(n.BGDa).F32(n.BGDb);
            w.I32(n.IODE).F32(n.Af2).F32(n.Af1).F32(n.Af0).F32(n.DeltaN).F64(n.M0).F64(n.E).F64(n.SqrtA);
            w.F32(n.Cic).F32(n.Crc).F32(n.Cis).F32(n.Crs).F32(n.Cuc).F32(n.Cus).F64(n.Omega0).F64(n.Omega);
            w.F64(n.I0).F32(n.Omegadot).F32(n.Idot).F32(n.SISA).U16(n.SVHealth).U16(n.DataSrc);
          },
          [&](const GALnav& n) {
            w.Raw(EncodeUbnxi(0x14)).U8(n.PRN).U16(n.GALW).I32(n.ToW).I32(n.ToC).I32(n.ToE).F32(n.BGDa);
            w.F32(n.BGDb).I32(n.IODE).F32(n.Af2).F32(n.Af1).F64(n.Af0).F32(n.DeltaN).F64(n.M0).F64(n.E);
            w.F64(n.SqrtA).F32(n.Cic).F32(n.Crc).F32(n.Cis).F32(n.Crs).F32(n.Cuc).F32(n.Cus).F64(n.Omega0);
            w.F64(n.Omega).F64(n.I0).F32(n.Omegadot).F32(n.Idot).F32(n.SISA).U16(n.SVHealth).U16(n.DataSrc);
          },
          [&](const BDSnav& n) {
            w.Raw(EncodeUbnxi(0x05)).U8(n.PRN).U16(n.BDSW).I32(n.ToW).I32(n.ToC).I32(n.ToE).F32(n.Af2);
            w.F32(n.Af1).F32(n.Af0).F32(n.DeltaN).F64(n.M0).F64(n.E).F64(n.SqrtA).F32(n.Cic).F32(n.Crc);
            w.F32(n.Cis).F32(n.Crs).F32(n.Cuc).F32(n.Cus).F64(n.Omega0).F64(n.Omega).F64(n.I0);
            w.F32(n.Omegadot).F32(n.Idot).U16(n.Flags1).U32(n.Flags2);
          },
      },
      rec);
  return w.Out();
}

GPSnav SampleGPS() {
  GPSnav n;
  n.PRN = 4;
  n.GPSW = 2300;
  n.ToW = 343800;
  n.ToC = 345600;
  n.TGD = -1.1175870895e-08f;
  n.IODC = 301;
  n.Af2 = 0;
  n.Af1 = -1.0231815394e-12f;
  n.Af0 = 2.3283064365e-04f;
  n.IODE = 45;
  n.DeltaN = 1.4306e-09f;
  n.M0 = 1.0342305046;
  n.E = 0.0123456789;
  n.SqrtA = 5153.65432;
  n.Cic = 1.1e-07f;
  n.Crc = 210.5f;
  n.Cis = -2.2e-07f;
  n.Crs = -43.25f;
  n.Cuc = -3.3e-06f;
  n.Cus = 4.4e-06f;
  n.Omega0 = -2.12345;
  n.Omega = 0.876543;
  n.I0 = 0.9654321;
  n.Omegadot = -2.6e-09f;
  n.Idot = 1.5e-10f;
  n.URA = 24;
  n.SVHealth = 0;
  n.Sub = (1 << 9) | (1 << 8) | 4;
  return n;
}

QZSnav SampleQZS() {
  QZSnav n;
  // Copies every GPS field through the base class, then changes only the PRN, Sub and URA.
  static_cast<GPSnav&>(n) = SampleGPS();
  n.PRN = 195;
  n.Sub = 1;
  n.URA = 28;
  return n;
}

GLOnav SampleGLO() {
  GLOnav n;
  n.SlotN = 4;
  // The cross-check file replaces this with day 39 so it matches its observation epochs.
  n.GLODayNum = 60;
  n.TimeOfDay = 11700;
  n.TauN = 1.2345e-5;
  n.GammaN = 9.09e-13;
  n.Tk = 11670;
  n.X = 12345.6789;
  n.Xv = -1.234567;
  n.Xa = 9.3e-10;
  n.Y = -23456.789;
  n.Yv = 2.345678;
  n.Ya = -1.86e-9;
  n.Z = 3456.7891;
  n.Zv = 3.1234;
  n.Za = 2.79e-9;
  n.SVHealth = 0;
  n.FcN = -4;
  n.Age = 2;
  n.LeapSec = 18;
  n.A0 = 1.5e-9;
  n.L1L2Delta = -2.8e-9;
  return n;
}

SBASnav SampleSBAS() {
  SBASnav n;
  n.PRN = 127;
  n.GPSW = 2300;
  n.ToW = 345664;
  n.AGf0 = -3.5e-8;
  n.AGf1 = 1.8e-12f;
  n.ToE = 345600;
  n.X = 40000.5;
  n.Xv = 0.0012;
  n.Xa = 1e-7;
  n.Y = 12000.25;
  n.Yv = -0.0023;
  n.Ya = -2e-7;
  n.Z = 100.125;
  n.Zv = 0.0034;
  n.Za = 3e-7;
  n.SVHealth = 0;
  n.URA = 4;
  n.IODN = 133;
  return n;
}

GALnavLegacy SampleGALLegacy() {
  GALnavLegacy n;
  n.PRN = 10;
  n.GALW = 2300;
  n.ToW = 344000;
  n.ToE = 345600;
  n.BGDa = 2.3e-9f;
  n.BGDb = 2.6e-9f;
  n.IODE = 80;
  n.Af2 = 0;
  n.Af1 = 3.2e-12f;
  n.Af0 = -4.1e-4f;
  n.DeltaN = 9.3e-10f;
  n.M0 = -1.75;
  n.E = 0.00031;
  n.SqrtA = 5440.61;
  n.Cic = 2.2e-8f;
  n.Crc = 180.25f;
  n.Cis = 1.3e-8f;
  n.Crs = 12.5f;
  n.Cuc = 5.5e-7f;
  n.Cus = 6.6e-6f;
  n.Omega0 = 0.5;
  n.Omega = -0.25;
  n.I0 = 0.97;
  n.Omegadot = -1.8e-9f;
  n.Idot = 2.5e-10f;
  // The cross-check expects this value to be read as an index (3.12 m), while convbin yields -1.
  n.SISA = 107;
  n.SVHealth = 0;
  n.DataSrc = 517;
  return n;
}

GALnav SampleGAL() {
  GALnav n;
  n.PRN = 10;
  n.GALW = 2300;
  n.ToW = 344000;
  n.ToC = 345600;
  n.ToE = 345600;
  n.BGDa = 2.3e-9f;
  n.BGDb = 2.6e-9f;
  n.IODE = 80;
  n.Af2 = 0;
  n.Af1 = 3.2e-12f;
  n.Af0 = -4.123456789012e-4;
  n.DeltaN = 9.3e-10f;
  n.M0 = -1.75;
  n.E = 0.00031;
  n.SqrtA = 5440.61;
  n.Cic = 2.2e-8f;
  n.Crc = 180.25f;
  n.Cis = 1.3e-8f;
  n.Crs = 12.5f;
  n.Cuc = 5.5e-7f;
  n.Cus = 6.6e-6f;
  n.Omega0 = 0.5;
  n.Omega = -0.25;
  n.I0 = 0.97;
  n.Omegadot = -1.8e-9f;
  n.Idot = 2.5e-10f;
  n.SISA = 107;
  n.SVHealth = 0;
  n.DataSrc = 258;
  return n;
}

BDSnav SampleBDS() {
  BDSnav n;
  n.PRN = 23;
  n.BDSW = 944;
  n.ToW = 3000;
  n.ToC = 3600;
  n.ToE = 3600;
  n.Af2 = 0;
  n.Af1 = -5.5e-12f;
  n.Af0 = 6.25e-4f;
  n.DeltaN = 1.1e-9f;
  n.M0 = 2.5;
  n.E = 0.0007;
  n.SqrtA = 5282.62;
  n.Cic = -1.9e-8f;
  n.Crc = 150.5f;
  n.Cis = 2.4e-8f;
  n.Crs = -20.75f;
  n.Cuc = -7.7e-7f;
  n.Cus = 8.8e-6f;
  n.Omega0 = -1.5;
  n.Omega = 0.75;
  n.I0 = 0.96;
  n.Omegadot = -1.7e-9f;
  n.Idot = -3.1e-10f;
  // health 0, AODC 17, AODE 21, type D1; URA index 2, TGD1 -25 (0.1 ns), TGD2 37.
  n.Flags1 = static_cast<std::uint16_t>((1 << 11) | (21 << 6) | (17 << 1));
  // TGD1 = -25 is stored as 10-bit two's complement, 1024 - 25 = 999, in bits 4-13; TGD2 = 37 sits
  // from bit 14, and the URA index 2 is in the low bits.
  n.Flags2 = (static_cast<std::uint32_t>(37) << 14) | (static_cast<std::uint32_t>(1024 - 25) << 4) | 2;
  return n;
}

}  // namespace kavro::binex::test
