/*
 * Checks how text from outside the program is made printable before it reaches a message.
 * EscapeInput turns bytes outside printable ASCII into \xNN and doubles backslashes.
 * EscapeMessageText works on a finished message from a byte offset on: it escapes control bytes
 * other than \n, and broken UTF-8, but it keeps backslashes and valid UTF-8, so text escaped
 * before passes unchanged. EscapeOutsideText also escapes line ends and backslashes.
 * MessageSprintf, Errorf and Wrap treat their arguments or context the same way but leave their
 * format text alone, and plain Sprintf escapes nothing.
 */
#include "common/escape.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/error.h"
#include "common/message_format.h"

namespace kavro {
namespace {

TEST(EscapeInputTest, OnlyPrintableAsciiStays) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // The NUL in the middle needs the explicit length 6, because a string built from a const char*
  // stops at it; doubling the backslash keeps a literal \x03 in the input from reading as an
  // escape.
  const Case cases[] = {
      {"plain", "     2.11           O", "     2.11           O"},
      {"control bytes", std::string("a\x03\t\r\0b", 6), "a\\x03\\x09\\x0d\\x00b"},
      {"non-ASCII bytes", "\xc3\xa9\xff", "\\xc3\\xa9\\xff"},
      {"backslash doubles", "a\\x03", "a\\\\x03"},
      {"delete", "\x7f", "\\x7f"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeInput(c.in), c.want);
  }
}

TEST(EscapeMessageTextTest, TerminalSafeAndUnchangedWhenEscaped) {
  struct Case {
    const char* name;
    std::string in;
    size_t from;
    std::string want;
  };
  // c3 bc is a valid two-byte letter and stays, while a lone ff and a c3 cut off at the end are
  // escaped; c2 9b is valid UTF-8 but a C1 control, so it is escaped byte by byte.
  const Case cases[] = {
      {"plain", "no file matches 'a.rnx'", 0, "no file matches 'a.rnx'"},
      {"escape sequence", "nosuch\x1b[31mRED", 0, "nosuch\\x1b[31mRED"},
      {"control bytes as input bytes are", std::string("a\x03\t\r\0b", 6), 0, "a\\x03\\x09\\x0d\\x00b"},
      {"letters beyond ASCII stay, broken UTF-8 does not", "Z\xc3\xbcrich\xff\xc3", 0, "Z\xc3\xbcrich\\xff\\xc3"},
      {"C1 control",
       "a\xc2\x9b"
       "31m",
       0, "a\\xc2\\x9b31m"},
      {"delete", "\x7f", 0, "\\x7f"},
      // Text escaped before (a quoted input line, an error's text) passes unchanged.
      {"backslash stays", "s='ab\\x03\\\\'", 0, "s='ab\\x03\\\\'"},
      {"line ends stay", "failed\nthe cause", 0, "failed\nthe cause"},
      {"only from the mark on", "\x01 and \x01", 2, "\x01 and \\x01"},
      {"mark beyond the end", "\x01", 9, "\x01"},
      {"empty", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = c.in;
    // from is a byte offset: with 2, the \x01 at offset 0 stays raw, and an offset past the end
    // changes nothing.
    EscapeMessageText(s, c.from);
    EXPECT_EQ(s, c.want);
  }
}

// What a message takes from outside the program is escaped; its own text, and output text made
// with Sprintf, are not.
TEST(MessageSprintfTest, ArgumentsEscapedFormatKept) {
  const std::string path = "dir/a\x1b[31m.rnx";
  const std::vector<std::string> paths = {"b.rnx", "c\x07.rnx"};
  // The path is escaped once inside err; printing err with %v must not double that backslash
  // again.
  const Error err = Errorf("failed to open '%s': %v", path, Error("no such file"));
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // Padding counts the raw argument, so one byte and five spaces fill width 6. SafeText marks text
  // as escaped already, so it is not doubled again. %q quotes by its own rules, writing \n and a
  // doubled backslash.
  const Case cases[] = {
      {"path", MessageSprintf("no file matches '%s'\n", path), "no file matches 'dir/a\\x1b[31m.rnx'\n"},
      {"list of paths", MessageSprintf("files=%v", paths), "files=[b.rnx c\\x07.rnx]"},
      {"padded", MessageSprintf("[%-6s]", "\x01"), "[\\x01     ]"},
      {"character", MessageSprintf("sys='%c'", '\x1b'), "sys='\\x1b'"},
      {"the format's own text stays", MessageSprintf("a map of %d × %d values", 2, 3), "a map of 2 × 3 values"},
      {"letters beyond ASCII stay", MessageSprintf("dir=%s", "Z\xc3\xbcrich"), "dir=Z\xc3\xbcrich"},
      {"an error built with Errorf", MessageSprintf("%v", err), "failed to open 'dir/a\\x1b[31m.rnx': no such file"},
      {"output text is not a message", Sprintf("  file: %s", path), "  file: dir/a\x1b[31m.rnx"},
      // A piece of outside text can neither start a line nor pass for an escape of ours.
      {"a line end in a name", MessageSprintf("no file matches '%s'\n", "a\nFAKE"), "no file matches 'a\\x0aFAKE'\n"},
      {"a backslash in a name", MessageSprintf("'%s'", "dir\\a\\x1b"), "'dir\\\\a\\\\x1b'"},
      {"a list of names", MessageSprintf("%v", std::vector<std::string>{"a\nb", "c\\d"}), "[a\\x0ab c\\\\d]"},
      {"text escaped already", MessageSprintf("s='%s'\n", SafeText{EscapeInput("a\\\x03")}), "s='a\\\\\\x03'\n"},
      {"a quoted argument escapes by itself", MessageSprintf("%q", "a\\b\n"), "\"a\\\\b\\n\""},
      {"an error's lines and escapes", MessageSprintf("%v", Error("s='\\x03'\nthe cause")), "s='\\x03'\nthe cause"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(EscapeOutsideTextTest, LineEndsAndBackslashesToo) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "a.rnx", "a.rnx"},
      {"line end", "a\nb", "a\\x0ab"},
      {"carriage return", "a\rb", "a\\x0db"},
      {"backslash", "a\\x1b", "a\\\\x1b"},
      {"escape sequence", "\x1b[2J", "\\x1b[2J"},
      {"letters beyond ASCII stay, broken UTF-8 does not", "Z\xc3\xbcrich\xff", "Z\xc3\xbcrich\\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = c.in;
    EscapeOutsideText(s);
    EXPECT_EQ(s, c.want);
  }
}

TEST(ErrorTextTest, FileNamesInErrorsAreEscaped) {
  const Error inner("open failed", ErrCode::Io);
  struct Case {
    const char* name;
    Error got;
    std::string want;
  };
  // An Error built from a plain string and Wrap's context are both escaped, but Wrap keeps the
  // wrapped error's text as it is, so its \x03 keeps a single backslash.
  const Case cases[] = {
      {"built from a text", Error(std::string("stat a\x1b.rnx: no such file")), "stat a\\x1b.rnx: no such file"},
      {"Errorf argument", Errorf("failed to open '%s'\n%w", "a\x1b.rnx", inner),
       "failed to open 'a\\x1b.rnx'\nopen failed"},
      {"Errorf keeps its format's text", Errorf("a TEC map of %d × %d values", 1, 2), "a TEC map of 1 × 2 values"},
      {"Wrap context", Wrap(inner, "a\x1b.rnx"), "a\\x1b.rnx: open failed"},
      {"Wrap context with a line end and a backslash", Wrap(inner, "a\nb\\c"), "a\\x0ab\\\\c: open failed"},
      {"Errorf argument with a line end", Errorf("no file '%s'", "a\nb"), "no file 'a\\x0ab'"},
      {"Wrap of an escaped error", Wrap(Error("s='\\x03'"), "f"), "f: s='\\x03'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.What(), c.want);
  }
  // %w carries the wrapped error's code over to the new error.
  EXPECT_EQ(Errorf("x: %w", inner).code, ErrCode::Io);
}

}  // namespace
}  // namespace kavro
