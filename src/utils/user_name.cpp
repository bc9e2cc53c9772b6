#include "utils/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kavro::utils {

std::string UserName() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* res = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_name && *res->pw_name) {
    return res->pw_name;
  }
  return "unknown";
}

std::string AccountHome() {
  // An entry longer than the buffer says so (ERANGE): the buffer grows, up to a bound.
  for (size_t size = 16384; size <= (size_t{1} << 24); size *= 4) {
    std::vector<char> buf(size);
    passwd pw{};
    passwd* res = nullptr;
    const int err = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res);
    if (err == ERANGE) continue;
    if (err != 0 || res == nullptr || res->pw_dir == nullptr) return "";
    return res->pw_dir;
  }
  return "";
}

}  // namespace kavro::utils
