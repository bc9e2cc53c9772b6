#include "utils/decompress.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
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

/// Input staging shared by the zlib and libbz2 sources.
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

  ByteSource& src_;
  std::unique_ptr<char[]> buf_;
  size_t want_ = kFirstInChunk;
  char* next_ = nullptr;
  size_t avail_ = 0;
  bool eof_ = false;
  std::optional<Error> err_;
};

Error gzipError(const z_stream& zs, int rc) {
  std::string_view msg = zs.msg ? zs.msg : "";
  if (rc == Z_MEM_ERROR) return Error("gzip: out of memory", ErrCode::Io);
  if (msg == "incorrect header check" || msg == "unknown compression method" || msg == "unknown header flags set" ||
      msg == "header crc mismatch" || msg == "invalid window size")
    return Error("gzip: invalid header", ErrCode::Format);
  if (msg == "incorrect data check" || msg == "incorrect length check")
    return Error("gzip: invalid checksum", ErrCode::Format);
  return Error(Sprintf("flate: corrupt input before offset %d", zs.total_in), ErrCode::Format);
}

class GzipSource : public ByteSource {
 public:
  explicit GzipSource(ByteSource& src) : in_(src) {
    std::memset(&zs_, 0, sizeof zs_);
    ok_ = inflateInit2(&zs_, 15 + 16) == Z_OK;
  }
  ~GzipSource() override { inflateEnd(&zs_); }

  /// Reads the first bytes and checks the gzip magic, as opening a gzip stream does.
  Status Start() {
    if (!ok_) return Fail(Error("gzip: out of memory", ErrCode::Io));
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
    if (err_) return Fail(*err_);
    if (done_ || n == 0) return 0;
    zs_.next_out = reinterpret_cast<Bytef*>(buf);
    zs_.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    const uInt want = zs_.avail_out;
    while (zs_.avail_out == want) {
      if (!in_.refill()) {
        if (in_.err_) return stop(*in_.err_, want);
        if (memberEnded_) {
          done_ = true;  // the last member ended exactly at the end of the input
          break;
        }
        return stop(ErrUnexpectedEOF(), want);
      }
      if (memberEnded_) {
        // Another member follows.
        inflateReset(&zs_);
        memberEnded_ = false;
      }
      zs_.next_in = reinterpret_cast<Bytef*>(in_.next_);
      zs_.avail_in = static_cast<uInt>(in_.avail_);
      int rc = inflate(&zs_, Z_NO_FLUSH);
      in_.next_ = reinterpret_cast<char*>(zs_.next_in);
      in_.avail_ = zs_.avail_in;
      if (rc == Z_STREAM_END) {
        memberEnded_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return stop(gzipError(zs_, rc), want);
      }
    }
    return size_t{want - zs_.avail_out};
  }

 private:
  // Hands out what was decoded before the failure; the failure comes with the next call.
  Result<size_t> stop(const Error& e, uInt want) {
    err_ = e;
    size_t got = want - zs_.avail_out;
    if (got > 0) return got;
    return Fail(e);
  }

  Staged in_;
  z_stream zs_;
  bool ok_ = false;
  bool memberEnded_ = false;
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
