/*
 * Checks the escaping of text for a terminal against exact expected bytes. A table sets whole
 * inputs beside their shown form and escapes each result a second time, which must change nothing.
 * A loop then feeds the 256 byte values one at a time, and a last test covers the two forms that
 * escape UTF-8 as well.
 */
#include "tools/common/escape.h"

#include <gtest/gtest.h>

namespace {

struct shown_case {
  const char* what;
  // A std::string, since a const char* would end at the NUL byte that one row holds.
  std::string text;
  std::string shown;
};

TEST(EscapeForTerminal, KeepsWhatReadsAndEscapesWhatActs) {
  // A literal is split after a hex escape when the next character is itself a hex digit: "\xb0C"
  // would be read as one escape of three digits.
  const shown_case cases[] = {
      {"plain ASCII, \\ and \" too", "run 3: \"a\\b\".csv", "run 3: \"a\\b\".csv"},
      {"an empty text", "", ""},
      {"accents, degrees, plus-minus", "mesure-\xc3\xa9t\xc3\xa9 25 \xc2\xb0" "C \xc2\xb1 0.1",
       "mesure-\xc3\xa9t\xc3\xa9 25 \xc2\xb0" "C \xc2\xb1 0.1"},
      {"three- and four-byte characters", "\xe2\x82\xac \xe6\xb0\xb4 \xf0\x9f\xa7\xaa", "\xe2\x82\xac \xe6\xb0\xb4 \xf0\x9f\xa7\xaa"},
      {"the last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"a title set by OSC", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"a forged line", "x.csv\r\nacidline-log: ok", "x.csv\\r\\nacidline-log: ok"},
      {"tab, NUL, DEL", std::string("a\tb\0c\x7f", 6), "a\\tb\\0c\\x7f"},
      {"a raw C1 CSI", "\x9b" "2J", "\\x9b2J"},
      {"C1 encoded in UTF-8: U+0085, U+009B", "\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b"},
      {"U+00A0, the first after C1, stays", "\xc2\xa0", "\xc2\xa0"},
      {"a stray byte", "\xff" "a", "\\xffa"},
      {"a lone continuation byte", "\x80", "\\x80"},
      {"cut short at the end", "a\xe2\x82", "a\\xe2\\x82"},
      {"cut short before ASCII", "\xe2\x82" "b", "\\xe2\\x82b"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"overlong four bytes", "\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"right-to-left override U+202E", "abc\xe2\x80\xae" "fdp.exe", "abc\\xe2\\x80\\xaefdp.exe"},
      {"embedding U+202A", "\xe2\x80\xaa", "\\xe2\\x80\\xaa"},
      {"isolates U+2066, U+2069", "\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
      {"line separator U+2028", "a\xe2\x80\xa8" "b", "a\\xe2\\x80\\xa8b"},
      {"U+2065 and U+202F next to them stay", "\xe2\x81\xa5\xe2\x80\xaf", "\xe2\x81\xa5\xe2\x80\xaf"},
  };
  for (const shown_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second pass can leave this result alone only because a backslash goes through unchanged;
    // the byte 0x1b and the four characters \x1b are therefore shown alike.
    const std::string once = escape_for_terminal(c.text);
    EXPECT_EQ(once, c.shown);
    // Shown twice reads the same: a message that quotes a name already
    // shown is not escaped again.
    EXPECT_EQ(escape_for_terminal(once), once);
  }
}

TEST(EscapeForTerminal, EveryByteOutsideUtf8IsEscapedAlone) {
  // Each byte on its own: printable ASCII stays, every other becomes one
  // escape, and the next byte starts afresh.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    // The z is no continuation byte, so a lead byte such as 0xc2 is cut short here and must be
    // escaped without swallowing it.
    const std::string shown = escape_for_terminal(one + "z");
    SCOPED_TRACE(b);
    if (b >= 0x20 && b < 0x7f) {
      EXPECT_EQ(shown, one + "z");
    } else {
      EXPECT_EQ(shown.back(), 'z');
      EXPECT_EQ(shown.front(), '\\');
      EXPECT_EQ(decode_escapes(shown.substr(0, shown.size() - 1)), one);
    }
  }
}

TEST(EscapeUnprintable, StillEscapesEveryByteOutsideAscii) {
  // The doctor's form, which --reply takes back: UTF-8 too is escaped.
  EXPECT_EQ(escape_unprintable("\xc2\xb0" "C\r\n\\"), "\\xc2\\xb0C\\r\\n\\");
  // Unlike escape_unprintable above, which lets the final backslash through, this form escapes
  // quotes and backslashes too.
  EXPECT_EQ(encode_escapes("\"\\\xc2\xb0"), "\\\"\\\\\\xc2\\xb0");
}

}  // namespace
