#pragma once
// Errors travel as values: a message, a code callers can test, and the error it wraps.
// The message is the whole text a user sees: Errorf puts the wrapped error's text where "%w"
// stands and keeps the error itself as the cause.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "common/escape.h"
#include "common/message_format.h"

namespace kavro {

enum class ErrCode : std::uint8_t {
  Generic,
  Io,
  Format,
  InvalidHeader,
  InvalidEpochRecord,
  InvalidObs,
  Unsupported,
  NotFound,
  Cancelled,
};

struct Error {
  static constexpr bool kIsError = true;

  ErrCode code = ErrCode::Generic;
  std::string msg;                     ///< full text, e.g. "abcd0010.21o:1234: invalid epoch flag '9'"
  std::shared_ptr<const Error> cause;  ///< the error wrapped by "%w", or null

  Error() = default;
  /// m made safe for a terminal (EscapeMessageText): an error's text is shown to the user, and
  /// it may carry a file name or input text.
  explicit Error(std::string m, ErrCode c = ErrCode::Generic) : code(c), msg(std::move(m)) { EscapeMessageText(msg); }

  /// The text as a user sees it.
  const std::string& What() const { return msg; }
};

/// "%v"/"%s"/"%w" of an error print its text.
inline void AppendFormatted(std::string& out, const Error& e, const FormatSpec& spec) {
  if (spec.verb == 'q') {
    PadToWidth(out, QuoteText(e.msg), spec);
  } else {
    PadToWidth(out, e.msg, spec);
  }
}

/// True when e or any error it wraps has this code.
bool Is(const Error& e, ErrCode code);
/// True when e or any error it wraps has the same code and text as target (a fixed error value).
bool Is(const Error& e, const Error& target);

/// context (outside text made safe for a terminal, EscapeOutsideText: often a file name) + ": "
/// + inner's text; keeps inner's code and inner as the cause.
Error Wrap(const Error& inner, std::string_view context);

/// A formatted error: the first Error argument consumed by "%w" becomes the cause
/// and lends its code. The arguments' texts are made safe for a terminal (MessageSprintf).
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  Error e;
  e.msg = MessageSprintf(format, args...);
  if (format.find("%w") != std::string_view::npos) {
    auto attach = [&](const auto& a) {
      using D = std::decay_t<decltype(a)>;
      if constexpr (std::is_same_v<D, Error>) {
        if (!e.cause) {
          e.cause = std::make_shared<const Error>(a);
          e.code = a.code;
        }
      }
    };
    (attach(args), ...);
  }
  return e;
}

/// Errorf with its code given: Errorf(ErrCode::Io, "open %s: %s", path, cause).
template <class... A>
Error Errorf(ErrCode code, std::string_view format, const A&... args) {
  Error e = Errorf(format, args...);
  e.code = code;
  return e;
}

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
template <class... A>
std::unexpected<Error> Failf(std::string_view format, const A&... args) {
  return std::unexpected<Error>(Errorf(format, args...));
}

/// The system's text for an errno value, lower case first ("no such file or directory").
std::string ErrnoText(int err);

}  // namespace kavro
