#include "utils/decompress.h"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fenrik/lzw.h"

namespace kavro::utils {

namespace {

constexpr size_t kInChunk = 256 * 1024;
constexpr size_t kFirstInChunk = 16 * 1024;

/// Input staging shared by the gzip and bzip2 sources.
class Staged {
 public:
  // Left uninitialised: the pages are touched when the first read fills them, on the thread
  // that reads.
  explicit Staged(ByteSource& src) : src_(src), buf_(std::make_unique_for_overwrite<char[]>(kInChunk)) {}

  /// Refills when empty; false at end of input or on error (err()).
  bool refill() {
    if (avail_ > 0) return true;
    if (eof_ || err_) return false;
    auto r = src_.Read(buf_.get(), want_);
    if (!r) {
      err_ = r.error();
      return false;
    }
    if (*r == 0) {
      eof_ = true;
      return false;
    }
    // Reads grow to the full chunk as the input goes on: a type check that wants a few lines
    // reads a few kilobytes of the file, not a quarter of a megabyte.
    if (*r == want_) want_ = std::min(2 * want_, kInChunk);
    next_ = buf_.get();
    avail_ = *r;
    return true;
  }

  /// As refill(), but each refill takes as many bytes as the source gives until the chunk is
  /// full or the input ends: the chunks then fall at the same offsets of the input however the
  /// source hands it out. Bytes read before a failure come first; the failure with the next call.
  bool refillWhole() {
    if (avail_ > 0) return true;
    if (eof_ || err_) return false;
    size_t got = 0;
    while (got < want_) {
      auto r = src_.Read(buf_.get() + got, want_ - got);
      if (!r) {
        err_ = r.error();
        break;
      }
      if (*r == 0) {
        eof_ = true;
        break;
      }
      got += *r;
    }
    if (got == want_) want_ = std::min(2 * want_, kInChunk);
    next_ = buf_.get();
    avail_ = got;
    return got > 0;
  }

  ByteSource& src_;
  std::unique_ptr<char[]> buf_;
  size_t want_ = kFirstInChunk;
  char* next_ = nullptr;
  size_t avail_ = 0;
  bool eof_ = false;
  std::optional<Error> err_;
};

/// A gzip member header (RFC 1952 2.3), read a byte at a time so that it may arrive in pieces.
/// Each check is made once the bytes zlib would read for it are in: a member cut short before
/// then is "unexpected EOF", not a bad header, as it always was.
class GzipHeader {
 public:
  enum class Step : std::uint8_t { More, Done, Bad };

  void Reset() { *this = GzipHeader(); }

  /// Takes header bytes from the front of [p, p + n); stops after the header's last byte or at
  /// the byte that shows it bad.
  Step Feed(const char*& p, size_t& n) {
    while (n > 0) {
      const auto b = static_cast<unsigned char>(*p);
      ++p;
      --n;
      if (Step s = take(b); s != Step::More) return s;
    }
    return Step::More;
  }

 private:
  enum class Field : std::uint8_t { Fixed, ExtraLen, Extra, Name, Comment, Crc };
  // FLG bits (RFC 1952 2.3.1); the top three are reserved and must be zero.
  static constexpr unsigned kFHcrc = 0x02, kFExtra = 0x04, kFName = 0x08, kFComment = 0x10, kFReserved = 0xE0;

  Step take(unsigned char b) {
    if (field_ != Field::Crc) {
      const auto c = static_cast<Bytef>(b);
      crc_ = crc32(crc_, &c, 1);
    }
    switch (field_) {
      case Field::Fixed:
        fixed_[count_++] = b;
        // zlib reads the magic as one 16-bit word, then method and flags as another.
        if (count_ == 2 && (fixed_[0] != 0x1F || fixed_[1] != 0x8B)) return Step::Bad;
        if (count_ == 4 && (fixed_[2] != 8 || (fixed_[3] & kFReserved) != 0)) return Step::Bad;
        if (count_ == 10) return next(Field::ExtraLen);
        return Step::More;
      case Field::ExtraLen:
        left_ |= static_cast<unsigned>(b) << (8 * count_++);
        if (count_ == 2) return next(Field::Extra);
        return Step::More;
      case Field::Extra:
        if (--left_ == 0) return next(Field::Name);
        return Step::More;
      case Field::Name:
        if (b == 0) return next(Field::Comment);
        return Step::More;
      case Field::Comment:
        if (b == 0) return next(Field::Crc);
        return Step::More;
      case Field::Crc:
        left_ |= static_cast<unsigned>(b) << (8 * count_++);
        if (count_ < 2) return Step::More;
        return left_ == (crc_ & 0xFFFF) ? Step::Done : Step::Bad;
    }
    return Step::Bad;
  }

  /// Moves on to field f, or past it when the flags leave it out (or the extra field is empty).
  Step next(Field f) {
    const unsigned flags = fixed_[3];
    count_ = 0;
    if (f == Field::Extra && left_ > 0) {
      field_ = f;
      return Step::More;
    }
    if (f == Field::Extra) f = Field::Name;
    left_ = 0;
    for (;;) {
      field_ = f;
      switch (f) {
        case Field::ExtraLen:
          if (flags & kFExtra) return Step::More;
          f = Field::Name;
          break;
        case Field::Extra:  // handled above
        case Field::Name:
          if (flags & kFName) return Step::More;
          f = Field::Comment;
          break;
        case Field::Comment:
          if (flags & kFComment) return Step::More;
          f = Field::Crc;
          break;
        case Field::Crc: return (flags & kFHcrc) ? Step::More : Step::Done;
        case Field::Fixed: return Step::More;
      }
    }
  }

  Field field_ = Field::Fixed;
  unsigned char fixed_[10] = {};
  unsigned count_ = 0;
  unsigned left_ = 0;  // extra bytes still to skip; the stored header CRC as it comes in
  uLong crc_ = crc32(0, nullptr, 0);
};

/// gzip through ISA-L's inflate, which decodes this tool's typical input (RINEX text) in about
/// half the time zlib takes. The member headers are read here, as zlib reads them; ISA-L
/// decodes the deflate data and checks each member's CRC-32 and length.
///
/// How much ISA-L has written when it meets bad data depends on where its calls began and
/// ended. So it is called on input chunks and output windows at fixed offsets of the streams,
/// and what is handed out before an error is the same however the input arrives and whatever
/// the caller's read size.
class GzipSource : public ByteSource {
 public:
  explicit GzipSource(ByteSource& src) : in_(src) {}

  /// Reads the first bytes and checks the gzip magic, as opening a gzip stream does.
  Status Start() {
    auto r = ReadFull(in_.src_, in_.buf_.get(), 10);
    if (!r) return Fail(r.error());
    if (*r == 0) return Fail(ErrEOF());
    if (*r < 10) return Fail(ErrUnexpectedEOF());
    const auto* b = reinterpret_cast<const unsigned char*>(in_.buf_.get());
    if (b[0] != 0x1F || b[1] != 0x8B || b[2] != 8) return Fail(Error("gzip: invalid header", ErrCode::Format));
    in_.next_ = in_.buf_.get();
    in_.avail_ = *r;
    return {};
  }

  Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return 0;
    if (outPos_ == outEnd_) {
      if (err_) return Fail(*err_);
      if (done_) return 0;
      const size_t window = window_;
      // Windows grow to the full size as the output goes on: a type check that wants a few
      // lines decodes a few kilobytes, not 64.
      window_ = std::min(2 * window_, kOutChunk);
      if (!out_) {
        // calloc: pages of zeros, mapped as they are first touched.
        out_.reset(static_cast<char*>(std::calloc(kOutGuard + kOutChunk, 1)));
        if (!out_) {
          err_ = Error("gzip: out of memory", ErrCode::Io);
          return Fail(*err_);
        }
      }
      outPos_ = 0;
      outEnd_ = fill(window);
      if (outEnd_ == 0) {
        if (err_) return Fail(*err_);
        return 0;
      }
    }
    const size_t take = std::min(n, outEnd_ - outPos_);
    std::memcpy(buf, outWindow() + outPos_, take);
    outPos_ += take;
    return take;
  }

 private:
  static constexpr size_t kOutChunk = 64 * 1024;
  static constexpr size_t kFirstOutChunk = 4 * 1024;
  enum class Phase : std::uint8_t { Header, Data, Between };

  char* outWindow() { return out_.get() + kOutGuard; }

  /// Decodes the next `window` bytes of output into outWindow(); fewer at the end of the input
  /// or at a failure (err_).
  size_t fill(size_t window) {
    char* const w = outWindow();
    size_t got = 0;
    while (got < window && !err_ && !done_) {
      if (phase_ == Phase::Between) {
        if (!in_.refillWhole()) {
          if (in_.err_) err_ = *in_.err_;
          else done_ = true;  // the last member ended exactly at the end of the input
          break;
        }
        // Another member follows.
        header_.Reset();
        memberIn_ = 0;
        phase_ = Phase::Header;
      }
      if (phase_ == Phase::Header) {
        if (!in_.refillWhole()) {
          err_ = in_.err_ ? *in_.err_ : ErrUnexpectedEOF();
          break;
        }
        const size_t before = in_.avail_;
        const char* p = in_.next_;
        const GzipHeader::Step step = header_.Feed(p, in_.avail_);
        in_.next_ = const_cast<char*>(p);
        memberIn_ += before - in_.avail_;
        if (step == GzipHeader::Step::Bad) {
          err_ = Error("gzip: invalid header", ErrCode::Format);
        } else if (step == GzipHeader::Step::Done) {
          // Made at the first member's data, on the thread that decodes: its pages are
          // touched there, not where the source is opened.
          if (!guarded_) {
            // calloc: fresh memory comes zeroed from the system, not cleared page by page.
            guarded_.reset(static_cast<Guarded*>(std::calloc(1, sizeof(Guarded))));
            if (!guarded_) {
              err_ = Error("gzip: out of memory", ErrCode::Io);
              break;
            }
          }
          isal_inflate_init(&guarded_->st);
          guarded_->st.crc_flag = ISAL_GZIP_NO_HDR_VER;
          phase_ = Phase::Data;
        }
        continue;
      }
      // Once the input has ended, ISA-L is still called: it may hold input it has taken but
      // not yet decoded.
      bool ended = false;
      if (in_.avail_ == 0 && !in_.refillWhole()) {
        if (in_.err_) {
          err_ = *in_.err_;
          break;
        }
        ended = true;
      }
      inflate_state& st = guarded_->st;
      st.next_in = reinterpret_cast<uint8_t*>(in_.next_);
      st.avail_in = static_cast<uint32_t>(in_.avail_);
      st.next_out = reinterpret_cast<uint8_t*>(w + got);
      st.avail_out = static_cast<uint32_t>(window - got);
      const int rc = isal_inflate(&st);
      const size_t used = in_.avail_ - st.avail_in;
      const size_t made = window - got - st.avail_out;
      in_.next_ += used;
      in_.avail_ -= used;
      memberIn_ += used;
      got += made;
      if (rc == ISAL_INCORRECT_CHECKSUM) {
        err_ = Error("gzip: invalid checksum", ErrCode::Format);
      } else if (rc < 0) {
        err_ = corrupt();
      } else if (st.block_state == ISAL_BLOCK_FINISH) {
        phase_ = Phase::Between;
      } else if (made == 0 && (ended || used == 0)) {
        // Nothing more comes of the input: it ended inside the member (or, never seen, ISA-L
        // took nothing it was given).
        err_ = ended ? ErrUnexpectedEOF() : corrupt();
      }
    }
    return got;
  }

  // Bad deflate data, at the member's input offset where decoding stopped (less the bytes
  // ISA-L had taken ahead of it).
  Error corrupt() const {
    const inflate_state& st = guarded_->st;
    const size_t ahead = static_cast<size_t>(st.read_in_length / 8) + static_cast<size_t>(st.tmp_in_size);
    return Error(Sprintf("deflate data corrupt before offset %d", memberIn_ - std::min(ahead, memberIn_)),
                 ErrCode::Format);
  }

  // ISA-L's fast decoder copies a match before it checks that the match reaches no further
  // back than the start of the member. Early in a member it decodes into a window inside its
  // state, so a bad distance reads up to 32 KiB before that window: past the start of the
  // state. The zeroed bytes in front keep that read inside memory of ours, and what it hands
  // out before the error the same on every run.
  struct Guarded {
    unsigned char before[16 * 1024];
    inflate_state st;
  };
  static_assert(offsetof(inflate_state, tmp_out_buffer) + sizeof(Guarded::before) >= 32 * 1024);

  Staged in_;
  GzipHeader header_;
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<Guarded, FreeDeleter> guarded_;  // zeroed; large (decoding tables, a window): on the heap
  // On some bad data ISA-L counts as written bytes of its output that it never wrote, and a
  // bad distance may reach before the output. So it always decodes into this buffer of ours:
  // zeroed once, then holding only earlier output, with zeros in front. What it hands out
  // before the error is then the same on every run, and no other memory gets into it.
  static constexpr size_t kOutGuard = 32 * 1024;
  std::unique_ptr<char, FreeDeleter> out_;  // kOutGuard zero bytes, then the output window
  size_t outPos_ = 0;
  size_t outEnd_ = 0;
  size_t window_ = kFirstOutChunk;  // size of the next output window
  Phase phase_ = Phase::Header;
  size_t memberIn_ = 0;  // input bytes of the current member taken so far
  bool done_ = false;
  std::optional<Error> err_;
};

Error bzip2Error(int rc) {
  switch (rc) {
    case BZ_DATA_ERROR_MAGIC: return Error("bzip2 data invalid: bad magic value", ErrCode::Format);
    case BZ_MEM_ERROR: return Error("bzip2: out of memory", ErrCode::Io);
    default: return Error("bzip2 data invalid: corrupt block", ErrCode::Format);
  }
}

/// libbz2 hands out a block's bytes before it has checked them, and when it finds the block
/// corrupt partway through, it returns without counting what that call had already written. So
/// the output is decoded into a buffer of its own, in calls that end at fixed offsets of the
/// stream's output: what a failing call loses is then the same however the input arrives and
/// whatever the caller's read size, and everything counted before the failure is handed out
/// before the error.
class Bzip2Source : public ByteSource {
 public:
  explicit Bzip2Source(ByteSource& src) : in_(src), out_(kOutChunk) { init(); }
  ~Bzip2Source() override {
    if (live_) BZ2_bzDecompressEnd(&bz_);
  }

  Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return 0;
    if (outPos_ == outEnd_) {
      if (err_) return Fail(*err_);
      if (done_) return 0;
      fill();
      if (outEnd_ == 0) {
        if (err_) return Fail(*err_);
        return 0;
      }
    }
    const size_t take = std::min(n, outEnd_ - outPos_);
    std::memcpy(buf, out_.data() + outPos_, take);
    outPos_ += take;
    return take;
  }

 private:
  static constexpr size_t kOutChunk = 64 * 1024;

  /// Decodes the next kOutChunk bytes of output (fewer at the end or at a failure).
  void fill() {
    outPos_ = outEnd_ = 0;
    while (outEnd_ < out_.size() && !err_ && !done_) {
      if (!in_.refill()) {
        if (in_.err_) {
          err_ = *in_.err_;
        } else if (streamEnded_) {
          done_ = true;  // the last stream ended exactly at the end of the input
        } else {
          err_ = ErrUnexpectedEOF();  // cut short, or no stream at all
        }
        break;
      }
      if (streamEnded_) {
        // Another stream follows.
        BZ2_bzDecompressEnd(&bz_);
        live_ = false;
        if (!init()) {
          err_ = bzip2Error(BZ_MEM_ERROR);
          break;
        }
        streamEnded_ = false;
      }
      bz_.next_in = in_.next_;
      bz_.avail_in = static_cast<unsigned>(in_.avail_);
      bz_.next_out = out_.data() + outEnd_;
      bz_.avail_out = static_cast<unsigned>(out_.size() - outEnd_);
      int rc = BZ2_bzDecompress(&bz_);
      in_.next_ = bz_.next_in;
      in_.avail_ = bz_.avail_in;
      outEnd_ = static_cast<size_t>(bz_.next_out - out_.data());
      if (rc == BZ_STREAM_END) {
        streamEnded_ = true;
      } else if (rc != BZ_OK) {
        err_ = bzip2Error(rc);
      }
    }
  }

  bool init() {
    std::memset(&bz_, 0, sizeof bz_);
    live_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
    return live_;
  }

  Staged in_;
  bz_stream bz_;
  std::vector<char> out_;
  size_t outPos_ = 0;
  size_t outEnd_ = 0;
  bool live_ = false;
  bool streamEnded_ = false;
  bool done_ = false;
  std::optional<Error> err_;
};

/// Lets the .Z decoder pull from a ByteSource, keeping the source's error for the caller.
///
/// Each read is filled as a read of a regular file is: whole, unless the input ends. The decoder
/// takes the three header bytes from its first read, so a source that hands out a few bytes at
/// a time (a pipe, a tar member read in pieces, a gzip stream) would otherwise fail a sound
/// stream with "Bad magic number".
class ZInput : public fenrik::Input {
 public:
  explicit ZInput(ByteSource& src) : src_(src) {}
  std::ptrdiff_t Read(char* buf, size_t n) override {
    size_t got = 0;
    while (got < n && !err_ && !eof_) {
      auto r = src_.Read(buf + got, n - got);
      if (!r) err_ = r.error();
      else if (*r == 0) eof_ = true;
      else got += *r;
    }
    // Bytes read before a failure go first; the failure comes with the next read.
    if (got == 0 && err_) return -1;
    return static_cast<std::ptrdiff_t>(got);
  }
  std::string ErrorText() const override { return err_ ? err_->What() : std::string(); }
  const std::optional<Error>& Err() const { return err_; }

 private:
  ByteSource& src_;
  std::optional<Error> err_;
  bool eof_ = false;
};

class ZSource : public ByteSource {
 public:
  explicit ZSource(ByteSource& src) : in_(src), dec_(in_) {}

  Status Start() {
    if (dec_.Open()) return {};
    return Fail(failure());
  }

  Result<size_t> Read(char* buf, size_t n) override {
    std::ptrdiff_t r = dec_.Read(buf, n);
    if (r < 0) return Fail(failure());
    return static_cast<size_t>(r);
  }

 private:
  Error failure() const {
    switch (dec_.Failure()) {
      case fenrik::Fault::Source: return in_.Err() ? *in_.Err() : Error(dec_.ErrorText(), ErrCode::Io);
      case fenrik::Fault::Empty: return ErrEOF();
      case fenrik::Fault::Refill: {
        Error e(dec_.ErrorText(), ErrCode::Io);
        if (in_.Err()) e.cause = std::make_shared<const Error>(*in_.Err());
        return e;
      }
      default: return Error(dec_.ErrorText(), ErrCode::Format);
    }
  }

  ZInput in_;
  fenrik::Reader dec_;
};

}  // namespace

Result<std::unique_ptr<ByteSource>> NewGzipSource(ByteSource& src) {
  auto gz = std::make_unique<GzipSource>(src);
  if (auto st = gz->Start(); !st) return Fail(st.error());
  return std::unique_ptr<ByteSource>(std::move(gz));
}

Result<std::unique_ptr<ByteSource>> NewBzip2Source(ByteSource& src) {
  return std::unique_ptr<ByteSource>(std::make_unique<Bzip2Source>(src));
}

Result<std::unique_ptr<ByteSource>> NewZSource(ByteSource& src) {
  auto z = std::make_unique<ZSource>(src);
  if (auto st = z->Start(); !st) return Fail(st.error());
  return std::unique_ptr<ByteSource>(std::move(z));
}

Result<std::unique_ptr<ByteSource>> NewSourceForKind(ByteSource& src, std::string_view kind) {
  if (kind == ".gz") return NewGzipSource(src);
  if (kind == ".bz2") return NewBzip2Source(src);
  if (kind == ".Z") return NewZSource(src);
  return std::unique_ptr<ByteSource>(std::make_unique<BorrowedSource>(src));
}

}  // namespace kavro::utils
