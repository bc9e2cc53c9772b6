// BINEX decoding: the record loop over a stream of 0x7f-05 epochs (framing, CRC-16 and the
// observation decoder), and the checksums alone, in bytes of input per second. The stream is
// synthetic: 30 satellites of four systems with three signals each, built once outside the
// timed loop.
//
// BM_ReadBinexJunk: the record loop over input that holds no record, random bytes (0) or the
// five bytes E2 7F 84 80 00 repeated (1), a sync byte every fifth byte claiming 64 KiB. The
// rate should not depend on the pattern, nor on the size. Two more patterns hold false records
// on 8-bit checksums, which the loop holds while it searches their bytes: random bytes of which
// half are sync bytes and the IDs of converted records (2), where such a record passes every few
// kilobytes, and the four bytes E2 00 01 E3 repeated (3), where each passes and overlaps the next.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "binex/byte_reader.h"
#include "binex/checksum.h"
#include "binex/file_reader.h"
#include "logger/logger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void be(Bytes& out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One big-endian 0x7f-05 record with a regular checksum (CRC-16 at these lengths).
Bytes epochRecord(std::uint32_t minute, int k) {
  Bytes msg = {0x05};
  be(msg, minute, 4);
  be(msg, 0, 2);
  msg.push_back(static_cast<std::uint8_t>(0x80 | (30 - 1)));
  be(msg, 123, 3);
  for (int s = 0; s < 30; ++s) {
    msg.push_back(static_cast<std::uint8_t>(1 + s % 8));
    msg.push_back(static_cast<std::uint8_t>((3 << 4) | (s % 4)));
    for (int o = 0; o < 3; ++o) {
      msg.push_back(static_cast<std::uint8_t>(0x80 | (o == 0 ? 1 : o == 1 ? 11 : 8)));
      msg.push_back(0x04);  // Doppler follows
      msg.push_back(static_cast<std::uint8_t>(100 + o));
      if (o == 0) {
        be(msg, 21000000000ull + static_cast<std::uint64_t>(s) * 1000003 + static_cast<std::uint64_t>(k), 5);
      } else {
        be(msg, static_cast<std::uint64_t>(1500 + o), 2);
      }
      be(msg, static_cast<std::uint64_t>(100000 + s + k), 3);
      be(msg, 0x1000000 - 256 * 1000, 3);  // -1000 Hz as 24-bit two's complement
    }
  }
  Bytes covered = {0x7F};
  if (msg.size() < 128) {
    covered.push_back(static_cast<std::uint8_t>(msg.size()));
  } else {
    covered.push_back(static_cast<std::uint8_t>(0x80 | (msg.size() >> 7)));
    covered.push_back(static_cast<std::uint8_t>(msg.size() & 0x7F));
  }
  covered.insert(covered.end(), msg.begin(), msg.end());
  Bytes rec = {0xE2};
  rec.insert(rec.end(), covered.begin(), covered.end());
  be(rec, kavro::binex::Crc16(covered), 2);
  return rec;
}

Bytes stream(size_t bytes) {
  Bytes out;
  for (int k = 0; out.size() < bytes; ++k) {
    const Bytes r = epochRecord(2300 * 10080 + static_cast<std::uint32_t>(k), k);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

void BM_ReadBinexStream(benchmark::State& state) {
  kavro::logger::SetSink([](std::string_view) {});
  const Bytes in = stream(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    kavro::binex::SpanReader r(in);
    auto c = kavro::binex::ReadBinexStream(r, "bench", kavro::Time());
    benchmark::DoNotOptimize(c.Epochs.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
  kavro::logger::SetSink(nullptr);
}
BENCHMARK(BM_ReadBinexStream)->Arg(64 << 10)->Arg(8 << 20);

Bytes junk(int pattern, size_t bytes) {
  Bytes out(bytes);
  if (pattern == 1) {
    static constexpr std::uint8_t kFive[] = {0xE2, 0x7F, 0x84, 0x80, 0x00};
    for (size_t i = 0; i < bytes; ++i) out[i] = kFive[i % 5];
    return out;
  }
  if (pattern == 3) {
    static constexpr std::uint8_t kFour[] = {0xE2, 0x00, 0x01, 0xE3};
    for (size_t i = 0; i < bytes; ++i) out[i] = kFour[i % 4];
    return out;
  }
  static constexpr std::uint8_t kRich[] = {0xE2, 0xC2, 0xE8, 0xC8, 0x00, 0x01, 0x7E, 0x7F, 0x05, 0x06};
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x >> 24);
    if (pattern == 2 && (x >> 40) % 2 == 0) b = kRich[(x >> 44) % std::size(kRich)];
  }
  return out;
}

void BM_ReadBinexJunk(benchmark::State& state) {
  kavro::logger::SetSink([](std::string_view) {});
  const Bytes in = junk(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    kavro::binex::SpanReader r(in);
    auto c = kavro::binex::ReadBinexStream(r, "bench", kavro::Time());
    benchmark::DoNotOptimize(c.Epochs.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
  kavro::logger::SetSink(nullptr);
}
BENCHMARK(BM_ReadBinexJunk)
    ->Args({0, 512 << 10})
    ->Args({1, 512 << 10})
    ->Args({2, 512 << 10})
    ->Args({3, 512 << 10})
    ->Args({0, 8 << 20})
    ->Args({1, 8 << 20})
    ->Args({2, 8 << 20})
    ->Args({3, 8 << 20});

void BM_CksumCrc32(benchmark::State& state) {
  const Bytes in = stream(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kavro::binex::CksumCrc32(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_CksumCrc32)->Arg(64 << 10)->Arg(8 << 20);

}  // namespace
