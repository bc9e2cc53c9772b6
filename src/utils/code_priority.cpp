/*
 * Ranks an observation code among the codes of its band by the position of its channel letter in a
 * fixed priority text, with later positions preferred. GetCodePriority picks the text by the first
 * two letters of a three-letter code, or by the whole of a two-letter RINEX 2 code, whose channel
 * is its first letter. The BeiDou and NavIC variants accept only three-letter codes and use their
 * own texts. A code that matches no text, or whose letter is absent from it, ranks -1.
 */
#include "utils/code_priority.h"

#include <string_view>

namespace kavro::utils {
namespace {

// Priority texts: the later a channel letter stands, the more it is preferred.
constexpr std::string_view kC1 = "PWYMSLXCQIR";
constexpr std::string_view kL1 = "PWYMNSLXCQIR";
constexpr std::string_view kBand2 = "NCSLXPWYMQIR";
constexpr std::string_view kBand3 = "IQX";
constexpr std::string_view kBand46 = "ABX";
constexpr std::string_view kC5 = "CIQX";
constexpr std::string_view kL5 = "LIQX";
constexpr std::string_view kBand7 = "ZPDXQI";

// Index of letter in priorities: rank(kC5, 'Q') is 2 in "CIQX"; -1 when the letter is absent.
int rank(std::string_view priorities, char letter) {
  const size_t pos = priorities.find(letter);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// The priority text of a three-letter code by its first two letters; empty when not listed.
std::string_view gnssPriorities3(std::string_view head) {
  if (head == "C1") return kC1;
  if (head == "L1") return kL1;
  if (head == "C2" || head == "L2") return kBand2;
  if (head == "C3" || head == "L3") return kBand3;
  if (head == "C4" || head == "L4" || head == "C6" || head == "L6") return kBand46;
  if (head == "C5") return kC5;
  if (head == "L5") return kL5;
  if (head == "C7" || head == "L7") return kBand7;
  return {};
}

// The priority text of a RINEX 2 code; empty when not listed.
std::string_view gnssPriorities2(std::string_view code) {
  if (code == "C1" || code == "P1" || code == "CA" || code == "CB") return kC1;
  if (code == "L1" || code == "LA" || code == "LB") return kL1;
  if (code == "C2" || code == "P2" || code == "L2" || code == "CC" || code == "CD" || code == "LC" || code == "LD") {
    return kBand2;
  }
  if (code == "C5") return kC5;
  if (code == "L5") return kL5;
  return {};
}

}  // namespace

int GetCodePriority(const common::ObsCode& code) {
  const std::string_view s = code.Str.View();
  if (s.size() == 3) {
    const std::string_view p = gnssPriorities3(s.substr(0, 2));
    // "C1C" takes head "C1", so kC1, where 'C' stands at index 7; "C1W" gives 1.
    return p.empty() ? -1 : rank(p, s[2]);
  }
  if (s.size() == 2) {
    const std::string_view p = gnssPriorities2(s);
    // The channel is the first letter here: "P2" takes kBand2, where 'P' stands at index 5.
    return p.empty() ? -1 : rank(p, s[0]);
  }
  return -1;
}

int GetCodePriorityBDS(const common::ObsCode& code) {
  const std::string_view s = code.Str.View();
  if (s.size() != 3) return -1;
  const std::string_view head = s.substr(0, 2);
  // "C2I" ranks 5 in "AXPDQI"; "C1P" ranks 2.
  if (head == "C1" || head == "C2" || head == "L1" || head == "L2") return rank("AXPDQI", s[2]);
  if (head == "C5" || head == "L5") return rank("XPD", s[2]);
  if (head == "C7" || head == "L7") return rank("ZPDXQI", s[2]);
  return -1;
}

int GetCodePriorityIRNS(const common::ObsCode& code) {
  const std::string_view s = code.Str.View();
  if (s.size() != 3) return -1;
  const std::string_view head = s.substr(0, 2);
  if (head == "C1" || head == "L1") return rank("DPX", s[2]);
  // "C9X" ranks 3 in "ABCX"; "C5A" ranks 0.
  if (head == "C5" || head == "L5" || head == "C9" || head == "L9") return rank("ABCX", s[2]);
  return -1;
}

}  // namespace kavro::utils
