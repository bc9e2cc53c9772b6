#include "fenrik/lzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kavro::fenrik {

namespace {

constexpr std::int64_t kInBufSize = 8192;  // one read
constexpr std::int64_t kInBufExtra = 64;   // refill when fewer bytes than this are held
constexpr std::int64_t kInitBits = 9;
constexpr std::int64_t kMaxBits = 16;
constexpr std::int64_t kClear = 256;
constexpr size_t kTableSize = size_t{1} << kMaxBits;
constexpr size_t kStackSize = size_t{1} << kMaxBits;  // longest string a valid stream can hold
constexpr size_t kSlice = 64 * 1024;                  // decoded bytes staged per fill

// The bit position after the group of eight codes that posBits is in: codes of one width come
// in groups of nBits bytes, and a width change or a clear code skips the rest of the group.
std::int64_t groupEnd(std::int64_t posBits, std::int64_t nBits) {
  return (posBits - 1) + ((nBits << 3) - (posBits - 1 + (nBits << 3)) % (nBits << 3));
}

}  // namespace

struct Reader::Tables {
  // Three spare bytes: a code is read as three bytes from its first byte on.
  unsigned char inBuf[kInBufSize + kInBufExtra + 3] = {};
  std::uint16_t prefix[kTableSize] = {};
  unsigned char suffix[kTableSize] = {};
  unsigned char stack[kStackSize];
  std::vector<char> out = std::vector<char>(kSlice + kStackSize);
};

Reader::Reader(Input& in) : in_(in), t_(std::make_unique<Tables>()) {}
Reader::~Reader() = default;

bool Reader::fail(Fault f, std::string text) {
  fault_ = f;
  errText_ = std::move(text);
  phase_ = Phase::Failed;
  return false;
}

bool Reader::Open() {
  std::ptrdiff_t r = in_.Read(reinterpret_cast<char*>(t_->inBuf), kInBufSize);
  if (r < 0) return fail(Fault::Source, in_.ErrorText());
  if (r == 0) return fail(Fault::Empty, "EOF");
  // Header bytes the read did not deliver count as zero (the buffer starts zeroed).
  const unsigned char* h = t_->inBuf;
  if (h[0] != 0x1F || h[1] != 0x9D) return fail(Fault::BadMagic, "fenrik: Bad magic number ");
  maxBits_ = h[2] & 0x1F;
  blockMode_ = (h[2] & 0x80) != 0;
  if (maxBits_ > kMaxBits) return fail(Fault::MaxBits, "fenrik: maxbits exceeded ");
  maxMaxCode_ = std::int64_t{1} << maxBits_;
  nBits_ = kInitBits;
  maxCode_ = (std::int64_t{1} << nBits_) - 1;
  bitMask_ = (std::int64_t{1} << nBits_) - 1;
  oldCode_ = -1;
  finChar_ = 0;
  posBits_ = 3 << 3;
  inSize_ = r;
  rSize_ = r;
  freeEnt_ = blockMode_ ? kClear + 1 : kClear;
  for (int i = 0; i < 256; ++i) t_->suffix[i] = static_cast<unsigned char>(i);
  phase_ = Phase::Shift;
  return true;
}

bool Reader::fill() {
  Tables& t = *t_;
  char* out = t.out.data();
  size_t& o = outEnd_;
  for (;;) {
    if (phase_ == Phase::Shift) {
      // Drop the whole bytes already decoded; the bit offset inside a byte starts over.
      std::int64_t skip = posBits_ >> 3;
      std::int64_t keep = skip <= inSize_ ? inSize_ - skip : 0;
      if (keep > 0) std::memmove(t.inBuf, t.inBuf + skip, static_cast<size_t>(keep));
      inSize_ = keep;
      posBits_ = 0;
      if (inSize_ < kInBufExtra) {
        std::ptrdiff_t r = in_.Read(reinterpret_cast<char*>(t.inBuf + inSize_), kInBufSize);
        if (r < 0) {
          std::string text = "rsize(0), insize(" + std::to_string(inSize_) + ") len(inbuf)- iBufSize(" +
                             std::to_string(kInBufExtra) + "): " + in_.ErrorText();
          return fail(Fault::Refill, std::move(text));
        }
        rSize_ = r;
        inSize_ += r;
      }
      // While more input may follow, decode whole groups of n_bits bytes (eight codes) only.
      inBits_ = rSize_ > 0 ? (inSize_ - inSize_ % nBits_) << 3 : (inSize_ << 3) - (nBits_ - 1);
      phase_ = Phase::Decode;
    }
    if (phase_ != Phase::Decode) return true;

    while (inBits_ > posBits_) {
      if (o >= kSlice) return true;  // resume here on the next fill
      if (freeEnt_ > maxCode_) {
        posBits_ = groupEnd(posBits_, nBits_);
        ++nBits_;
        maxCode_ = nBits_ == maxBits_ ? maxMaxCode_ : (std::int64_t{1} << nBits_) - 1;
        bitMask_ = (std::int64_t{1} << nBits_) - 1;
        phase_ = Phase::Shift;
        break;
      }
      const unsigned char* p = t.inBuf + (posBits_ >> 3);
      std::int64_t code =
          ((std::int64_t{p[0]} | std::int64_t{p[1]} << 8 | std::int64_t{p[2]} << 16) >> (posBits_ & 7)) & bitMask_;
      posBits_ += nBits_;

      if (oldCode_ == -1) {
        if (code >= 256) return fail(Fault::FirstCode, "fenrik: Other error :-( ");
        finChar_ = oldCode_ = code;
        out[o++] = static_cast<char>(code);
        continue;
      }
      if (code == kClear && blockMode_) {
        std::memset(t.prefix, 0, 256 * sizeof t.prefix[0]);
        freeEnt_ = kClear;
        posBits_ = groupEnd(posBits_, nBits_);
        nBits_ = kInitBits;
        maxCode_ = (std::int64_t{1} << nBits_) - 1;
        bitMask_ = maxCode_;
        phase_ = Phase::Shift;
        break;
      }
      const std::int64_t inCode = code;
      size_t sp = kStackSize;  // the stack fills backwards
      if (code >= freeEnt_) {
        if (code > freeEnt_) return fail(Fault::Corrupt, "fenrik: Corrupt input ");
        t.stack[--sp] = static_cast<unsigned char>(finChar_);  // the KwKwK case
        code = oldCode_;
      }
      while (code >= 256) {
        // A chain longer than the stack only comes from a damaged or crafted table.
        if (sp == 0) return fail(Fault::Corrupt, "fenrik: Corrupt input ");
        t.stack[--sp] = t.suffix[code];
        code = t.prefix[code];
      }
      if (sp == 0) return fail(Fault::Corrupt, "fenrik: Corrupt input ");
      finChar_ = t.suffix[code];
      t.stack[--sp] = static_cast<unsigned char>(finChar_);
      std::memcpy(out + o, t.stack + sp, kStackSize - sp);
      o += kStackSize - sp;

      if (freeEnt_ < maxMaxCode_) {
        t.prefix[freeEnt_] = static_cast<std::uint16_t>(oldCode_);
        t.suffix[freeEnt_] = static_cast<unsigned char>(finChar_);
        ++freeEnt_;
      }
      oldCode_ = inCode;
    }
    if (phase_ == Phase::Decode) {
      // The window is used up: fetch more, or finish when the input had ended.
      phase_ = rSize_ > 0 ? Phase::Shift : Phase::Done;
    }
    if (phase_ == Phase::Done) return true;
  }
}

std::ptrdiff_t Reader::Read(char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (outBegin_ < outEnd_) {
      size_t k = std::min(n - got, outEnd_ - outBegin_);
      std::memcpy(out + got, t_->out.data() + outBegin_, k);
      outBegin_ += k;
      got += k;
      continue;
    }
    outBegin_ = outEnd_ = 0;
    if (phase_ == Phase::Done || phase_ == Phase::Failed) break;
    fill();
  }
  if (got > 0) return static_cast<std::ptrdiff_t>(got);
  return phase_ == Phase::Failed ? -1 : 0;
}

}  // namespace kavro::fenrik
