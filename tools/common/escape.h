#pragma once

#include <optional>
#include <string>
#include <string_view>

// Byte strings written as text, as on the command line (--reply, --pending)
// and in the trace. The escapes are \r \n \t \0 \\ \" and \xHH; \0 is always
// one NUL byte and \xHH always takes exactly two hex digits, so that what the
// trace shows can be given back to --reply unchanged.

// Returns the bytes, or nothing (with a reason in *error) for a bad escape.
std::optional<std::string> decode_escapes(std::string_view text, std::string* error = nullptr);

// Printable ASCII stays as it is, except " and \, which are escaped like
// every other byte.
std::string encode_escapes(std::string_view bytes);

// For a terminal: every byte that is not printable ASCII (control bytes,
// DEL, and any byte of 0x80 and above, where C1 controls hide) in the same
// escapes; printable ASCII, \ and " included, stays as it is, so that text
// already escaped is shown unchanged. Nothing from outside can then move
// the cursor, set a title or colour, or start a line of its own.
std::string escape_unprintable(std::string_view bytes);

// For a person reading a terminal: text that may hold any bytes (a file
// name a glob brought in, a CSV cell, a sample id, a message of another
// program) shown so that it reads as written and does nothing else.
// Printable ASCII, \ and " included, and well-formed UTF-8 stay as they
// are, so that "°C", "±" and accented names read normally. Written in the
// escapes above, byte by byte: C0 controls (\r, \n, \t, \0, \xHH), DEL,
// the C1 controls whether raw or encoded (U+0080 to U+009F, where a
// terminal's CSI hides), bytes that are not well-formed UTF-8 (stray,
// cut short, overlong, surrogates, past U+10FFFF), the bidirectional
// embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069),
// which can make a name read as another, and the line and paragraph
// separators (U+2028, U+2029). Its output is its own fixed point: text
// shown once is shown again unchanged.
std::string escape_for_terminal(std::string_view bytes);
