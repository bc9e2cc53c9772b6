#include "utils/version_comment.h"

#include "common/gofmt.h"
#include "common/time_text.h"

namespace kavro::utils {

std::string KavroVersionComment(std::string_view program, std::string_view version) {
  return KavroVersionCommentAt(program, version, Time::Now());
}

std::string KavroVersionCommentAt(std::string_view program, std::string_view version, Time t) {
  return Sprintf("%-39.39s %17sUTC", Sprintf("%s by kavro software v%-8s", program, version),
                 common::CompactDateTimeText(t));
}

}  // namespace kavro::utils
