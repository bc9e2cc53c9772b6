// libFuzzer target for the built-in Compact RINEX decoder. Besides crashes and sanitizer
// reports it checks that the decoded epochs do not depend on how the input arrives (whole, or
// a few bytes per read), and that every epoch hands out one entry per listed satellite.
//
// The first input byte picks the frame: 0 mod 3 decodes the rest as it is; 1 and 2 put it
// behind a fixed Compact RINEX 3.0 or 1.0 header, so that mutations reach the epochs at once.
//
// Built as one translation unit with clang 14, whose libstdc++ 12 headers offer no
// std::expected: a minimal stand-in covering what the decoder uses comes first.

#include <version>

#if !defined(__cpp_lib_expected)
// In C++20 mode <exception> still declares the old function std::unexpected(); the stand-in
// takes another name and the decoder's sources are read with that name.
#include <exception>
#include <type_traits>
#include <utility>
#define unexpected unexpected_
namespace std {
template <class E>
class unexpected {
 public:
  explicit unexpected(E e) : e_(std::move(e)) {}
  const E& error() const& { return e_; }
  E& error() & { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  E e_;
};
template <class T, class E>
class expected {
 public:
  expected() requires std::is_default_constructible_v<T> : ok_(true), v_() {}
  template <class U = T>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, expected>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>)
  expected(U&& v) : ok_(true), v_(std::forward<U>(v)) {}  // NOLINT
  template <class G>
  expected(unexpected<G> u) : ok_(false), e_(std::move(u).error()) {}  // NOLINT
  expected(const expected& o) : ok_(o.ok_) {
    if (ok_) new (&v_) T(o.v_); else new (&e_) E(o.e_);
  }
  expected(expected&& o) noexcept : ok_(o.ok_) {
    if (ok_) new (&v_) T(std::move(o.v_)); else new (&e_) E(std::move(o.e_));
  }
  expected& operator=(expected o) {
    this->~expected();
    new (this) expected(std::move(o));
    return *this;
  }
  ~expected() {
    if (ok_) v_.~T(); else e_.~E();
  }
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& operator*() & { return v_; }
  const T& operator*() const& { return v_; }
  T&& operator*() && { return std::move(v_); }
  T* operator->() { return &v_; }
  const T* operator->() const { return &v_; }
  T& value() & { return v_; }
  const T& value() const& { return v_; }
  const E& error() const& { return e_; }
  E& error() & { return e_; }

 private:
  bool ok_;
  union {
    T v_;
    E e_;
  };
};
template <class E>
class expected<void, E> {
 public:
  expected() : ok_(true) {}
  template <class G>
  expected(unexpected<G> u) : ok_(false), e_(std::move(u).error()) {}  // NOLINT
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void operator*() const {}
  const E& error() const& { return e_; }
  E& error() & { return e_; }

 private:
  bool ok_;
  E e_;
};
}  // namespace std
#endif

#include "common/error.cpp"
#include "common/gofmt.cpp"
#include "common/gtime.cpp"
#include "common/strconv.cpp"
#include "utils/byte_source.cpp"
#include "utils/line_scanner.cpp"
#include "crinex/records.cpp"
#include "crinex/header.cpp"
#include "crinex/epoch_record.cpp"
#include "crinex/scanner.cpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crinex_frames.h"

namespace {

// Hands out at most step bytes per read, as a pipe or a decompressor may.
class TrickleSource : public kavro::utils::ByteSource {
 public:
  TrickleSource(const std::string& s, size_t step) : s_(s), step_(step) {}
  kavro::Result<size_t> Read(char* buf, size_t n) override {
    const size_t k = std::min({n, step_, s_.size() - pos_});
    std::memcpy(buf, s_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  const std::string& s_;
  size_t step_;
  size_t pos_ = 0;
};

// Everything the decoder hands out, in one text.
std::string decode(kavro::utils::ByteSource& src) {
  std::string out;
  auto sc = kavro::crinex::NewScanner(src);
  if (!sc) return "E:" + sc.error().What();
  auto& s = **sc;
  if (auto st = s.ParseHeader(); !st) out += "H:" + st.error().What() + "\n";
  out += s.Header();
  while (s.ScanEpoch()) {
    out += s.Epoch().String();
    const double clk = s.ClockOffset();
    out += std::isnan(clk) ? " -" : " " + std::to_string(clk);
    if (auto p = s.PicoSecondsBytes()) out += " " + std::string(*p);
    const auto data = s.Data();
    if (data.size() != s.SatList().size()) std::abort();
    for (const auto& so : data) {
      out += " " + so.SatId + ":";
      for (const auto& o : so.ObsData) {
        out += std::isnan(o.Data) ? "n" : std::to_string(o.Data);
        out += o.LLI;
        out += o.SS;
      }
    }
    out += "\n";
  }
  for (const auto& w : s.Warnings) out += std::to_string(w.Pos) + ":" + w.Msg + "\n";
  if (const auto* e = s.Err()) out += "X:" + e->What();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 3;
  std::string text = kavro::crinex::fuzzframes::Frame(kind);
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);

  kavro::utils::MemorySource whole(text);
  const std::string a = decode(whole);
  TrickleSource trickle(text, 1 + data[0] % 7);
  const std::string b = decode(trickle);
  if (a != b) std::abort();
  return 0;
}
