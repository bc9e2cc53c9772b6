#include "viewer/generator/data_blocks.h"

#include <cstring>

namespace kavro::viewer {

namespace {

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The end of an empty entry "KEY:{}," at pos, or pos when none stands there.
size_t emptyEntryEnd(std::string_view s, size_t pos) {
  size_t k = pos;
  while (k < s.size() && isKeyChar(s[k])) ++k;
  if (k == pos || s.substr(k, 4) != ":{},") return pos;
  return k + 4;
}

}  // namespace

std::vector<size_t> DataBlockCuts(std::string_view s, size_t minBytes) {
  std::vector<size_t> cuts;
  // The statements before the object hold texts in quotes but no brace.
  const size_t open = s.find('{');
  if (open == std::string_view::npos) return cuts;
  size_t pos = open + 1;
  auto cutHere = [&](size_t at) {
    if (at < s.size() && (cuts.empty() || cuts.back() != at)) cuts.push_back(at);
  };
  auto cutEmptyEntries = [&] {
    for (size_t end = emptyEntryEnd(s, pos); end != pos; end = emptyEntryEnd(s, pos)) {
      pos = end;
      cutHere(pos);
    }
  };
  cutHere(pos);
  cutEmptyEntries();
  // A ']' only ever closes a series: the texts of the points are times and numbers.
  while (pos < s.size()) {
    const void* hit = std::memchr(s.data() + pos, ']', s.size() - pos);
    if (hit == nullptr) break;
    const size_t close = static_cast<size_t>(static_cast<const char*>(hit) - s.data());
    pos = close + 1;
    if (s.substr(close, 2) != "],") continue;
    pos = close + 2;
    if (s.substr(pos, 2) == "},") {
      pos += 2;
      cutHere(pos);
      cutEmptyEntries();
    } else if (pos - (cuts.empty() ? 0 : cuts.back()) >= minBytes) {
      cutHere(pos);
    }
  }
  return cuts;
}

}  // namespace kavro::viewer
