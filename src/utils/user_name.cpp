#include "utils/user_name.h"

#include <pwd.h>
#include <unistd.h>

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

}  // namespace kavro::utils
