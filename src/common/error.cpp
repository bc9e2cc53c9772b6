/*
 * Follows error chains and builds wrapped errors: Is walks each cause link from the outer error
 * inward, and Wrap puts a context in front and keeps the inner error as the cause.
 */
#include "common/error.h"

#include <cstring>

namespace kavro {

bool Is(const Error& e, ErrCode code) {
  for (const Error* p = &e; p; p = p->cause.get())
    if (p->code == code) return true;
  return false;
}

bool Is(const Error& e, const Error& target) {
  for (const Error* p = &e; p; p = p->cause.get())
    if (p->code == target.code && p->msg == target.msg) return true;
  return false;
}

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  // strerror's text with a lower-case first letter, unless the second is a capital too (an
  // abbreviation).
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = char(s[0] - 'A' + 'a');
  return s;
}

Error Wrap(const Error& inner, std::string_view context) {
  Error e;
  e.code = inner.code;
  e.msg.reserve(context.size() + 2 + inner.msg.size());
  e.msg.append(context);
  // The context is escaped before ": " is appended, so the separator and the inner text are left
  // as they are.
  EscapeOutsideText(e.msg);
  e.msg += ": ";
  e.msg += inner.msg;
  e.cause = std::make_shared<const Error>(inner);
  return e;
}

}  // namespace kavro
