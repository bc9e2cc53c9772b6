/*
 * Builds the stamps that output headers carry: the 60-column tool comment line, the PGM text, and
 * a RunStamp of program, user name and current time.
 */
#include "utils/version_comment.h"

#include "common/message_format.h"
#include "common/time_text.h"
#include "common/version.h"
#include "utils/user_name.h"

namespace kavro::utils {

std::string KavroVersionComment(std::string_view program, std::string_view version) {
  return KavroVersionCommentAt(program, version, Time::Now());
}

std::string KavroVersionCommentAt(std::string_view program, std::string_view version, Time t) {
  // The inner text is padded or cut to 39 columns, then comes a blank, the time right-aligned in
  // 17 columns and "UTC": 39 + 1 + 17 + 3 = 60.
  return Sprintf("%-39.39s %17sUTC", Sprintf("%s by kavro software v%-8s", program, version),
                 common::CompactDateTimeText(t));
}

std::string KavroVersionComment(std::string_view program) { return KavroVersionComment(program, common::kVersion); }

std::string ProgramStamp() { return Sprintf("kavro v.%s", common::kVersion); }

std::string HeaderStamp::Date() const { return common::CompactDateTimeText(Now) + "UTC"; }

HeaderStamp RunStamp() { return {ProgramStamp(), UserName(), Time::Now()}; }

}  // namespace kavro::utils
