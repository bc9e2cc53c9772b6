/*
 * Decodes two BINEX messages from a byte span: 0x7e-00 ancillary values and 0x00 site fields. Each
 * decoder reads a time tag first and then its fields with a SpanReader. Read0x00FieldStr supplies
 * the ubnxi-prefixed text that field decoding shares. AppendFormatted prints a 0x00 record as one
 * verbose line.
 */
#include "binex/site_records.h"

#include "binex/numbers.h"
#include "binex/time_tag.h"
#include "common/debug.h"
#include "common/log.h"
#include "utils/byte_source.h"

namespace kavro::binex {

namespace {

// Scale of each 0x7e-00 item: value = mGFZI × scale.
constexpr std::array<double, kNum0x7eItems> kScale = {0.001, 0.01, 0.1, 0.01,  0.1,   0.01, 1,
                                                      0.1,   0.1,  0.1, 0.001, 0.001, 0.1,  0.01};

}  // namespace

Result<Binex0x7e00Data> Read0x7e00(std::span<const std::uint8_t> message, ByteOrder order) {
  // Seven bytes are a four-byte minute count, a two-byte millisecond count and the first flag
  // byte.
  if (message.size() < 7) return Failf("%sbyte length too short: len=%d", common::MsgHeader(), message.size());
  SpanReader r(message);
  Binex0x7e00Data d;
  auto minutes = ReadU32(r, order);
  auto ms = ReadU16(r, order);
  if (!minutes || !ms) return Failf("%sbyte length too short: len=%d", common::MsgHeader(), message.size());
  d.TimeTag = MinutesTime(*minutes, *ms);
  if (logger::g_debug) {
    logger::Debugf("minutes, millisec: %d, %d\n", *minutes, *ms);
    logger::Debugf("timetag: %v\n", d.TimeTag);
  }

  std::vector<int> items;
  auto f1 = ReadU8(r);
  if (!f1) return Failf("%sfailed to read first flag byte: err=%w", common::MsgHeader(), f1.error());
  // Bits 0-6 of the first flag byte select items 0-6. With f1 = 0x83, items 0 and 1 are present
  // and a second flag byte follows.
  for (int k = 0; k < 7; ++k)
    if (*f1 & (1u << k)) items.push_back(k);
  if (*f1 & 0x80) {
    auto f2 = ReadU8(r);
    if (!f2) return Failf("%sfailed to read second flag byte: err=%w", common::MsgHeader(), f2.error());
    for (int k = 0; k < 7; ++k)
      if (*f2 & (1u << k)) items.push_back(7 + k);
    // A third flag byte is read only to step past it, since its bits select no item.
    if (*f2 & 0x80) {
      auto f3 = ReadU8(r);
      if (!f3) return Failf("%sfailed to read third flag byte: err=%w", common::MsgHeader(), f3.error());
    }
  }

  // Values follow in ascending item order, one mGFZI each, and are stored under their item number.
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t item = static_cast<size_t>(items[i]);
    auto v = ReadmGFZI(r);
    if (v) {
      d.ObsFlags[item] = true;
      // For item 0, an mGFZI of 1013250 times 0.001 gives 1013.25 millibar.
      d.Data[item] = static_cast<double>(*v) * kScale[item];
      continue;
    }
    // "No data" and reserved encodings are the sender's way to give an item no value.
    if (Is(v.error(), ErrNoValidData()) || Is(v.error(), ErrReservedValue())) continue;
    return Failf("%sfailed to read data: i=%d, v=%d, err=%w", common::MsgHeader(), i, 0, v.error());
  }
  return d;
}

Result<std::string> Read0x00FieldStr(ByteReader& r) {
  Ubnxi n;
  if (auto st = ReadUbnxi(r, n); !st) return Fail(st.error());
  // The length is the sender's: no more room than the message has left.
  const bool cut = n.Value > r.Remaining();
  // With n = 10 and 4 bytes left, the 4 bytes are read and the call then fails with an unexpected
  // EOF.
  std::string s(cut ? static_cast<size_t>(r.Remaining()) : n.Value, '\0');
  if (auto st = r.ReadFull(std::span(reinterpret_cast<std::uint8_t*>(s.data()), s.size())); !st)
    return Fail(st.error());
  // When nothing at all was left, plain EOF is reported instead.
  if (cut) return Fail(s.empty() ? utils::ErrEOF() : utils::ErrUnexpectedEOF());
  return s;
}

Result<Binex0x00Data> Read0x00(std::span<const std::uint8_t> message, ByteOrder order) {
  SpanReader r(message);
  Binex0x00Data d;
  auto t1 = ReadU32(r, order);
  if (!t1) return Fail(t1.error());
  auto t2 = ReadU8(r);
  if (!t2) return Fail(t2.error());
  auto src = ReadU8(r);
  if (!src) return Fail(src.error());
  // The one-byte part counts quarter-seconds, so 6 becomes 1500 ms past the minute.
  d.TimeTag = MinutesTime(*t1, static_cast<std::int64_t>(*t2) * 250);
  d.SourceID = *src;

  Ubnxi id;
  if (auto st = ReadUbnxi(r, id); !st) return Fail(st.error());
  d.FieldID = static_cast<int>(id.Value);
  d.NumBytes = id.N;
  // Bytes holds everything after the field ID for every field, the decoded ones included.
  const size_t rest = static_cast<size_t>(r.Offset());
  d.Bytes.assign(message.begin() + static_cast<std::ptrdiff_t>(rest), message.end());

  switch (d.FieldID) {
    case 0x00:
    case 0x19: {
      // The reader continues straight after the field-ID ubnxi.
      auto s = Read0x00FieldStr(r);
      if (!s) return Fail(s.error());
      d.Name = d.FieldID == 0 ? "COMMENT" : "RECEIVER TYPE";
      d.Message = std::move(*s);
      break;
    }
    case 0x1d: {
      auto model = Read0x00FieldStr(r);
      if (!model) return Fail(model.error());
      auto x = ReadF64(r, order);
      if (!x) return Fail(x.error());
      auto y = ReadF64(r, order);
      if (!y) return Fail(y.error());
      auto z = ReadF64(r, order);
      if (!z) return Fail(z.error());
      d.Name = "ANTENNA ECEF/XYZ";
      // An empty model name is printed as WGS84.
      d.Message = Sprintf("MODEL: %s, X: %f, Y: %f, Z: %f", model->empty() ? std::string("WGS84") : *model, *x, *y, *z);
      break;
    }
    // Any other field ID leaves Name and Message empty and keeps only the raw bytes.
    default: break;
  }
  return d;
}

void AppendFormatted(std::string& out, const Binex0x00Data& d, const FormatSpec& spec) {
  // PadToWidth applies the spec's width to the whole struct text.
  PadToWidth(
      out,
      Sprintf("binex.Binex0x00Data{TimeTag:%v, SourceID:0x%x, FieldID:%d, Bytes:%v, NumBytes:%d, Name:%q, Message:%q}",
              d.TimeTag, d.SourceID, d.FieldID, d.Bytes, d.NumBytes, d.Name, d.Message),
      spec);
}

}  // namespace kavro::binex
