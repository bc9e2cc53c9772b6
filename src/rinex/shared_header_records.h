#pragma once
// The header records that observation and navigation files have in common from RINEX 4 on
// (DOI, LICENSE OF USE, STATION INFORMATION), read the same way for both headers.

#include <string>
#include <string_view>

namespace kavro::rinex {

/// Takes one line of a shared record into the header's DOI (the last line wins), License or
/// StaInfo (each line appended); body is columns 1-60 as read. False, leaving h alone, for any
/// other label.
template <class Header>
bool TakeSharedRecord(Header& h, std::string_view label, const std::string& body) {
  if (label == "DOI") {
    h.DOI = body;
  } else if (label == "LICENSE OF USE") {
    h.License.push_back(body);
  } else if (label == "STATION INFORMATION") {
    h.StaInfo.push_back(body);
  } else {
    return false;
  }
  return true;
}

}  // namespace kavro::rinex
