#pragma once
// Input text quoted in a message. A file given by mistake (an archive, a binary) would otherwise
// put its raw bytes on the user's terminal, control characters included.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavro {

/// s with every byte outside printable ASCII (0x20-0x7e) written as \xNN and a backslash as
/// "\\", so that the text reads back unambiguously: "ab\x03\xc3".
std::string EscapeInput(std::string_view s);

/// The text of a message from byte `from` on, made safe for a terminal in place: every byte
/// that could act on a terminal (control characters, the C1 controls, DEL) or that is no UTF-8
/// text is written as \xNN, as EscapeInput writes it. Letters beyond ASCII stay as they are: a
/// file name "Zürich" or a user's option text is text, where a RINEX line holding such bytes
/// is a damaged one (EscapeInput). A backslash stays too: the text may hold one already escaped
/// (a quoted input line, the text of an error passed on), which must come out unchanged; and
/// '\n' separates the lines of an error carried up with its causes. Used for whatever a
/// message takes from outside the program: file names, input text, library texts.
void EscapeMessageText(std::string& s, size_t from = 0);

/// As EscapeMessageText, for one piece of outside text put into a message (a file name, an
/// option's text): a line end is written \x0a and a backslash "\\" as well, so that the piece
/// can neither start a line of its own nor pass for an escape: "a\\b\x0ac".
void EscapeOutsideText(std::string& s, size_t from = 0);

}  // namespace kavro
