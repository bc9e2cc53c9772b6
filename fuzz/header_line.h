#pragma once
// A RINEX header line built for a fuzz target's fixed header: the body in columns 1-60, the
// label after it.

#include <string>
#include <string_view>

namespace kavro::fuzz {

inline std::string line60(std::string body, std::string_view label) {
  body.resize(60, ' ');
  return body + std::string(label) + "\n";
}

}  // namespace kavro::fuzz
