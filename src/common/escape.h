#pragma once
// Input text quoted in a message. A file given by mistake (an archive, a binary) would otherwise
// put its raw bytes on the user's terminal, control characters included.

#include <string>
#include <string_view>

namespace kavro {

/// s with every byte outside printable ASCII (0x20-0x7e) written as \xNN and a backslash as
/// "\\", so that the text reads back unambiguously: "ab\x03\xc3".
std::string EscapeInput(std::string_view s);

}  // namespace kavro
