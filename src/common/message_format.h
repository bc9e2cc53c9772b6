#pragma once
// Message formatting. Messages of the tool are written with printf-style verbs
// ("%v", "%+v", "%q", "%s", "%d", "%5.2f", "%w", ...) so the texts users see stay the same
// everywhere. Sprintf renders them; values of our own types join in through an ADL-found
//   void AppendFormatted(std::string& out, const T& value, const kavro::FormatSpec& spec);
// Lists print as "[a b]", maps as "map[k:v]", NaN as "NaN", infinities as "+Inf"/"-Inf".

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kavro {

/// One conversion of a format: flags, width, precision and verb letter.
struct FormatSpec {
  char verb = 'v';
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;  ///< -1: none
  int prec = -1;   ///< -1: none
};

struct FormatArg;

namespace message_format_detail {
using CustomFn = void (*)(std::string& out, const void* p, const FormatSpec& spec);
}

/// A type-erased argument of Sprintf; built implicitly from the supported types.
struct FormatArg {
  enum class Kind { Int, Uint, Float, Str, Bool, Custom, Nil };
  Kind kind = Kind::Nil;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string_view s;
  bool b = false;
  const void* p = nullptr;
  message_format_detail::CustomFn fn = nullptr;
  const char* typeName = "";
  bool isError = false;  ///< %w accepts it
  bool isChar = false;   ///< a char: %v prints it as a number (a byte), %c as the letter
  bool isSafe = false;   ///< SafeText: made safe for a terminal already
};

/// A text a message takes as it stands, its line ends and backslashes its own: one made safe
/// already (a message built with MessageSprintf, input escaped with EscapeInput). Valid while
/// the text it views lives.
struct SafeText {
  std::string_view text;
};

// Formatting hooks of the built-in kinds, usable by AppendFormatted implementations.
void AppendFormattedInt(std::string& out, int64_t v, const FormatSpec& spec);
void AppendFormattedUint(std::string& out, uint64_t v, const FormatSpec& spec);
void AppendFormattedFloat(std::string& out, double v, const FormatSpec& spec);
void AppendFormattedString(std::string& out, std::string_view v, const FormatSpec& spec);
void AppendFormattedBool(std::string& out, bool v, const FormatSpec& spec);
/// s in double quotes: '"' and '\\' escaped, control characters written \n, \t, \xNN or
/// \u00NN, bytes that are not UTF-8 as \xNN, every other character as it is.
std::string QuoteText(std::string_view s);
/// Decodes the UTF-8 sequence at s[i] into r: its length, or 0 when the bytes there are not
/// valid UTF-8 (truncated, overlong, a surrogate, beyond U+10FFFF).
size_t DecodeRune(std::string_view s, size_t i, uint32_t& r);
/// Pads body to spec.width (left or right, blanks).
void PadToWidth(std::string& out, std::string_view body, const FormatSpec& spec);

template <class T>
FormatArg MakeFormatArg(const T& v);

/// escapeArgs: the text each argument gives is outside text, made safe for a terminal with its
/// line ends and backslashes (EscapeOutsideText); except that of an error (made safe when the
/// error was built), of a SafeText, and of "%q" (which escapes by itself).
std::string VSprintf(std::string_view format, const FormatArg* args, size_t n, bool escapeArgs = false);

/// The text of format with each verb replaced by its argument.
template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return VSprintf(format, nullptr, 0);
  } else {
    const FormatArg list[] = {MakeFormatArg(args)...};
    return VSprintf(format, list, sizeof...(A));
  }
}

/// Sprintf for a message a user reads (log lines, errors): what the arguments give (file names,
/// input text) is made safe for a terminal, a line end or a backslash in them included; the
/// format's own text stays as written. Output files are written with Sprintf: a file name in a
/// header comment stays as it is.
template <class... A>
std::string MessageSprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return VSprintf(format, nullptr, 0, true);
  } else {
    const FormatArg list[] = {MakeFormatArg(args)...};
    return VSprintf(format, list, sizeof...(A), true);
  }
}

/// The text of one value, as "%v" writes it.
template <class T>
std::string ToText(const T& v) {
  return Sprintf("%v", v);
}

// ---- argument construction ----

namespace message_format_detail {

/// Formats one argument under one conversion (also each element of a list or map).
void formatOne(std::string& out, const FormatArg& a, const FormatSpec& spec);

template <class T>
concept HasAppendFormatted = requires(std::string& out, const T& v, const FormatSpec& s) {
  AppendFormatted(out, v, s);
};

template <class T>
void customThunk(std::string& out, const void* p, const FormatSpec& spec) {
  AppendFormatted(out, *static_cast<const T*>(p), spec);
}

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class T, class C, class A>
struct IsSet<std::set<T, C, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
void listThunk(std::string& out, const void* p, const FormatSpec& spec) {
  // The verb, width and flags apply to every element, not to the list as a whole.
  out += '[';
  bool first = true;
  for (const auto& e : *static_cast<const T*>(p)) {
    if (!first) out += ' ';
    first = false;
    formatOne(out, MakeFormatArg(e), spec);
  }
  out += ']';
}

template <class T>
void mapThunk(std::string& out, const void* p, const FormatSpec& spec) {
  const T& m = *static_cast<const T*>(p);
  out += "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    formatOne(out, MakeFormatArg(k), spec);
    out += ':';
    formatOne(out, MakeFormatArg(v), spec);
  }
  out += ']';
}

template <class T>
void optionalThunk(std::string& out, const void* p, const FormatSpec& spec) {
  const T& o = *static_cast<const T*>(p);
  if (!o) {
    out += "<nil>";
  } else {
    formatOne(out, MakeFormatArg(*o), spec);
  }
}

}  // namespace message_format_detail

template <class T>
FormatArg MakeFormatArg(const T& v) {
  using D = std::decay_t<T>;
  FormatArg a;
  if constexpr (std::is_same_v<D, FormatArg>) {
    return v;
  } else if constexpr (std::is_same_v<D, bool>) {
    a.kind = FormatArg::Kind::Bool;
    a.b = v;
  } else if constexpr (std::is_same_v<D, char>) {
    a.kind = FormatArg::Kind::Int;
    a.i = static_cast<unsigned char>(v);
    a.isChar = true;
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = FormatArg::Kind::Int;
    a.i = v;
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = FormatArg::Kind::Uint;
    a.u = v;
  } else if constexpr (std::is_enum_v<D>) {
    a.kind = FormatArg::Kind::Int;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = FormatArg::Kind::Float;
    a.f = static_cast<double>(v);
  } else if constexpr (std::is_same_v<D, SafeText>) {
    a.kind = FormatArg::Kind::Str;
    a.s = v.text;
    a.isSafe = true;
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    a.kind = FormatArg::Kind::Str;
    a.s = std::string_view(v);
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    a.kind = FormatArg::Kind::Nil;
  } else if constexpr (message_format_detail::HasAppendFormatted<D>) {
    a.kind = FormatArg::Kind::Custom;
    a.p = &v;
    a.fn = &message_format_detail::customThunk<D>;
    if constexpr (requires { D::kIsError; }) a.isError = true;
  } else if constexpr (message_format_detail::IsVector<D>::value || message_format_detail::IsSet<D>::value) {
    a.kind = FormatArg::Kind::Custom;
    a.p = &v;
    a.fn = &message_format_detail::listThunk<D>;
  } else if constexpr (message_format_detail::IsMap<D>::value) {
    a.kind = FormatArg::Kind::Custom;
    a.p = &v;
    a.fn = &message_format_detail::mapThunk<D>;
  } else if constexpr (message_format_detail::IsOptional<D>::value) {
    a.kind = FormatArg::Kind::Custom;
    a.p = &v;
    a.fn = &message_format_detail::optionalThunk<D>;
    if constexpr (requires { D::value_type::kIsError; }) a.isError = true;
  } else if constexpr (std::is_pointer_v<D> && requires { std::remove_pointer_t<D>::kIsError; }) {
    if (v == nullptr) {
      a.kind = FormatArg::Kind::Nil;
      a.isError = true;
    } else {
      return MakeFormatArg(*v);
    }
  } else {
    static_assert(sizeof(D) == 0, "type cannot be formatted: give it a AppendFormatted overload");
  }
  return a;
}

}  // namespace kavro
